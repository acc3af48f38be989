#!/usr/bin/env bash
# deps.sh game - installs the Debian 12 packages that build and run the game
# deps.sh test - those and the packages of the tests, fuzzers, benchmarks and data scripts
# Installs only those missing.
set -euo pipefail
what=${1:-test}
game=(
  # build
  g++ cmake ninja-build ccache pkg-config make
  # libraries the program calls, and Mesa's drivers for machines without a GPU driver of their own
  libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libenet-dev zlib1g-dev
  libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri
  # the build's data scripts: the models, and the maps' textures
  python3 imagemagick
)
test=(
  # tests, fuzzing and benchmarks
  libgtest-dev googletest libbenchmark-dev clang libclang-rt-14-dev libccd-dev assimp-utils
  xvfb xauth x11-apps x11-utils mesa-utils xdotool
  gzip zip unzip imagemagick rhash openssl pngcheck tcl
  # the route tests' shortest-path oracle
  python3-networkx
  # the sound script and the test that reads its files back
  sox libsox-fmt-base
  # the recorder tests' reader of AVI files
  ffmpeg
  # outside readers the model and OBJ tests compare with, and the draw-call tracer
  assimp-utils apitrace apitrace-tracers
  # the scripts that make data/ and packages/
  fonts-dejavu-core
  # a fast clock for the server in the match-end test
  faketime
)
case $what in
  game) pkgs=("${game[@]}") ;;
  test) pkgs=("${game[@]}" "${test[@]}") ;;
  *) echo "usage: $0 game|test" >&2; exit 2 ;;
esac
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
