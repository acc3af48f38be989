#!/usr/bin/env bash
# Draws the loading-screen images into data/ with ImageMagick. Sizes follow the
# texture coordinates the loading screen uses: the logo is twice as wide as
# high, the progress frame uses 511 x 52 of its 512 x 64, the bar 30 x 20 of
# 32 x 32 (7-pixel caps). Run from the source tree: bash tools/mkimages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
im=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
out() { echo "-strip -define png:exclude-chunks=date,time PNG32:data/$1"; }
mkdir -p data

logo() { # size
  local w=$1 h=$(($1 / 2))
  $im -size ${w}x${h} xc:none \
    -fill '#0B1A2A' -stroke '#5FA8E8' -strokewidth $((w / 128)) -draw "roundrectangle $((w/32)),$((h/8)) $((w - w/32)),$((h - h/8)) $((w/24)),$((w/24))" \
    -stroke none -fill '#9FD4FF' -font $font -pointsize $((w / 7)) -gravity north -annotate +0+$((h * 18 / 100)) 'Ostrel' \
    -fill '#FFB040' -pointsize $((w / 11)) -gravity south -annotate +0+$((h * 20 / 100)) 'BRIMVOLANCE' \
    $(out "$2")
}
logo 512 logo.png
logo 1024 logo_1024.png

$im -size 256x256 xc:'#1C2530' -seed 11 +noise Random -virtual-pixel tile -blur 0x8 -colorspace gray -auto-level \
  -level 0%,100%,0.8 +level 10%,28% -fill '#30506F' -tint 60 $(out background.png)
$im -size 512x512 xc:gray50 -seed 12 +noise Random -virtual-pixel tile -blur 0x2 -colorspace gray -auto-level \
  \( +clone -evaluate multiply 0.25 \) -alpha off -compose copy_opacity -composite $(out background_detail.png)
$im -size 256x256 xc:none -fill none -stroke '#7FB8FF80' -strokewidth 10 -draw 'circle 128,128 128,24' \
  -strokewidth 4 -draw 'line 128,8 128,248' -draw 'line 8,128 248,128' $(out background_decal.png)
$im -size 256x256 xc:none -fill none -stroke '#C8D8E8' -strokewidth 8 -draw 'rectangle 4,4 251,251' \
  -stroke '#40607F' -strokewidth 2 -draw 'rectangle 10,10 245,245' $(out mapshot_frame.png)
$im -size 512x64 xc:none -fill '#101820E0' -stroke '#8FB8E0' -strokewidth 3 -draw 'roundrectangle 2,2 508,49 12,12' \
  -stroke none -fill '#000000C0' -draw 'rectangle 17,16 493,35' $(out loading_frame.png)
$im -size 32x32 xc:none -fill '#FFB040' -draw 'roundrectangle 0,0 13,19 6,6' -draw 'roundrectangle 16,0 29,19 6,6' \
  -draw 'rectangle 7,0 22,19' $(out loading_bar.png)

# Blend brushes, 8-bit grey: dark paints the layer in fully, white leaves the map alone.
grey() { echo "-colorspace Gray -type Grayscale -depth 8 -strip -define png:exclude-chunks=date,time PNG:data/$1"; }
mkdir -p data/blendbrush
$im -size 32x32 radial-gradient:black-white -level 20%,100% $(grey blendbrush/round_soft_32.png)
$im -size 64x64 radial-gradient:black-white -level 20%,100% $(grey blendbrush/round_soft_64.png)
$im -size 16x16 xc:black $(grey blendbrush/square_16.png)
$im -size 32x32 xc:black $(grey blendbrush/square_32.png)
$im -size 64x64 xc:gray50 -seed 13 +noise Random -blur 0x1.5 -auto-level \
  \( -size 64x64 radial-gradient:black-white \) -compose lighten -composite $(grey blendbrush/noise_64.png)
