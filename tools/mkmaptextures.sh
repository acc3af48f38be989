#!/usr/bin/env bash
# Writes the textures of the arena map with ImageMagick, at build time, into
# <root>/packages/textures/arena (root: the checkout): 256x256 tiling wall,
# floor, ceiling, step, ramp and glass images, each with its own mean colour so
# a screenshot tells them apart. Then the rest of the set every new map starts
# with into <root>/packages/textures/base: stone, earth, metal, wood and tile,
# of noise blurred around the edges, so that no seam shows where an image
# repeats. Noise is seeded, so a run gives the same files.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
convert=/usr/bin/convert
out=$root/packages/textures/arena
mkdir -p "$out"
png=(-type TrueColor -depth 8 -strip -define png:exclude-chunks=date,time)
# builds may run side by side: each image is made beside its file, then renamed over it
tmp=$(mktemp -d "$out/.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# a shade of the base colour for brick, tile, stone or board k, the same on every run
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
rmdir "$tmp"

# ---- the rest of the default set ----

out=$root/packages/textures/base
mkdir -p "$out"
tmp=$(mktemp -d "$out/.tmp.XXXXXX")

# noise that tiles: seed, blur radius, file (grey, levels stretched to the full range)
noise() {
  "$convert" -size 256x256 xc:gray50 -seed "$1" -attenuate 1 +noise Random -colorspace Gray \
    -virtual-pixel tile -blur "0x$2" -auto-level "$3"
}

# colours a grey pattern from dark to light: pattern, dark, light, file
tint() {
  "$convert" "$1" \( -size 1x2 "gradient:$3-$2" \) -clut "$4"
}

# light from the upper left over a height image, as a grey to multiply with
relief() { # height, strength (0..100), file
  "$convert" "$1" -virtual-pixel tile -shade 135x40 -auto-level \
    +level "$(( 50 - $2 / 2 ))%,$(( 50 + $2 / 2 ))%" "$3"
}

# Concrete: blotchy grey with fine grain and the seams of its casting every 128 units.
noise 21 12 "$tmp/n1.png"
noise 22 1 "$tmp/n2.png"
"$convert" "$tmp/n1.png" "$tmp/n2.png" -compose Blend -define compose:args=35 -composite "$tmp/c.png"
tint "$tmp/c.png" '#6c6c68' '#a4a49c' "$tmp/concrete.png"
"$convert" "$tmp/concrete.png" -fill '#00000030' -draw 'rectangle 0,0 255,1' -draw 'rectangle 0,128 255,129' \
  "${png[@]}" "PNG24:$tmp/concrete.png"

# Cobbles: rounded stones of varying grey in staggered rows, dark earth between them,
# lit from one side by their own rounded height.
draws=() heights=()
for row in $(seq 0 7); do
  for col in $(seq -1 4); do
    x=$(( col * 64 + (row % 2) * 32 + (row * 13 % 7) )) y=$(( row * 32 ))
    k=$(( row * 8 + col + 1 ))
    draws+=(-fill "$(shade 128 124 116 $k 56)" -draw "roundrectangle $(( x + 3 )),$(( y + 3 )) $(( x + 60 )),$(( y + 29 )) 10,10")
    heights+=(-draw "roundrectangle $(( x + 3 )),$(( y + 3 )) $(( x + 60 )),$(( y + 29 )) 10,10")
  done
done
"$convert" -size 256x256 xc:'#3a342c' "${draws[@]}" "$tmp/s.png"
"$convert" -size 256x256 xc:black -fill white "${heights[@]}" -virtual-pixel tile -blur 0x3 "$tmp/h.png"
relief "$tmp/h.png" 70 "$tmp/r.png"
noise 23 1 "$tmp/g.png"
"$convert" "$tmp/s.png" "$tmp/r.png" -compose Multiply -composite \
  "$tmp/g.png" -compose SoftLight -composite "${png[@]}" "PNG24:$tmp/cobbles.png"

# Rock: brown-grey noise at three sizes, lit by itself.
noise 24 16 "$tmp/n1.png"
noise 25 5 "$tmp/n2.png"
noise 26 1 "$tmp/n3.png"
"$convert" "$tmp/n1.png" "$tmp/n2.png" -compose Blend -define compose:args=45 -composite \
  "$tmp/n3.png" -compose Blend -define compose:args=20 -composite -auto-level "$tmp/h.png"
relief "$tmp/h.png" 80 "$tmp/r.png"
tint "$tmp/h.png" '#504840' '#8c8272' "$tmp/t.png"
"$convert" "$tmp/t.png" "$tmp/r.png" -compose Multiply -composite -brightness-contrast 12x0 "${png[@]}" "PNG24:$tmp/rock.png"

# Dirt: brown earth with darker patches and small pale pebbles.
noise 27 8 "$tmp/n1.png"
noise 28 1 "$tmp/n2.png"
"$convert" "$tmp/n1.png" "$tmp/n2.png" -compose Blend -define compose:args=40 -composite "$tmp/c.png"
tint "$tmp/c.png" '#4a3522' '#86643e' "$tmp/t.png"
draws=()
for i in $(seq 0 39); do
  x=$(( (i * 7919 + 31) % 256 )) y=$(( (i * 104729 + 17) % 256 )) r=$(( 1 + i % 3 ))
  # drawn again a tile to the left and above, so that one cut by an edge goes on across it
  draws+=(-fill "$(shade 150 134 110 $i 40)")
  for o in "0 0" "256 0" "0 256" "256 256"; do
    set -- $o
    draws+=(-draw "circle $(( x - $1 )),$(( y - $2 )) $(( x - $1 + r )),$(( y - $2 ))")
  done
done
"$convert" "$tmp/t.png" "${draws[@]}" "${png[@]}" "PNG24:$tmp/dirt.png"

# Sand: pale and fine, with the soft ripples wind leaves.
noise 29 1 "$tmp/n1.png"
"$convert" -size 256x256 xc: -fx '0.5 + 0.5 * sin(2 * pi * (i / 32 + 0.6 * sin(2 * pi * j / 256)))' "$tmp/w.png"
"$convert" "$tmp/w.png" "$tmp/n1.png" -compose Blend -define compose:args=30 -composite "$tmp/c.png"
tint "$tmp/c.png" '#bca070' '#d8c092' "$tmp/sand.png"
"$convert" "$tmp/sand.png" "${png[@]}" "PNG24:$tmp/sand.png"

# Turf: short green grass with lighter and darker tufts; the set's grass grows on it.
noise 30 4 "$tmp/n1.png"
"$convert" -size 256x256 xc:gray50 -seed 31 -attenuate 1 +noise Random -colorspace Gray \
  -virtual-pixel tile -motion-blur 0x4+100 -auto-level "$tmp/n2.png"
"$convert" "$tmp/n1.png" "$tmp/n2.png" -compose Blend -define compose:args=55 -composite "$tmp/c.png"
tint "$tmp/c.png" '#2c4a1c' '#6a9a3a' "$tmp/turf.png"
"$convert" "$tmp/turf.png" "${png[@]}" "PNG24:$tmp/turf.png"

# Wood: brown boards 32 wide with long grain, ends staggered, in dark joints.
"$convert" -size 256x256 xc:gray50 -seed 32 -attenuate 1 +noise Random -colorspace Gray \
  -virtual-pixel tile -motion-blur 0x24+90 -auto-level "$tmp/n1.png"
draws=()
for b in $(seq 0 7); do
  draws+=(-fill "$(shade 128 128 128 $(( b + 3 )) 60)" -draw "rectangle $(( b * 32 )),0 $(( b * 32 + 31 )),255")
done
"$convert" -size 256x256 xc:gray50 "${draws[@]}" "$tmp/b.png"
"$convert" "$tmp/n1.png" "$tmp/b.png" -compose Blend -define compose:args=40 -composite "$tmp/c.png"
tint "$tmp/c.png" '#5a3a1e' '#a8784a' "$tmp/t.png"
draws=()
for b in $(seq 0 7); do
  y=$(( (b * 88 + 40) % 256 ))
  draws+=(-fill '#2e1c0e' -draw "rectangle $(( b * 32 )),0 $(( b * 32 )),255" -draw "rectangle $(( b * 32 )),$y $(( b * 32 + 31 )),$(( y + 1 ))")
done
"$convert" "$tmp/t.png" "${draws[@]}" "${png[@]}" "PNG24:$tmp/wood.png"

# Metal: brushed dark steel in four plates with rivets along their edges.
"$convert" -size 256x256 xc:gray50 -seed 33 -attenuate 1 +noise Random -colorspace Gray \
  -virtual-pixel tile -motion-blur 0x30+0 -auto-level "$tmp/n1.png"
tint "$tmp/n1.png" '#4c5258' '#7a8088' "$tmp/t.png"
draws=(-fill '#1c2024' -draw 'rectangle 0,0 255,1' -draw 'rectangle 0,128 255,129' -draw 'rectangle 0,0 1,255' -draw 'rectangle 128,0 129,255')
for py in 0 128; do
  for px in 0 128; do
    for q in $(seq 8 16 120); do
      for c in "$(( px + q )) $(( py + 8 ))" "$(( px + q )) $(( py + 120 ))" "$(( px + 8 )) $(( py + q ))" "$(( px + 120 )) $(( py + q ))"; do
        set -- $c
        draws+=(-fill '#30363c' -draw "circle $1,$2 $(( $1 + 3 )),$2" -fill '#a0a8b0' -draw "point $(( $1 - 1 )),$(( $2 - 1 ))")
      done
    done
  done
done
"$convert" "$tmp/t.png" "${draws[@]}" "${png[@]}" "PNG24:$tmp/metal.png"

# Rust: steel eaten by orange-brown rust in blotches.
noise 34 10 "$tmp/n1.png"
noise 35 1 "$tmp/n2.png"
"$convert" "$tmp/n1.png" "$tmp/n2.png" -compose Blend -define compose:args=30 -composite -auto-level "$tmp/c.png"
"$convert" "$tmp/c.png" \( -size 4x1 xc:'#5a5856' -fill '#6a4a36' -draw 'point 1,0' -fill '#8a4e28' -draw 'point 2,0' -fill '#b06e36' -draw 'point 3,0' \
  -filter Triangle -resize 256x1! \) -clut "$tmp/t.png"
"$convert" "$tmp/t.png" "${png[@]}" "PNG24:$tmp/rust.png"

# Tiles: small pale tiles, 32 square, each a little its own shade, in grey grout.
draws=()
for ty in $(seq 0 7); do
  for tx in $(seq 0 7); do
    x=$(( tx * 32 )) y=$(( ty * 32 ))
    draws+=(-fill "$(shade 214 212 204 $(( ty * 8 + tx + 5 )) 18)" -draw "rectangle $(( x + 1 )),$(( y + 1 )) $(( x + 30 )),$(( y + 30 ))")
  done
done
noise 36 1 "$tmp/g.png"
"$convert" -size 256x256 xc:'#7c7a74' "${draws[@]}" "$tmp/g.png" -compose Blend -define compose:args=8 -composite \
  "${png[@]}" "PNG24:$tmp/tiles.png"

for t in concrete cobbles rock dirt sand turf wood metal rust tiles; do mv -f "$tmp/$t.png" "$out/$t.png"; done
