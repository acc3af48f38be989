#!/usr/bin/env bash
# Draws the scoreboard's player icons (one per model row and skin, in the
# skin's colour, so the board shows which row and team a player has), the
# spectator icon and the server browser's state icons, with ImageMagick.
# Run from the source tree: bash tools/mkicons.sh
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
mkdir -p packages/icons

icon() { # file background drawing...
  local file=$1 bg=$2; shift 2
  $im -size 64x64 xc:"$bg" -fill white -stroke white "$@" -strip -quality 95 "packages/icons/$file.jpg"
}
# the colours of tools/mkmodels.py's PLAYERROWS: ffa, blue, red
rows=(rook '#e020e0' '#2040f0' '#f02020'
      wren '#e0a020' '#2080f0' '#f06020'
      tinker '#a0e020' '#20a0f0' '#f02080'
      marl '#20e0a0' '#4040c0' '#c04040'
      quill '#e0e0e0' '#6060f0' '#f06060')
head=(-draw 'circle 32,20 32,30' -draw 'rectangle 20,34 44,58')
for ((i = 0; i < ${#rows[@]}; i += 4)); do
  icon "${rows[i]}" "${rows[i + 1]}" "${head[@]}"
  icon "${rows[i]}_blue" "${rows[i + 2]}" "${head[@]}"
  icon "${rows[i]}_red" "${rows[i + 3]}" "${head[@]}"
done
icon spectator '#606060' -fill none -strokewidth 4 -draw 'ellipse 32,32 24,12 0,360' -fill white -draw 'circle 32,32 32,38'
icon server '#208040' -draw 'rectangle 14,10 50,54' -fill '#208040' -draw 'rectangle 20,18 44,22' -draw 'rectangle 20,30 44,34'
icon serverlock '#a08020' -fill none -strokewidth 4 -draw 'arc 20,8 44,40 180,360' -fill white -draw 'rectangle 14,26 50,56'
icon serverpriv '#a02020' -fill none -strokewidth 5 -draw 'circle 32,32 32,10' -draw 'line 16,16 48,48'
icon serverfull '#404040' -draw 'rectangle 10,10 54,54' -fill '#404040' -draw 'rectangle 18,18 46,46'
icon serverunk '#303060' -fill none -strokewidth 5 -draw 'arc 20,10 44,34 180,450' -draw 'line 32,34 32,44' -draw 'point 32,52' -draw 'circle 32,52 32,55'
