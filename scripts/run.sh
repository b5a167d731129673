#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it.
# Usage: scripts/run.sh [rom]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" --target brinmoor
exec "$root/build/game/brinmoor" "$@"
