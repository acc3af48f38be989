#!/usr/bin/env bash
# Writes the grass textures with ImageMagick into <root>/packages/textures/grass
# (root: the checkout): the ground of a grassy floor in flat brown, and the
# blades for its slot's autograss, bright green tapering strokes on clear
# alpha, opaque at their feet, so a screenshot tells blades from ground.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
convert=/usr/bin/convert
out=$root/packages/textures/grass
mkdir -p "$out"
png=(-depth 8 -strip -define png:exclude-chunks=date,time)
# builds may run side by side: each image is made beside its file, then renamed over it
tmp=$(mktemp -d "$out/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

"$convert" -size 64x64 "xc:rgb(110,70,30)" -type TrueColor "${png[@]}" "PNG24:$tmp/ground.png"

# 16 blades across 64 pixels, each a triangle from a 4-pixel foot to a point,
# heights varying with a fixed pattern; the bottom rows are all grass
draws=()
for i in $(seq 0 15); do
  x=$(( i * 4 )) top=$(( (i * 7) % 5 * 3 + 2 ))
  draws+=(-draw "polygon $x,63 $(( x + 3 )),63 $(( x + 1 )),$top")
done
"$convert" -size 64x64 xc:none -fill "rgb(40,220,40)" "${draws[@]}" \
  -fill "rgb(40,220,40)" -draw "rectangle 0,48 63,63" -type TrueColorAlpha "${png[@]}" "PNG32:$tmp/blades.png"

mv "$tmp"/*.png "$out/"
