#!/usr/bin/env bash
# Draws the particle and decal textures with ImageMagick: flat-coloured discs,
# one colour per quarter of the 2 x 2 sheets and per cell of the 4 x 4 lens
# flare sheet, so a test finds each variant by its colour. What lies round a
# disc is what its blend leaves unchanged: nothing for the alpha, additive and
# subtracting blends, mid grey for the bullet mark, which doubles the colour it
# multiplies with.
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

sheet 2 64 $dir/blood.png '#B00000' '#800000' '#600000' '#400000'
sheet 2 64 $dir/flames.png '#FF6000' '#FF9000' '#FFC000' '#FF3000'
sheet 4 32 $dir/lensflares.png '#FFFFFF' '#FF8080' '#80FF80' '#8080FF' '#FFFF80' '#FF80FF' '#80FFFF' '#C0C0C0' \
  '#FFC080' '#C0FF80' '#80C0FF' '#FF80C0' '#C080FF' '#80FFC0' '#FFE0E0' '#E0E0FF'
single '#FFFFFF' $dir/base.png
single '#A0A0A0' $dir/smoke.png
single '#E0E0E0' $dir/steam.png
single '#FF8040' $dir/ball1.png
single '#40C0FF' $dir/ball2.png
single '#80FF40' $dir/ball3.png
single '#FFE080' $dir/spark.png
# the fire scrolls and wraps over the fireball, whose falloff texture makes its
# round edge: a seamless orange cloud with no edge of its own
$im -size 64x64 xc: -seed 7 +noise Random -channel G -separate +channel -virtual-pixel tile -blur 0x4 -auto-level \
  "(" -size 1x64 gradient:'#FFD060-#FF7020' -rotate 90 ")" -clut $(png $dir/explosion.png)
single '#404040' $dir/scorch.png
$im -size 64x64 xc:'#808080' -fill '#303030' -draw 'circle 32,32 32,2' $(png $dir/bullet.png)
# the jpegs have no alpha: a flat colour on black
for f in flare:'#FFFFC0' lightning:'#C0C0FF' muzzleflash1:'#FFD080' muzzleflash2:'#FFB060' muzzleflash3:'#FF9040'; do
  $im -size 64x64 xc:black -fill "${f#*:}" -draw 'circle 32,32 32,2' -strip -quality 95 $dir/${f%%:*}.jpg
done
