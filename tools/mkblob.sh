#!/usr/bin/env bash
# Draws the blob-shadow texture with ImageMagick: black, its alpha falling
# from full at the centre to nothing at the rim, so the edge texels that
# clamping repeats are clear.
# Run from the source tree: bash tools/mkblob.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p packages/particles
/usr/bin/convert -size 64x64 xc:black -alpha set -channel A \
  -fx 'max(0, min(1, 1.25 * (1 - hypot(i - 31.5, j - 31.5) / 30)))' +channel \
  -strip -define png:exclude-chunks=date,time PNG32:packages/particles/blob.png
