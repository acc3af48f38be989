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

# The item icons: a 4 x 4 sheet of 128-pixel cells. Cells: armour blue,
# green, yellow; health; guns 0 to 6, each with its ammunition, since an ammo
# pickup shows its gun's cell; quad; the flags (the enemy's red, the own team's
# blue as everywhere on the HUD, the neutral one); one spare, left clear. A gun
# points right across the upper half and its ammunition sits low on the left,
# so both still read at the overview's small size.
cells=$(mktemp -d)
trap 'rm -rf "$cells"' EXIT
# one cell: the drawing on a clear ground with a dark rim round all it covers,
# so an icon reads on a pale sky and a dark wall alike; the clear margin keeps
# a cell's neighbours out of its smaller mip levels
cell() { # index drawing...
  local n=$1
  shift
  $im -size 128x128 xc:none -stroke none "$@" \
    "(" +clone -alpha extract -morphology Dilate Disk:3.5 -background '#141414' -alpha shape ")" +swap -composite \
    PNG32:"$cells/$n.png"
}
vest() { # index colour shade
  cell "$1" -fill "$2" -draw 'polygon 34,14 52,14 64,32 76,14 94,14 96,40 112,48 108,114 20,114 16,48 32,40' \
    -fill "$3" -draw 'polygon 52,14 64,32 76,14 72,14 64,26 56,14' -draw 'rectangle 62,36 66,112' \
    -draw 'rectangle 24,74 104,78' -draw 'rectangle 24,94 104,98'
}
vest 0 '#3868F0' '#1C3480'
vest 1 '#38C848' '#1C6424'
vest 2 '#F0C828' '#806814'
# health: a red cross on white
cell 3 -fill white -draw 'roundrectangle 12,12 115,115 18,18' \
  -fill '#E02020' -draw 'rectangle 50,22 77,105' -draw 'rectangle 22,50 105,77'
# the fist: knuckles, the thumb across them, the cuff
cell 4 -fill '#D8A070' -draw 'roundrectangle 22,30 100,84 14,14' -draw 'roundrectangle 16,58 70,92 12,12' \
  -fill '#8C6040' -draw 'rectangle 40,32 42,58' -draw 'rectangle 60,32 62,58' -draw 'rectangle 80,32 82,58' \
  -fill '#505058' -draw 'rectangle 42,88 92,118'
# shotgun: two barrels on a wooden stock; two red shells
cell 5 -fill '#585860' -draw 'rectangle 40,26 124,32' -draw 'rectangle 40,35 124,41' \
  -fill '#B07038' -draw 'polygon 6,42 40,26 60,26 60,50 36,50 12,64' -draw 'rectangle 60,44 96,52' \
  -fill '#585860' -draw 'polygon 50,50 58,50 58,62 50,60' \
  -fill '#C83020' -draw 'rectangle 14,84 30,118' -draw 'rectangle 36,84 52,118' \
  -fill '#D8A848' -draw 'rectangle 14,110 30,118' -draw 'rectangle 36,110 52,118'
# chaingun: a bundle of barrels before a drum; a row of cartridges
cell 6 -fill '#9090A0' -draw 'rectangle 52,22 124,28' -draw 'rectangle 52,32 124,38' -draw 'rectangle 52,42 124,48' \
  -fill '#606068' -draw 'rectangle 92,18 100,52' -draw 'roundrectangle 10,16 60,56 10,10' -draw 'polygon 26,56 40,56 36,72 22,72' \
  -fill '#D8A848' -draw 'polygon 8,96 16,84 24,96 24,118 8,118' -draw 'polygon 28,96 36,84 44,96 44,118 28,118' \
  -draw 'polygon 48,96 56,84 64,96 64,118 48,118'
# rocket launcher: a tube with its grip; a rocket
cell 7 -fill '#8C9A38' -draw 'rectangle 10,22 118,44' -fill '#4A5420' -draw 'rectangle 6,18 16,48' -draw 'rectangle 112,18 122,48' \
  -draw 'polygon 50,44 62,44 58,64 48,64' \
  -fill '#8C8C98' -draw 'rectangle 20,92 58,104' -fill '#D03020' -draw 'polygon 58,88 74,98 58,108' \
  -fill '#606068' -draw 'polygon 8,86 20,92 20,104 8,110'
# rifle: a long thin barrel under a scope; two long cartridges
cell 8 -fill '#56607C' -draw 'rectangle 48,36 124,41' -draw 'polygon 4,40 48,32 60,32 60,46 40,46 8,56' \
  -fill '#202028' -draw 'rectangle 46,22 84,29' -draw 'rectangle 58,29 62,33' -draw 'rectangle 74,29 78,33' \
  -draw 'polygon 50,46 58,46 56,60 48,58' \
  -fill '#D8A848' -draw 'rectangle 14,84 24,118' -draw 'rectangle 32,84 42,118' \
  -fill '#C87838' -draw 'polygon 14,84 19,70 24,84' -draw 'polygon 32,84 37,70 42,84'
# grenade launcher: a short wide barrel over a drum; a grenade
cell 9 -fill '#3F8A3F' -draw 'rectangle 46,22 118,40' -draw 'polygon 6,38 46,26 56,26 56,48 40,48 10,58' \
  -fill '#285828' -draw 'circle 64,48 64,62' -draw 'rectangle 110,18 122,44' \
  -fill '#3F8A3F' -draw 'ellipse 32,100 18,20 0,360' -fill '#285828' -draw 'rectangle 14,96 50,102' -draw 'rectangle 26,74 38,82'
# pistol: a handgun; a magazine
cell 10 -fill '#30C8C8' -draw 'rectangle 24,24 104,42' -draw 'polygon 28,42 52,42 46,84 24,84' \
  -fill '#1E7878' -draw 'polygon 52,42 64,42 64,52 52,56' -draw 'rectangle 28,28 100,30' \
  -fill '#505058' -draw 'rectangle 76,84 96,118' -fill '#D8A848' -draw 'rectangle 79,80 93,86'
# quad damage: a four-pointed star, lit in the middle
cell 11 -fill '#C020C0' -draw 'polygon 64,6 76,52 122,64 76,76 64,122 52,76 6,64 52,52' \
  -fill '#F070F0' -draw 'polygon 64,30 70,58 98,64 70,70 64,98 58,70 30,64 58,58'
flag() { # index colour
  cell "$1" -fill '#604020' -draw 'rectangle 18,8 26,120' -fill "$2" -draw 'bezier 26,10 60,0 80,24 122,12' \
    -draw 'polygon 26,10 122,12 122,84 26,88' -draw 'bezier 26,87 60,100 80,72 122,84'
}
flag 12 '#E82828'
flag 13 '#2848F0'
flag 14 '#F0F0A0'
cell 15
rows=()
for r in 0 1 2 3; do
  rows+=( "(" "$cells/$((r * 4)).png" "$cells/$((r * 4 + 1)).png" "$cells/$((r * 4 + 2)).png" "$cells/$((r * 4 + 3)).png" +append ")" )
done
$im "${rows[@]}" -append $(out packages/hud/items.png)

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
