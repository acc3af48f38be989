#!/usr/bin/env bash
# Writes the flat-coloured textures of the pool map with ImageMagick into
# <root>/packages/textures/pool (root: the checkout): the room's floor,
# ceiling and walls, the water slot's six images and its environment map's
# six faces, and the lava slot's two images. Flat colours, so a screenshot
# tells each apart and a test can compute what mixing them gives.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
convert=/usr/bin/convert
out=$root/packages/textures/pool
mkdir -p "$out"
png=(-type TrueColor -depth 8 -strip -define png:exclude-chunks=date,time)
# builds may run side by side: each image is made beside its file, then renamed over it
tmp=$(mktemp -d "$out/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

flat() { # name r g b
  "$convert" -size 64x64 "xc:rgb($2,$3,$4)" "${png[@]}" "PNG24:$tmp/$1.png"
}

flat floor 0 160 0
flat ceiling 200 0 0
flat wall 120 120 120
# water: surface, fall, surface normals, surface distortion, fall normals, fall distortion;
# straight-up normals and a centred distortion map bend nothing
flat water 40 110 130
flat waterfall 90 150 200
flat waternormal 128 128 255
flat waterdudv 128 128 128
flat fallnormal 128 128 255
flat falldudv 128 128 128
for side in lf rt ft bk dn up; do flat "waterenv_$side" 200 200 60; done
flat lava 255 96 0
flat lavafall 255 64 0

mv "$tmp"/*.png "$out/"
