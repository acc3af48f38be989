#!/usr/bin/env bash
# Generates the 32 underwater caustics frames with ImageMagick: grey light
# bands from sums of waves whose whole periods fit the 64x64 tile, so every
# frame tiles, each frame a further step of a cycle that closes after 32.
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert
out=packages/caustics
mkdir -p "$out"
for i in $(seq 0 31); do
  t=$(awk -v i="$i" 'BEGIN { printf "%.6f", 2 * 3.14159265358979 * i / 32 }')
  name=$(printf '%s/caust%02d.png' "$out" "$i")
  "$convert" -size 64x64 xc:black -colorspace Gray \
    -fx "(1-abs(sin(2*pi*(2*i/w+j/h)+$t)+sin(2*pi*(i/w-3*j/h)-$t)+sin(2*pi*(3*i/w+2*j/h)+2*$t))/3)^3" \
    -depth 8 -strip -define png:exclude-chunks=date,time "PNG8:$name"
done
