#!/usr/bin/env bash
# Draws the GUI images with ImageMagick: the window skin, the slider bar, the
# preview overlay and the menu icons.
# The skin's 256x128 grid is cut at the column and row edges the frame and tab
# patches use (0 11 23 37 105 119 137 151 215 229 246 256 across, 0 7 21 34 43
# 48 56 104 111 117 128 down): a dark translucent panel with a light rim in
# columns 11-246, rows 48-117; above its content a bar in rows 34-48, which the
# window's top edge, the tab-less strip and every tab's foot share; the chosen
# tab (columns 23-119) and the others (137-229) in rows 7-34 above it. Whatever
# a patch repeats along is the same all along it, so tiles join unseen.
# Run from the source tree: bash tools/mkgui.sh
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
out() { echo "-strip -define png:exclude-chunks=date,time PNG32:$1"; }
jpg() { echo "-strip -quality 95 $1"; }
mkdir -p data packages/icons

rim='#B4C0D0' body='rgba(14,20,30,0.86)'
# a tab over columns x..x+95, its foot cut off where the bar begins
tab() { # x fill edge
  tabs+=('(' -size 96x27 xc:none -fill "$3" -draw 'roundrectangle 1,5 94,40 5,5' -fill "$2" -draw 'roundrectangle 3,7 92,40 4,4' ')'
         -geometry "+$1+7" -composite)
}
tabs=()
tab 23 '#366098' '#DCE6F2'
tab 137 '#1E2838' '#7E8A9C'
# the rim and the body side by side, so the body keeps its own translucency
inner='roundrectangle 14,50 237,112 4,4'
$im -size 256x128 xc:none \
  '(' -size 256x128 xc:none -fill "$rim" -draw 'roundrectangle 12,48 239,114 5,5' \
      '(' -size 256x128 xc:none -fill black -draw "$inner" ')' -compose DstOut -composite ')' -compose Over -composite \
  '(' -size 256x128 xc:none -fill "$body" -draw "$inner" ')' -composite \
  '(' -size 208x14 gradient:'rgba(54,96,152,0.94)-rgba(24,36,56,0.94)' ')' -geometry +22+34 -composite \
  "${tabs[@]}" $(out data/guiskin.png)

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
