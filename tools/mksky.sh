#!/usr/bin/env bash
# Writes the skies with ImageMagick into <root>/packages/skies (root: the
# checkout). The day sky every new map starts with: a box of blue deepening
# from a pale horizon, clouds low over it, and haze below. The test sky: a box
# of six flat colours, one per side, some sides JPEG and some PNG, so a
# screenshot tells each side apart and both loaders are used; a cloud box of
# six half-transparent greys; and a cloud layer of seeded noise in white with
# an alpha of its own.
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

# The day sky. The four sides are cut from one strip that goes round the box
# (ft, lf, bk, rt, as the box shows them turning right), so the clouds, made of
# noise that wraps, run on across every corner; rows are levels, the horizon
# halfway down, and the clouds thin out before the top, where the up side meets
# the sides in their top row's colour.
"$convert" -size 1024x128 gradient:'#3c74b4-#b4cfe6' -size 1024x128 gradient:'#a6bccc-#6c7c86' -append "$tmp/daybase.png"
# (made at half the width and stretched: clouds are wider than they are tall)
"$convert" -size 512x256 xc:gray50 -seed 41 -attenuate 1 +noise Random -colorspace Gray \
  -virtual-pixel tile -blur 0x7 -auto-level -level 46%,80% -resize 1024x256! "$tmp/dayclouds.png"
"$convert" -size 1024x256 xc:black -fill white -draw 'rectangle 0,52 1023,112' -blur 0x14 \
  -fill black -draw 'rectangle 0,126 1023,255' "$tmp/daymask.png"
"$convert" "$tmp/dayclouds.png" "$tmp/daymask.png" -compose Multiply -composite "$tmp/dayalpha.png"
"$convert" "$tmp/daybase.png" \( -size 1024x256 xc:'#f6f8fa' "$tmp/dayalpha.png" -alpha off -compose CopyOpacity -composite \) \
  -compose Over -composite "$tmp/daystrip.png"
side=0
for name in ft lf bk rt; do
  "$convert" "$tmp/daystrip.png" -crop "256x256+$(( side * 256 ))+0" +repage -strip -quality 92 "$tmp/day_$name.jpg"
  side=$(( side + 1 ))
done
# up: the sides' top row's blue; dn: the haze's foot
"$convert" -size 256x256 xc:'#3c74b4' -strip -quality 92 "$tmp/day_up.jpg"
"$convert" -size 256x256 xc:'#6c7c86' -strip -quality 92 "$tmp/day_dn.jpg"
rm -f "$tmp"/day*.png

mv "$tmp"/* "$out/"
