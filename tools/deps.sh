#!/usr/bin/env bash
# Installs the Debian 12 packages this project builds and tests with, only those missing.
set -euo pipefail
pkgs=(
  # build
  g++ cmake ninja-build ccache pkg-config make
  # libraries the program calls
  libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libenet-dev zlib1g-dev
  libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri
  # tests, fuzzing and benchmarks
  libgtest-dev googletest libbenchmark-dev clang libclang-rt-14-dev libccd-dev
  xvfb xauth x11-apps x11-utils mesa-utils xdotool
  gzip zip unzip imagemagick rhash openssl pngcheck tcl
  fonts-dejavu-core python3 assimp-utils apitrace apitrace-tracers
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
