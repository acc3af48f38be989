#!/usr/bin/env bash
# build.sh run [options]   - install what the game needs, build it, start it (the dedicated server without a display)
# build.sh test            - install everything, build everything, run every test (GL tests under Xvfb, sanitizers, fuzzers)
# build.sh start [options] - start the game already built, as run does after building
# The game's files go to ~/.brimvolance unless the options name another home directory with -q<dir>.
# BRIM_BUILDDIR names the build directory the game starts from (build by default).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-run}
shift || true
jobs=$(nproc)
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

start() {
  local bin=${BRIM_BUILDDIR:-build}/brimvolance opts=() hashome=0 a
  [ -x "$bin" ] || { echo "$bin is not built: bash tools/build.sh run" >&2; exit 1; }
  for a in "$@"; do [[ $a == -q* ]] && hashome=1; done
  if [ $hashome -eq 0 ]; then
    mkdir -p "$HOME/.brimvolance"
    opts+=("-q$HOME/.brimvolance")
  fi
  [ -n "${DISPLAY:-}" ] || opts+=(-d)
  exec "$bin" "${opts[@]}" "$@"
}

case $mode in
  run)
    bash tools/deps.sh game
    # a build directory the tests configured keeps its tests; only the game and what it reads are built here
    [ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIM_TESTS=OFF -DBRIM_BENCH=OFF >/dev/null
    cmake --build build -j"$jobs" --target brimvolance models maps
    start "$@"
    ;;
  start)
    start "$@"
    ;;
  test)
    bash tools/deps.sh test
    mkdir -p build/testlogs
    echo "building (log: build/testlogs/build.log)"
    if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIM_TESTS=ON -DBRIM_BENCH=ON &&
           cmake --build build -j"$jobs"; } >build/testlogs/build.log 2>&1; then
      grep -E -A5 'error|FAILED' build/testlogs/build.log | head -60
      echo "build failed"
      exit 1
    fi
    exec bash tools/runtests.sh
    ;;
  *)
    echo "usage: $0 run|test|start [options]" >&2
    exit 2
    ;;
esac
