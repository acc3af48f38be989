#!/usr/bin/env bash
# Generates the program's built-in textures with ImageMagick.
# notexture.png: 64x64, 16-pixel squares of dark grey (top-left) and magenta.
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert
out=packages/textures
mkdir -p "$out"
"$convert" -size 32x32 xc:'#ff00ff' -fill '#202020' \
  -draw 'rectangle 0,0 15,15' -draw 'rectangle 16,16 31,31' \
  -write mpr:tile +delete -size 64x64 tile:mpr:tile \
  -type TrueColor -depth 8 -strip -define png:exclude-chunks=date,time \
  "PNG24:$out/notexture.png"
