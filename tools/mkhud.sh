#!/usr/bin/env bash
# Draws the HUD images with ImageMagick: the crosshairs (default, team-mate,
# hit), the menu cursor, the damage-screen vignette and the item icons.
# Run from the source tree: bash tools/mkhud.sh
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
out() { echo "-strip -define png:exclude-chunks=date,time PNG32:$1"; }
mkdir -p data packages/hud

cross() { # colour file
  $im -size 64x64 xc:none -fill none -stroke "$1" -strokewidth 4 \
    -draw 'line 32,6 32,24' -draw 'line 32,40 32,58' -draw 'line 6,32 24,32' -draw 'line 40,32 58,32' \
    -stroke none -fill "$1" -draw 'circle 32,32 32,34' $(out "$2")
}
# The default crosshair: white in a black outline, so it shows on a pale sky
# and on a dark wall alike. At its default size (11 to 17 pixels) it is drawn
# from the 16- and 8-texel mip levels, where thinner strokes fade to grey.
$im -size 64x64 xc:none -fill black -draw 'rectangle 18,0 45,63' -draw 'rectangle 0,18 63,45' \
  -fill white -draw 'rectangle 24,4 39,59' -draw 'rectangle 4,24 59,39' $(out data/crosshair.png)
cross '#40A0FF' data/teammate.png
$im -size 64x64 xc:none -fill none -stroke '#FF4030' -strokewidth 5 \
  -draw 'line 10,10 26,26' -draw 'line 54,10 38,26' -draw 'line 10,54 26,38' -draw 'line 54,54 38,38' $(out data/hit.png)
$im -size 32x32 xc:none -fill white -stroke black -strokewidth 2 -draw 'polygon 1,1 1,28 9,21 15,31 19,29 13,19 24,19' $(out data/guicursor.png)
$im -size 128x128 radial-gradient:'#00000000-#C00000FF' $(out packages/hud/damage.png)

# The item icons: a 4 x 4 sheet of 64-pixel cells, each a flat colour with a
# glyph, so a test finds each cell by its colour. Cells: armour blue, green,
# yellow; health; guns 0 to 6; quad; the flags (the enemy's red, the own
# team's blue as everywhere on the HUD, the neutral one); one spare.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
cells=('#2040E0:B' '#20C040:G' '#E0C020:Y' '#E02020:+' '#808080:F' '#C06020:S' '#A0A020:C' '#E06000:R'
       '#20A0A0:I' '#60A020:N' '#A060C0:P' '#C020C0:Q' '#FF4040:1' '#4060FF:2' '#F0F0F0:3' '#000000: ')
args=()
for i in "${!cells[@]}"; do
  colour=${cells[$i]%%:*} glyph=${cells[$i]#*:}
  x=$(( i % 4 * 64 )) y=$(( i / 4 * 64 ))
  args+=(-fill "$colour" -draw "rectangle $x,$y $((x + 63)),$((y + 63))")
  [ "$glyph" != " " ] && args+=(-fill black -annotate "+$((x + 20))+$((y + 46))" "$glyph")
done
$im -size 256x256 xc:none -font "$font" -pointsize 36 "${args[@]}" $(out packages/hud/items.png)

# The radar: a dark ring around a clear disc that the minimap shows through,
# and the blips, flat discs (bases, hold spawns) and pennants (flags) in
# colours a screenshot tells apart.
$im -size 256x256 xc:none -fill none -stroke '#202020' -strokewidth 14 -draw 'circle 128,128 128,16' \
  -stroke '#909090' -strokewidth 4 -draw 'circle 128,128 128,12' $(out packages/hud/radar.png)
for blip in blue:#2040FF grey:#C0C0C0 red:#FF2020 neutral:#F0F0A0; do
  name=${blip%%:*} colour=${blip#*:}
  $im -size 32x32 xc:none -fill "$colour" -stroke black -strokewidth 2 -draw 'circle 16,16 16,3' $(out packages/hud/blip_$name.png)
  [ "$name" = grey ] && continue
  $im -size 32x32 xc:none -fill black -draw 'rectangle 4,2 7,30' -fill "$colour" -stroke black -strokewidth 1 \
    -draw 'polygon 8,3 29,10 8,17' $(out packages/hud/blip_${name}_flag.png)
done
