#!/usr/bin/env bash
# Runs the whole suite against the builds in build/ (made by build.sh), a sanitizer build and the fuzzers.
# Prints the failures and a summary; the full output stays in build/testlogs, fuzz corpora in build-fuzz/corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc)
fuzzseconds=${FUZZSECONDS:-30}
logs=$top/build/testlogs
mkdir -p "$logs"
find "$logs" -mindepth 1 -maxdepth 1 ! -name build.log -exec rm -rf {} +
# what the tools of the run put in a temporary directory stays here, and goes when the run passes
export TMPDIR=$top/build/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
failed=0

# X servers on display numbers they pick themselves: one for the GL tests, and one for each stream
# of the tests that drive the real program, whose windows and key presses must meet no other window.
xvfbpids=()
# the servers remove their locks and sockets in /tmp when they end
trap 'for p in "${xvfbpids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done' EXIT
startxvfb() { # name; sets disp
  exec 3>"$logs/xvfb-$1.display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$logs/xvfb-$1.log" 2>&1 &
  xvfbpids+=("$!")
  exec 3>&-
  disp=
  for _ in $(seq 100); do disp=$(cat "$logs/xvfb-$1.display"); [ -n "$disp" ] && break; sleep 0.1; done
  [ -n "$disp" ] || { echo "Xvfb did not start:"; cat "$logs/xvfb-$1.log"; exit 1; }
}
programstreams=2
programdisplays=()
for i in $(seq "$programstreams"); do startxvfb "program$i"; programdisplays+=(":$disp"); done
startxvfb gl
export DISPLAY=:$disp SDL_AUDIODRIVER=dummy

# The output of the tests that did not pass, and ctest's list of them.
ctestfailures() { # log
  awk '/^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = 0 }
       /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && !/ Passed / && !/Not Run \(Disabled\)/ { show = 1 }
       /^The following tests FAILED:/ { show = 1 }
       /tests passed, [0-9]+ tests? failed out of/ || /^Errors while running CTest/ { show = 0 }
       show && !/\(Disabled\)$/' "$1"
}
# "passed total" of a ctest log; its count leaves out the disabled tests, helpers that other tests start
ctestcount() { # log
  grep -Eo "[0-9]+ tests? failed out of [0-9]+" "$1" | tail -1 | awk '{ print $6 - $1, $6 }'
}

# Sanitizer and fuzz builds go on while the main suite runs; they read the data build/ wrote.
(
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIM_SANITIZE=ON -DBRIM_BENCH=OFF -DBRIM_DATA=OFF >/dev/null &&
  cmake --build build-asan -j"$jobs" --target unittests programtests nettests netclienttests
) >"$logs/asan-build.log" 2>&1 &
asanbuild=$!

# Tests that count draws and read back the window's own pixels run alone afterwards: another
# test's window on the same X server covers theirs, and covered pixels fail both. So do the
# positional-audio link, which every running program writes into, and the recorder, whose
# "too slow" rule stops a recording on a crowded machine.
alone='^(EnvPassGL|ShadowMapPassGL)\.|^(mumble\.link|movie\.clip)$'

# ctest over a build's tests: those that may run side by side on the GL tests' X server, beside
# the serial tests, which drive the real program, in streams that each run one test at a time on
# an X server of their own; then the tests that must run alone. Sets what passed and ran in
# $runpass and $runtotal.
runsuite() { # build directory, log name, time-out, [tests to leave out, [labels to leave out]]
  local dir=$1 name=$2 timeout=$3 pids=() i p pass total
  python3 tools/splittests.py "$dir" "$logs/$name-tests" "$programstreams" "$alone" "${4:-}" "${5:-}" ||
    { echo "could not list the tests of $dir"; failed=1; runpass=0; runtotal=1; return; }
  ctest --test-dir "$dir" -j"$jobs" -I "$logs/$name-tests-parallel" --output-on-failure --timeout "$timeout" \
    >"$logs/$name.log" 2>&1 &
  pids+=("$!:$name")
  for i in $(seq "$programstreams"); do
    DISPLAY=${programdisplays[$((i - 1))]} ctest --test-dir "$dir" -I "$logs/$name-tests-stream$i" \
      --output-on-failure --timeout "$timeout" >"$logs/$name-program$i.log" 2>&1 &
    pids+=("$!:$name-program$i")
  done
  for p in "${pids[@]}"; do
    wait "${p%%:*}" || { failed=1; ctestfailures "$logs/${p#*:}.log"; }
  done
  ctest --test-dir "$dir" -I "$logs/$name-tests-alone" --output-on-failure --timeout "$timeout" >"$logs/$name-alone.log" 2>&1 ||
    { failed=1; ctestfailures "$logs/$name-alone.log"; }
  runpass=0; runtotal=0
  for p in "${pids[@]#*:}" "$name-alone"; do
    # a run with no tests in it prints no count
    read -r pass total < <(ctestcount "$logs/$p.log"; echo 0 0)
    runpass=$((runpass + pass)); runtotal=$((runtotal + total))
  done
}

runsuite build ctest 600
mainpass=$runpass; maintotal=$runtotal

# The unit tests once more in one process and in a random order: no test may rely on what another left behind.
seed=${SHUFFLESEED:-$(( RANDOM % 99999 + 1 ))}
shuffle=
shuffled() { # build directory, label
  if (cd "$1/tests" && ./unittests --gtest_shuffle --gtest_random_seed="$seed") >"$logs/shuffled-$2.log" 2>&1; then
    shuffle="$shuffle $2 passed"; return
  fi
  shuffle="$shuffle $2 FAILED"; failed=1
  echo "unit tests in one process, shuffled with seed $seed ($1/tests/unittests --gtest_shuffle --gtest_random_seed=$seed):"
  awk '/^\[ RUN/ { buf = "" } { buf = buf $0 "\n" } /^\[  FAILED  \] .*\(/ { printf "%s", buf }' "$logs/shuffled-$2.log"
  # a crash leaves no FAILED line: show where it stopped
  grep -q '^\[  FAILED  \]' "$logs/shuffled-$2.log" || tail -5 "$logs/shuffled-$2.log"
}
shuffled build main

(
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIM_FUZZ=ON -DBRIM_DATA=OFF >/dev/null &&
  cmake --build build-fuzz -j"$jobs"
) >"$logs/fuzz-build.log" 2>&1 &
fuzzbuild=$!

# The unit and program tests with ASan and UBSan; the GL tests, which preload a driver of their own, are not built there.
asanpass=0; asantotal=0
if wait $asanbuild; then
  # a report ends the process with a status no test expects of the program
  export ASAN_OPTIONS=detect_leaks=0:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:exitcode=86
  runsuite build-asan asan 900 '_NOT_BUILT$' '^net$'
  asanpass=$runpass; asantotal=$runtotal
  # the network tests and the dedicated servers they start free what they take: a leak fails them
  ASAN_OPTIONS=detect_leaks=1:exitcode=86 ctest --test-dir build-asan -E '_NOT_BUILT$' -L '^net$' -j"$jobs" --output-on-failure --timeout 900 \
    >"$logs/asan-net.log" 2>&1 || { failed=1; ctestfailures "$logs/asan-net.log"; }
  read -r netpass nettotal < <(ctestcount "$logs/asan-net.log")
  asanpass=$((asanpass + netpass)); asantotal=$((asantotal + nettotal))
  shuffled build-asan sanitized
  unset ASAN_OPTIONS UBSAN_OPTIONS
else
  echo "sanitizer build failed:"; tail -50 "$logs/asan-build.log"; failed=1
fi

# The lighting threads' shadow rays under ThreadSanitizer: one small test program.
if (cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIM_TSAN=ON -DBRIM_BENCH=OFF -DBRIM_DATA=OFF >/dev/null &&
    cmake --build build-tsan -j"$jobs" --target shadowraytests pvsthreadtests lightmaptests movietsantests) >"$logs/tsan-build.log" 2>&1; then
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/shadowraytests >"$logs/tsan.log" 2>&1 || { echo "thread sanitizer test failed:"; tail -50 "$logs/tsan.log"; failed=1; }
  TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/pvsthreadtests >"$logs/tsan-pvs.log" 2>&1 || { echo "thread sanitizer test of visibility sets failed:"; tail -50 "$logs/tsan-pvs.log"; failed=1; }
  TSAN_OPTIONS=halt_on_error=1 SDL_AUDIODRIVER=dummy build-tsan/tests/lightmaptests >"$logs/tsan-light.log" 2>&1 || { echo "thread sanitizer lighting test failed:"; tail -50 "$logs/tsan-light.log"; failed=1; }
  # llvmpipe's own threads synchronise in ways the sanitizer cannot see: it draws on the calling thread here
  TSAN_OPTIONS=halt_on_error=1 LP_NUM_THREADS=0 SDL_AUDIODRIVER=dummy build-tsan/tests/movietsantests >"$logs/tsan-movie.log" 2>&1 || { echo "thread sanitizer recorder test failed:"; tail -50 "$logs/tsan-movie.log"; failed=1; }
else
  echo "thread sanitizer build failed:"; tail -50 "$logs/tsan-build.log"; failed=1
fi

fuzzpass=0; fuzzfail=0
if wait $fuzzbuild; then
  pids=()
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    # the corpus grows from run to run, starting from the seeds in the repository
    corpus=$top/build-fuzz/corpus/${name#fuzz_}
    mkdir -p "$corpus"
    seeds=tests/fuzz/corpus/${name#fuzz_}
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    # tables that live as long as the program are not leaks: only what an input loses is;
    # the console lines an input prints go nowhere, the fuzzer's and the sanitizers' reports to the log
    ( ASAN_OPTIONS=leak_check_at_exit=0 "$f" -max_total_time="$fuzzseconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=0 \
        -close_fd_mask=1 -artifact_prefix="$logs/$name-" "$corpus" >"$logs/$name.log" 2>&1 ) &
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

pass=$(( mainpass + asanpass + fuzzpass ))
fail=$(( (maintotal - mainpass) + (asantotal - asanpass) + fuzzfail ))
[[ $shuffle == *FAILED* ]] && fail=$((fail + 1))
[ "$failed" -ne 0 ] && [ "$fail" -eq 0 ] && fail=1
echo "suite: main $mainpass/$maintotal, sanitized $asanpass/$asantotal, unit tests shuffled in one process (seed $seed):$shuffle, fuzz $fuzzpass/$((fuzzpass + fuzzfail))"
echo "tests: $pass passed, $fail failed (logs in build/testlogs)"
[ "$failed" -eq 0 ] && rm -rf "$TMPDIR"
exit "$failed"
