#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: first the
# normal build (gcc), then a clang build under AddressSanitizer and UBSan
# that runs the unit tests again and every fuzz program over its checked-in
# inputs. Set HALVEX_SKIP_SANITIZE=1 to run only the normal build. Each phase
# prints how long it took, so that the CI budget (6 minutes on 8 cores, 20 on
# 2, with a cold compiler cache) is watched.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
phase_start=$SECONDS
phase() {
  echo "[test.sh] $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

bash scripts/deps.sh
phase "dependencies"

# A compiler cache makes rebuilds of unchanged files free; paths are taken
# relative to the checkout so that clones share it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Test sources compile in batches (UNITY_TESTS): they are most of the
# compile time, and each would otherwise parse GoogleTest on its own.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNITY_TESTS=ON "${launcher[@]}"
cmake --build build -j "$jobs"
phase "normal build"
ctest --test-dir build --output-on-failure -j "$jobs"
phase "normal tests"

if [ "${HALVEX_SKIP_SANITIZE:-0}" != "1" ]; then
  # clang with both sanitizers builds the unit tests and the libFuzzer
  # programs in one pass; -O1 keeps the build and its tests fast without
  # losing reports. The programs only replay their inputs here, so the
  # libraries go without the fuzzer's coverage hooks (FUZZ_COVERAGE).
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFUZZ=ON -DFUZZ_COVERAGE=OFF \
        -DBUILD_BENCH=OFF -DUNITY_TESTS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" "${launcher[@]}"
  cmake --build build-sanitize -j "$jobs"
  phase "sanitizer build"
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
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
  phase "sanitizer tests"
fi
