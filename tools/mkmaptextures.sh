#!/usr/bin/env bash
# Writes the textures of the arena map with ImageMagick, at build time, into
# <root>/packages/textures/arena (root: the checkout): 256x256 tiling wall,
# floor, ceiling, step, ramp and glass images, each with its own mean colour so
# a screenshot tells them apart. Noise is seeded, so a run gives the same files.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
convert=/usr/bin/convert
out=$root/packages/textures/arena
mkdir -p "$out"
png=(-type TrueColor -depth 8 -strip -define png:exclude-chunks=date,time)
# builds may run side by side: each image is made beside its file, then renamed over it
tmp=$(mktemp -d "$out/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# a shade of the base colour for brick or tile k, the same on every run
shade() { # r g b k spread
  local v=$(( ($4 * 7919 + 104729) % 97 * $5 / 97 - $5 / 2 ))
  local r=$(( $1 + v )) g=$(( $2 + v )) b=$(( $3 + v ))
  printf 'rgb(%d,%d,%d)' $(( r < 0 ? 0 : r > 255 ? 255 : r )) $(( g < 0 ? 0 : g > 255 ? 255 : g )) $(( b < 0 ? 0 : b > 255 ? 255 : b ))
}

# grain: seeded noise per pixel, which tiles as it is
grain() { # seed amount file
  "$convert" "$3" -seed "$1" -attenuate "$2" +noise Gaussian "${png[@]}" "PNG24:$3"
}

# Red-brown bricks, 64 by 32, every other row moved by half a brick, in light mortar.
draws=()
for row in $(seq 0 7); do
  for col in $(seq -1 4); do
    x=$(( col * 64 + (row % 2) * 32 )) y=$(( row * 32 ))
    draws+=(-fill "$(shade 150 62 44 $(( row * 8 + col + 1 )) 40)" -draw "rectangle $(( x + 2 )),$(( y + 2 )) $(( x + 61 )),$(( y + 29 ))")
  done
done
"$convert" -size 256x256 xc:'#a49a88' "${draws[@]}" "${png[@]}" "PNG24:$tmp/brick.png"
grain 11 0.6 "$tmp/brick.png"

# Blue-grey concrete panels, 128 square, with dark seams and four bolts each.
draws=()
for py in 0 1; do
  for px in 0 1; do
    x=$(( px * 128 )) y=$(( py * 128 ))
    draws+=(-fill "$(shade 104 116 136 $(( py * 2 + px )) 16)" -draw "rectangle $(( x + 3 )),$(( y + 3 )) $(( x + 124 )),$(( y + 124 ))")
    draws+=(-fill '#3c4450')
    for b in "12 12" "115 12" "12 115" "115 115"; do
      set -- $b
      draws+=(-draw "circle $(( x + $1 )),$(( y + $2 )) $(( x + $1 + 3 )),$(( y + $2 ))")
    done
  done
done
"$convert" -size 256x256 xc:'#2c323c' "${draws[@]}" "${png[@]}" "PNG24:$tmp/panel.png"
grain 12 0.4 "$tmp/panel.png"

# Sandstone floor tiles, 64 square, in dark grout.
draws=()
for ty in $(seq 0 3); do
  for tx in $(seq 0 3); do
    x=$(( tx * 64 )) y=$(( ty * 64 ))
    draws+=(-fill "$(shade 196 170 120 $(( ty * 4 + tx + 3 )) 30)" -draw "rectangle $(( x + 2 )),$(( y + 2 )) $(( x + 61 )),$(( y + 61 ))")
  done
done
"$convert" -size 256x256 xc:'#5a4c38' "${draws[@]}" "${png[@]}" "PNG24:$tmp/floor.png"
grain 13 0.5 "$tmp/floor.png"

# Dark ceiling boards, 32 wide, lengthwise.
draws=()
for b in $(seq 0 7); do
  draws+=(-fill "$(shade 70 66 62 $(( b + 5 )) 14)" -draw "rectangle $(( b * 32 + 1 )),0 $(( b * 32 + 30 )),255")
done
"$convert" -size 256x256 xc:'#1e1c1a' "${draws[@]}" "${png[@]}" "PNG24:$tmp/ceiling.png"
grain 14 0.4 "$tmp/ceiling.png"

# Steel for the steps: grey checker plate with a yellow edge band every 32 rows.
"$convert" -size 16x16 xc:'#7c8084' -fill '#9ca0a4' -draw 'polygon 8,1 15,8 8,15 1,8' \
  -write mpr:plate +delete -size 256x256 tile:mpr:plate \
  -fill '#d8b020' -draw 'rectangle 0,0 255,5' -draw 'rectangle 0,128 255,133' "${png[@]}" "PNG24:$tmp/steel.png"
grain 15 0.3 "$tmp/steel.png"

# Green-stained planks for the ramp, 32 wide, ends staggered.
draws=()
for b in $(seq 0 7); do
  draws+=(-fill "$(shade 70 118 64 $(( b + 9 )) 24)" -draw "rectangle $(( b * 32 + 1 )),0 $(( b * 32 + 30 )),255")
  draws+=(-fill '#2a3a24' -draw "rectangle $(( b * 32 )),$(( (b * 88) % 256 )) $(( b * 32 + 31 )),$(( (b * 88) % 256 + 1 ))")
done
"$convert" -size 256x256 xc:'#2a3a24' "${draws[@]}" "${png[@]}" "PNG24:$tmp/planks.png"
grain 16 0.4 "$tmp/planks.png"

# Pale cyan glass with a white frame: the map gives its slot an alpha, so the world shows through.
"$convert" -size 256x256 xc:'#58c8e0' -fill '#e8f8ff' -draw 'rectangle 0,0 255,7' -draw 'rectangle 0,0 7,255' \
  -draw 'line 40,232 232,40' -draw 'line 56,232 232,56' "${png[@]}" "PNG24:$tmp/glass.png"

mv -f "$tmp"/*.png "$out"/
