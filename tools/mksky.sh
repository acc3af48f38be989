#!/usr/bin/env bash
# Writes a test sky with ImageMagick into <root>/packages/skies (root: the
# checkout): a sky box of six flat colours, one per side, some sides JPEG and
# some PNG, so a screenshot tells each side apart and both loaders are used;
# a cloud box of six half-transparent greys; and a cloud layer of seeded
# noise in white with an alpha of its own.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
convert=/usr/bin/convert
out=$root/packages/skies
mkdir -p "$out"
png=(-type TrueColorAlpha -depth 8 -strip -define png:exclude-chunks=date,time)
# builds may run side by side: each image is made beside its file, then renamed over it
tmp=$(mktemp -d "$out/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# side, colour, format: lf red, rt green, ft blue, bk yellow, dn magenta, up cyan
while read -r side colour format; do
  if [ "$format" = jpg ]; then
    "$convert" -size 64x64 "xc:$colour" -strip -quality 95 "$tmp/test_$side.jpg"
  else
    "$convert" -size 64x64 "xc:$colour" "${png[@]}" "PNG32:$tmp/test_$side.png"
  fi
done <<'SIDES'
lf rgb(255,0,0) jpg
rt rgb(0,255,0) png
ft rgb(0,0,255) jpg
bk rgb(255,255,0) png
dn rgb(255,0,255) jpg
up rgb(0,255,255) png
SIDES

for side in lf rt ft bk dn up; do
  "$convert" -size 64x64 "xc:rgba(200,200,200,0.5)" "${png[@]}" "PNG32:$tmp/testclouds_$side.png"
done
"$convert" -size 128x128 xc:gray50 -seed 7 -attenuate 2 +noise Gaussian -blur 0x4 -colorspace Gray \
  \( +clone -evaluate set 100% \) +swap -alpha off -compose CopyOpacity -composite "${png[@]}" "PNG32:$tmp/testcloudlayer.png"

mv "$tmp"/* "$out/"
