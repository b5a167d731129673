#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: first the
# normal build (gcc), then a clang build under AddressSanitizer and UBSan
# that runs the unit tests again and every fuzz program over its checked-in
# inputs. Set HALVEX_SKIP_SANITIZE=1 to run only the normal build. Each phase
# prints how long it took, so that the CI budget (20 minutes on 2 cores with
# a cold compiler cache; about 9 on 8) is watched.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Tests run two to a core: most of the host's wait on the program they run
# (a window manager, a file, a frame), and those that compute ask for two
# (PROCESSORS), so that no more of them run at once than there are cores.
tests=$((2 * jobs))
phase_start=$SECONDS
phase() {
  echo "[test.sh] $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

bash scripts/deps.sh
phase "dependencies"

# A compiler cache makes rebuilds of unchanged files free; paths are taken
# relative to the checkout so that clones share it. It takes sources built
# with a precompiled header (the sanitizer build's) only when told that none
# depends on the time macros or on a macro defined before the header. It
# learns what a source includes from the list the compiler writes for the
# build (the .d file: CCACHE_DEPEND) instead of running the preprocessor
# over the source first: on a fresh checkout's cold cache that extra run
# made the normal build a tenth slower and the sanitizer build half as slow
# again (its precompiled header spares the compile the headers, not the
# preprocessor).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_DEPEND=1
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The compilers and the linker take the memory they get from glibc's malloc
# in huge pages where the kernel hands them out on request (transparent huge
# pages in "madvise" mode, the usual default): faulting in fresh small pages
# was a tenth of the builds' time. It changes nothing they make; a glibc
# older than 2.35 ignores it. The tests run without it, as players do.
build_env=(env "GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1")

# Each test program's sources compile as one unit (UNITY_TESTS): they are
# most of the compile time, and each would otherwise parse GoogleTest on its
# own. Line tables (-g1) are all the debug information a test run reads
# (crash reports name functions through the dynamic symbol table); full -g
# costs gcc up to nine times the compile time on the large inlined
# interpreter loops. The test sources themselves build at -O0
# (HALVEX_TEST_CODE_OPTIONS), which compiles them in a third less time than
# -Og while the suite takes about as long (the work is in the code under
# test); that code builds at -O2 as shipped.
#
# Every test runs in a shuffled order drawn from one seed, printed here and
# by each test program (HALVEX_TEST_SEED=<seed> runs that order again): a
# test that leaves its process changed fails the tests after it in some
# order. The normal pass runs each program whole, the host's in parts
# (-DHALVEX_TEST_WHOLE_PROGRAMS=ON), so that tests of every suite meet in
# one process; the sanitizer pass runs the suites' groups.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNITY_TESTS=ON \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DHALVEX_TEST_CODE_OPTIONS=-O0 -DHALVEX_TEST_WHOLE_PROGRAMS=ON "${launcher[@]}"
# The seed comes from the commit being tested, so that the run a developer
# makes before a change lands takes the very order CI takes on it; a tree
# that is no checkout draws one.
commit=$(git rev-parse --short=8 HEAD 2>/dev/null || true)
if [ -n "$commit" ]; then default_seed=$(( 0x$commit % 99999 + 1 )); else default_seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 )); fi
seed=${HALVEX_TEST_SEED:-$default_seed}
export GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed
echo "[test.sh] tests run shuffled with seed $seed (HALVEX_TEST_SEED=$seed repeats the order)"

sanitize=1
[ "${HALVEX_SKIP_SANITIZE:-0}" = "1" ] && sanitize=0
san_pid=""
san_log=build-sanitize/build.log
stop_sanitizer_build() {
  if [ -n "$san_pid" ]; then
    # A build that has finished (it wrote its status) is left alone: its
    # process group is gone, and its number may be another's by now.
    [ -e "$san_log.status" ] || kill -- -"$san_pid" 2>/dev/null || true
    wait "$san_pid" 2>/dev/null || true
    san_pid=""
  fi
}
trap stop_sanitizer_build EXIT
if [ "$sanitize" = "1" ]; then
  # clang with both sanitizers builds the unit tests and the libFuzzer
  # programs in one pass; -O1 keeps the build and its tests fast without
  # losing reports, and line tables are all a report's stack needs. The test
  # sources build at -O0, where every access is still checked, at a quarter
  # of their -O1 compile time. The programs only replay their inputs here,
  # so the libraries go without the fuzzer's coverage hooks (FUZZ_COVERAGE).
  # Here every test source compiles on its own (no UNITY_TESTS), as in a
  # build with no options: one that leaves out an include fails this pass,
  # not the next contributor's. Precompiled standard headers for the
  # libraries, and GoogleTest for the sources whose first include it is
  # (PRECOMPILE_HEADERS), make that cheap; a source that includes anything
  # before GoogleTest parses it in its own order, so that one whose order
  # does not build fails here too. Its programs are not position
  # independent (-no-pie): relocating itself was a sixth of the start of a
  # sanitized program, and the tests start the game and the test programs
  # thousands of times.
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFUZZ=ON -DFUZZ_COVERAGE=OFF \
        -DBUILD_BENCH=OFF -DUNITY_TESTS=OFF -DPRECOMPILE_HEADERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" \
        -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DHALVEX_TEST_CODE_OPTIONS=-O0 "${launcher[@]}"
  # The sanitizer build runs alongside the normal build and its tests, at
  # the lowest priority: it takes the cores they leave idle (the build's
  # last links, tests that wait on a clock or a child process) without
  # slowing them. Its output
  # goes to a file, shown once the normal tests are through, so that it
  # never interleaves with a failing test's output. It runs in its own
  # process group so that a failure stops all of it. Where the kernel groups
  # the processes of a session for its scheduler (autogroup), that new
  # session is a group of its own that nice alone would not lower against
  # the normal pass: the group itself is given the lowest priority.
  rm -f "$san_log.status" "$san_log.seconds"
  setsid nice -n 19 "${build_env[@]}" bash -c "echo 19 > /proc/self/autogroup 2>/dev/null
    cmake --build build-sanitize -j $jobs > $san_log 2>&1
    echo \$? > $san_log.status; echo \$SECONDS > $san_log.seconds" &
  san_pid=$!
fi

"${build_env[@]}" cmake --build build -j "$jobs"
phase "normal build"
# The objects hold what the includes cannot show: a body that sits above the
# code that calls it while its declaration was moved down.
bash scripts/check_floors.sh --subfolders --objects build
phase "floors of the built objects"
# The saves' objects open, move and remove nothing by a path, whatever their
# sources hide it behind, and the load of a state of any path has its one
# call.
bash scripts/check_save_objects.sh build
phase "the saves' built objects"
ctest --test-dir build --output-on-failure -j "$tests"
phase "normal tests"

if [ "$sanitize" = "1" ]; then
  wait "$san_pid" || true
  san_pid=""
  cat "$san_log"
  if [ "$(cat "$san_log.status" 2>/dev/null)" != "0" ]; then
    echo "[test.sh] sanitizer build failed (output above)"
    exit 1
  fi
  echo "[test.sh] sanitizer build took $(cat "$san_log.seconds") s alongside the normal pass"
  phase "waiting for the sanitizer build"
  # Every fuzz source must have run as a test: a program that lost its
  # target would otherwise go unnoticed.
  expected=$(for f in fuzz/*.cpp; do basename "$f" .cpp; done | sort)
  listed=$(ctest --test-dir build-sanitize -N -L fuzz | sed -n 's/.*Test *#[0-9]*: Fuzz\.//p' | sort)
  if [ "$expected" != "$listed" ]; then
    echo "[test.sh] fuzz programs and fuzz sources differ:"
    diff <(echo "$expected") <(echo "$listed") || true
    exit 1
  fi
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$tests"
  phase "sanitizer tests"
fi
