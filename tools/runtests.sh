#!/usr/bin/env bash
# Runs the whole suite against the builds in build/ (made by build.sh), a sanitizer build and the fuzzers.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzzseconds=${FUZZSECONDS:-30}
logs=$(mktemp -d)
failed=0

# One X server for every GL test of the run.
disp=
for n in $(seq 90 140); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then disp=$n; break; fi
done
Xvfb :$disp -screen 0 1024x768x24 -nolisten tcp -noreset >"$logs/xvfb.log" 2>&1 &
xvfbpid=$!
trap 'kill $xvfbpid 2>/dev/null' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$disp ] && break; sleep 0.1; done
command -v xdpyinfo >/dev/null && for _ in $(seq 50); do DISPLAY=:$disp xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=:$disp SDL_AUDIODRIVER=dummy

# Sanitizer and fuzz builds go on while the main suite runs.
(
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIM_SANITIZE=ON -DBRIM_BENCH=OFF >/dev/null &&
  cmake --build build-asan -j"$jobs" --target unittests
) >"$logs/asan-build.log" 2>&1 &
asanbuild=$!

ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 2>&1 | tee "$logs/ctest.log" | grep -v '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed'
[ "${PIPESTATUS[0]}" -eq 0 ] || failed=1

(
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIM_FUZZ=ON >/dev/null &&
  cmake --build build-fuzz -j"$jobs"
) >"$logs/fuzz-build.log" 2>&1 &
fuzzbuild=$!

if wait $asanbuild; then
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -LE gl -E '_NOT_BUILT$' -j"$jobs" --output-on-failure --timeout 900 2>&1 | tee "$logs/asan.log" | grep -v '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed'
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
else
  echo "sanitizer build failed:"; tail -50 "$logs/asan-build.log"; failed=1
fi

# The lighting threads' shadow rays under ThreadSanitizer: one small test program.
if (cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIM_TSAN=ON -DBRIM_BENCH=OFF >/dev/null &&
    cmake --build build-tsan -j"$jobs" --target shadowraytests) >"$logs/tsan-build.log" 2>&1; then
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/shadowraytests >"$logs/tsan.log" 2>&1 || { echo "thread sanitizer test failed:"; tail -50 "$logs/tsan.log"; failed=1; }
else
  echo "thread sanitizer build failed:"; tail -50 "$logs/tsan-build.log"; failed=1
fi

fuzzpass=0; fuzzfail=0
if wait $fuzzbuild; then
  pids=()
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus=$(mktemp -d)
    seeds=tests/fuzz/corpus/${name#fuzz_}
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    # tables that live as long as the program are not leaks: only what an input loses is
    ( ASAN_OPTIONS=leak_check_at_exit=0 "$f" -max_total_time="$fuzzseconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=0 -artifact_prefix="$logs/$name-" "$corpus" >"$logs/$name.log" 2>&1 ) &
    pids+=("$!:$name")
  done
  for p in "${pids[@]}"; do
    if wait "${p%%:*}"; then fuzzpass=$((fuzzpass + 1)); else
      fuzzfail=$((fuzzfail + 1)); failed=1
      echo "fuzz target ${p#*:} failed:"; tail -100 "$logs/${p#*:}.log"
    fi
  done
else
  echo "fuzz build failed:"; tail -50 "$logs/fuzz-build.log"; failed=1
fi

count() { grep -Eo "[0-9]+ tests failed out of [0-9]+" "$1" | tail -1; }
read -r mf _ _ _ _ mt <<<"$(count "$logs/ctest.log" || echo "0 x x x x 0")"
read -r af _ _ _ _ at <<<"$(count "$logs/asan.log" 2>/dev/null || echo "0 x x x x 0")"
mf=${mf:-0}; mt=${mt:-0}; af=${af:-0}; at=${at:-0}
pass=$(( (mt - mf) + (at - af) + fuzzpass ))
fail=$(( mf + af + fuzzfail ))
[ "$failed" -ne 0 ] && [ "$fail" -eq 0 ] && fail=1
echo "suite: main $((mt - mf))/$mt, sanitized $((at - af))/$at, fuzz $fuzzpass/$((fuzzpass + fuzzfail))"
echo "tests: $pass passed, $fail failed"
exit "$failed"
