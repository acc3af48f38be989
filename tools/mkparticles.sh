#!/usr/bin/env bash
# Draws the particle and decal textures with ImageMagick: flat-coloured discs,
# one colour per quarter of the 2 x 2 sheets and per cell of the 4 x 4 lens
# flare sheet, so a test finds each variant by its colour. What lies round a
# disc is what its blend leaves unchanged: nothing for the alpha, additive and
# subtracting blends, mid grey for the bullet mark, which doubles the colour it
# multiplies with. The scorch mark and the smoke puff are soft and ragged
# instead, as burns and smoke are.
# Run from the source tree: bash tools/mkparticles.sh
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
dir=packages/particles
mkdir -p $dir
png() { echo "-strip -define png:exclude-chunks=date,time PNG32:$1"; }

single() { # colour file
  $im -size 64x64 xc:none -fill "$1" -draw 'circle 32,32 32,2' $(png "$2")
}
sheet() { # columns size file colours...
  local cols=$1 size=$2 file=$3 rows=() row i=0 c
  shift 3
  row=()
  for c in "$@"; do
    row+=( "(" -size ${size}x${size} xc:none -fill "$c" -draw "circle $((size / 2)),$((size / 2)) $((size / 2)),2" ")" )
    i=$((i + 1))
    if [ $((i % cols)) -eq 0 ]; then rows+=( "(" "${row[@]}" +append ")" ); row=(); fi
  done
  $im "${rows[@]}" -append $(png "$file")
}

# Soft marks, 128 pixels: two fixed noise fields, a coarse one that makes a
# mark's rim wander and a fine one for its grain.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
noise=$tmp/noise.png fine=$tmp/fine.png
$im -size 128x128 xc: -seed 11 +noise Random -channel G -separate +channel -virtual-pixel tile -blur 0x7 -auto-level $noise
$im -size 128x128 xc: -seed 23 +noise Random -channel G -separate +channel -virtual-pixel tile -blur 0x3 -auto-level $fine
# the fx variable rr: the distance from the middle over a rim whose radius, in
# 62-pixel units, is $1 give or take $2 / 2 by the coarse field round a circle
ragged() { echo "an = atan2(j - 63.5, i - 63.5); wb = u.p{63.5 + 40 * cos(an), 63.5 + 40 * sin(an)}; rr = hypot(i - 63.5, j - 63.5) / 62 / ($1 + $2 * (wb - 0.5))"; }
# smoothstep of rr from $1 to $2
smooth() { echo "(cl = max(0, min(1, (rr - ($1)) / (($2) - ($1)))); cl * cl * (3 - 2 * cl))"; }

sheet 2 64 $dir/blood.png '#B00000' '#800000' '#600000' '#400000'
sheet 2 64 $dir/flames.png '#FF6000' '#FF9000' '#FFC000' '#FF3000'
sheet 4 32 $dir/lensflares.png '#FFFFFF' '#FF8080' '#80FF80' '#8080FF' '#FFFF80' '#FF80FF' '#80FFFF' '#C0C0C0' \
  '#FFC080' '#C0FF80' '#80C0FF' '#FF80C0' '#C080FF' '#80FFC0' '#FFE0E0' '#E0E0FF'
single '#FFFFFF' $dir/base.png
# smoke: a pale cloud whose alpha thins out from the middle to a ragged rim, so
# the particle's own colour shows and overlapping puffs merge
$im "$noise" -fx "$(ragged 0.85 0.26); sm=$(smooth 0.05 1); max(0, min(1, (1 - sm) * (0.75 + 0.35 * u)))" $tmp/smokea.png
$im "$fine" -fx '0.82 + 0.18 * u' $tmp/smokel.png
$im $tmp/smokel.png $tmp/smokea.png -alpha off -compose CopyOpacity -composite $(png $dir/smoke.png)
single '#E0E0E0' $dir/steam.png
single '#FF8040' $dir/ball1.png
single '#40C0FF' $dir/ball2.png
single '#80FF40' $dir/ball3.png
single '#FFE080' $dir/spark.png
# the fire scrolls and wraps over the fireball, whose falloff texture makes its
# round edge: a seamless orange cloud with no edge of its own
$im -size 64x64 xc: -seed 7 +noise Random -channel G -separate +channel -virtual-pixel tile -blur 0x4 -auto-level \
  "(" -size 1x64 gradient:'#FFD060-#FF7020' -rotate 90 ")" -clut $(png $dir/explosion.png)
# the scorch: nearly black and opaque in the middle, paler and thinning out to
# a ragged, sooty rim; clear at the texture's border, which the decal clamps
$im "$noise" "$fine" -fx "$(ragged 0.82 0.3); sm=$(smooth 0.3 1); max(0, min(1, (1 - sm) * (1.05 - 0.5 * sm * (1 - v))))" $tmp/scorcha.png
$im "$noise" "$fine" -fx "$(ragged 0.82 0.3); 0.05 + 0.25 * $(smooth 0.1 1) + 0.08 * (v - 0.5)" $tmp/scorchl.png
$im $tmp/scorchl.png $tmp/scorcha.png -alpha off -compose CopyOpacity -composite $(png $dir/scorch.png)
$im -size 64x64 xc:'#808080' -fill '#303030' -draw 'circle 32,32 32,2' $(png $dir/bullet.png)
# the jpegs have no alpha: a flat colour on black
for f in flare:'#FFFFC0' lightning:'#C0C0FF' muzzleflash1:'#FFD080' muzzleflash2:'#FFB060' muzzleflash3:'#FF9040'; do
  $im -size 64x64 xc:black -fill "${f#*:}" -draw 'circle 32,32 32,2' -strip -quality 95 $dir/${f%%:*}.jpg
done
