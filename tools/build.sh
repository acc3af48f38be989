#!/usr/bin/env bash
# build.sh run  - install what is missing, build, start the game (the dedicated server without a display)
# build.sh test - install what is missing, build, run every test (GL tests under Xvfb, sanitizers, fuzzers)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
mode=${1:-run}
shift || true
jobs=$(nproc)

bash tools/deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

if [ "$mode" = run ]; then
  if [ -n "${DISPLAY:-}" ]; then exec ./build/brimvolance "$@"; fi
  exec ./build/brimvolance -d "$@"
fi
[ "$mode" = test ] || { echo "usage: $0 run|test" >&2; exit 2; }
exec bash tools/runtests.sh
