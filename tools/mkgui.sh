#!/usr/bin/env bash
# Draws the GUI images with ImageMagick: the window skin, the slider bar, the
# preview overlay and the menu icons.
# The skin's 256x128 grid is cut at the column and row edges the frame and tab
# patches use; every cell is one flat colour, red = 16 + 20 * column,
# green = 16 + 22 * row, blue 160, so a screenshot shows which cell lands where.
# Run from the source tree: bash tools/mkgui.sh
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
out() { echo "-strip -define png:exclude-chunks=date,time PNG32:$1"; }
jpg() { echo "-strip -quality 95 $1"; }
mkdir -p data packages/icons

cols=(0 11 23 37 105 119 137 151 215 229 246 256)
rows=(0 7 21 34 43 48 56 104 111 117 128)
draws=()
for ((c = 0; c < ${#cols[@]} - 1; c++)); do
  for ((r = 0; r < ${#rows[@]} - 1; r++)); do
    printf -v colour '#%02X%02X%02X' $((16 + 20 * c)) $((16 + 22 * r)) 160
    draws+=(-fill "$colour" -draw "rectangle ${cols[c]},${rows[r]} $((cols[c + 1] - 1)),$((rows[r + 1] - 1))")
  done
done
$im -size 256x128 xc:black "${draws[@]}" $(out data/guiskin.png)

$im -size 64x16 gradient:'#F0F0F0-#9090A0' -rotate 0 $(out data/guislider.png)
$im -size 64x64 xc:none -fill none -stroke '#FFFFFFC0' -strokewidth 4 -draw 'rectangle 2,2 61,61' $(out data/guioverlay.png)

icon() { # file background drawing...
  local file=$1 bg=$2; shift 2
  $im -size 64x64 xc:"$bg" -fill white -stroke white "$@" $(jpg "packages/icons/$file.jpg")
}
icon info '#2060C0' -strokewidth 1 -draw 'circle 32,14 32,20' -draw 'rectangle 27,26 37,54'
icon menu '#404850' -strokewidth 1 -draw 'rectangle 12,14 52,20' -draw 'rectangle 12,29 52,35' -draw 'rectangle 12,44 52,50'
icon action '#C06020' -strokewidth 1 -draw 'polygon 20,12 50,32 20,52'
icon radio_on '#303030' -fill none -strokewidth 4 -draw 'circle 32,32 32,10' -fill white -draw 'circle 32,32 32,22'
icon radio_off '#303030' -fill none -strokewidth 4 -draw 'circle 32,32 32,10'
icon checkbox_on '#303030' -fill none -strokewidth 4 -draw 'rectangle 10,10 54,54' -draw 'polyline 18,32 28,44 48,18'
icon checkbox_off '#303030' -fill none -strokewidth 4 -draw 'rectangle 10,10 54,54'
