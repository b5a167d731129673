#!/usr/bin/env bash
# The floors check over small planted trees: includes that climb, written
# relative, from the root or angled, are refused with file and line; those
# that stay on their floor pass; the sub-folder order is held only when asked.
# Usage: check_floors_test.sh <path of scripts/check_floors.sh>
set -uo pipefail
check=$1
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
failures=0

put() {  # path, lines...
  mkdir -p "$work/$(dirname "$1")"
  local path=$1; shift
  printf '%s\n' "$@" >"$work/$path"
}

# A tree whose includes all stand on their floors.
put platform/env_switch.h '#pragma once'
put base/digest/crc32.h '#pragma once' '#include "platform/env_switch.h"'
put console/snes.h '#pragma once' '#include "../base/digest/crc32.h"'
put console/dma.cpp '#include "console/snes.h"' '#include <cstdio>' '#include "SDL.h"' 'int dma;'
put runtime/runtime_hooks.h '#pragma once'
put runtime/guest/cpu_state.h '#pragma once' '#include "runtime/runtime_hooks.h"'
put runtime/bridge/interp_bridge.h '#pragma once' '#include "../guest/cpu_state.h"'
put mods/mod_runtime.h '#pragma once' '#include "runtime/guest/cpu_state.h"'
put video/video_hooks.h '#pragma once'
put host/app/host_state.h '#pragma once' '#include "mods/mod_runtime.h"' '#include "video/video_hooks.h"'
put host/input/commands.h '#pragma once' '#include "host/config/config.h"'
put host/config/config.h '#pragma once'
put tests/support/temp_dir.cpp '#include "support/temp_dir.h"'
put tests/support/temp_dir.h '#pragma once'
put tests/support/game_harness.cpp '#include "runtime/guest/cpu_state.h"'
put tests/support/game_harness.h '#pragma once'
put tests/support/gsu_asm.h '#pragma once' '#include <vector>'
put tests/console/dma_test.cpp '#include "support/temp_dir.h"' '#include "support/gsu_asm.h"' '#include "console/snes.h"'
put tests/runtime/bridge_test.cpp '#include "support/game_harness.h"' '#include "runtime/bridge/interp_bridge.h"'
put cmake/TestSupport.cmake 'set(_support_base temp_dir' '    other)' 'set(_support_runtime game_harness)'

# expect <name> <exit code> <option> <lines the output must hold...>
expect() {
  local name=$1 code=$2 option=$3 out rc line; shift 3
  out=$(bash "$check" $option "$work" 2>&1); rc=$?
  if [ "$rc" -ne "$code" ]; then
    echo "FAIL $name: exit $rc, expected $code"; echo "$out"; failures=$((failures + 1)); return
  fi
  for line in "$@"; do
    if ! grep -qxF -- "$line" <<<"$out"; then
      echo "FAIL $name: no line '$line' in:"; echo "$out"; failures=$((failures + 1)); return
    fi
  done
  echo "ok   $name"
}

expect "a tree on its floors passes" 0 "" "floors: no include reaches up"
expect "and holds the sub-folder order" 0 --subfolders "floors: no include reaches up, between libraries or sub-folders"

# Climbs between libraries, each kind of include.
put console/dma.cpp '#include "console/snes.h"' '#include "../host/app/host_state.h"' \
    '#include <host/config/config.h>' '#include "console/../mods/./mod_runtime.h"' "#include \"$work/video/video_hooks.h\""
put mods/mod_commit.cpp '#include "video/video_hooks.h"'
put coprocessors/build_info.cpp '#include "console/snes.h"'
put base/text_util.cpp '#  include   "../tests/support/temp_dir.h"'
put tests/console/chip_test.cpp '#include "support/game_harness.h"' '#include "runtime/runtime_hooks.h"'
expect "climbs between libraries are refused with file and line" 1 "" \
  "console/dma.cpp:2: console includes host/app/host_state.h (a floor above, or its neighbour)" \
  "console/dma.cpp:3: console includes host/config/config.h (a floor above, or its neighbour)" \
  "console/dma.cpp:4: console includes mods/mod_runtime.h (a floor above, or its neighbour)" \
  "console/dma.cpp:5: console includes video/video_hooks.h (a floor above, or its neighbour)" \
  "mods/mod_commit.cpp:1: mods includes video/video_hooks.h (a floor above, or its neighbour)" \
  "coprocessors/build_info.cpp:1: coprocessors includes console/snes.h (a floor above, or its neighbour)" \
  "base/text_util.cpp:1: base includes tests/support/temp_dir.h (test, benchmark or fuzz code)" \
  "tests/console/chip_test.cpp:1: console includes tests/support/game_harness.h (a floor above, or its neighbour)" \
  "tests/console/chip_test.cpp:2: console includes runtime/runtime_hooks.h (a floor above, or its neighbour)"
rm "$work/console/dma.cpp" "$work/mods/mod_commit.cpp" "$work/coprocessors/build_info.cpp" "$work/base/text_util.cpp" "$work/tests/console/chip_test.cpp"

# Climbs between sub-folders: refused only when asked.
put runtime/guest/rom_ptr.cpp '#include "runtime/guest/cpu_state.h"' '#include "../bridge/interp_bridge.h"'
put host/config/key_map.cpp '#include <host/app/host_state.h>' '#include "host/input/commands.h"'
put host/render/present.cpp '#include "host/newdir/thing.h"'
put host/newdir/thing.h '#pragma once'
expect "sub-folder climbs pass the library check" 0 ""
expect "and are refused with --subfolders" 1 --subfolders \
  "runtime/guest/rom_ptr.cpp:2: runtime/guest/ includes runtime/bridge/interp_bridge.h (a sub-folder above)" \
  "host/config/key_map.cpp:1: host/config/ includes host/app/host_state.h (a sub-folder above)" \
  "host/config/key_map.cpp:2: host/config/ includes host/input/commands.h (a sub-folder above)" \
  "host/render/present.cpp:1: host/render/ includes host/newdir/thing.h (a sub-folder missing from the order)"

rm "$work/runtime/guest/rom_ptr.cpp" "$work/host/config/key_map.cpp" "$work/host/render/present.cpp"

# A climb the script lists as waiting for its move is counted, not refused;
# the same include from any other file is refused. (The list is planted in
# a copy of the script, as it stands empty.)
sed "s|^waiting=.*|waiting='runtime/bridge/interp_bridge_run.cpp>runtime/recomp/dispatch.h'|" "$1" >"$work.waiting.sh"
trap 'rm -rf "$work" "$work.waiting.sh"' EXIT
check=$work.waiting.sh
put runtime/recomp/dispatch.h '#pragma once'
put runtime/bridge/interp_bridge_run.cpp '#include "runtime/recomp/dispatch.h"'
put runtime/bridge/interp_bridge_step.cpp '#include "../recomp/dispatch.h"'
expect "only the climbs listed as waiting pass" 1 --subfolders \
  "runtime/bridge/interp_bridge_step.cpp:1: runtime/bridge/ includes runtime/recomp/dispatch.h (a sub-folder above)" \
  "floors: 1 include(s) listed as waiting for their move still climb"

[ $failures -eq 0 ] || exit 1
