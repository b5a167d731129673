#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: first the
# normal build, then the unit tests again under AddressSanitizer and UBSan.
# Set HALVEX_SKIP_SANITIZE=1 to run only the normal build. Each phase prints
# how long it took, so that the CI budget (20 minutes on 2 cores) is watched.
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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j "$jobs"
phase "normal build"
ctest --test-dir build --output-on-failure -j "$jobs"
phase "normal tests"

if [ "${HALVEX_SKIP_SANITIZE:-0}" != "1" ]; then
  # -O1 keeps the sanitizer build and its tests fast without losing reports.
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" "${launcher[@]}"
  cmake --build build-sanitize -j "$jobs"
  phase "sanitizer build"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
  phase "sanitizer tests"
fi
