#!/usr/bin/env bash
# The floors check over small planted trees: includes that climb, written
# relative, from the root or angled, are refused with file and line; those
# that stay on their floor pass; the sub-folder order is held only when asked.
# Over planted objects, a use of a symbol whose body sits above the user
# (its declaration moved down to keep the includes on their floors) is
# refused with the using and the defining file.
# Usage: check_floors_test.sh <path of scripts/check_floors.sh> <C++ compiler>
set -uo pipefail
check=$1
cxx=${2:-c++}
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
put video/gl_loader.h '#pragma once'
put video/hd/hd_frame.h '#pragma once' '#include "video/gl_loader.h"'
put video/gl/opengl_renderer.cpp '#include "../hd/hd_frame.h"' '#include "video/gl_loader.h"'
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
put video/hd/hd_gpu.cpp '#include "video/hd/hd_frame.h"' '#include "../gl/opengl_renderer.h"'
put video/gl/opengl_renderer.h '#pragma once'
expect "sub-folder climbs pass the library check" 0 ""
expect "and are refused with --subfolders" 1 --subfolders \
  "runtime/guest/rom_ptr.cpp:2: runtime/guest/ includes runtime/bridge/interp_bridge.h (a sub-folder above)" \
  "video/hd/hd_gpu.cpp:2: video/hd/ includes video/gl/opengl_renderer.h (a sub-folder above)" \
  "host/config/key_map.cpp:1: host/config/ includes host/app/host_state.h (a sub-folder above)" \
  "host/config/key_map.cpp:2: host/config/ includes host/input/commands.h (a sub-folder above)" \
  "host/render/present.cpp:1: host/render/ includes host/newdir/thing.h (a sub-folder missing from the order)"

rm "$work/runtime/guest/rom_ptr.cpp" "$work/host/config/key_map.cpp" "$work/host/render/present.cpp" \
   "$work/video/hd/hd_gpu.cpp" "$work/video/gl/opengl_renderer.h"

# Within a folder with a file order (host/render's), a file includes only
# those below it: the fullscreen takes the size from the settings below it,
# never the settings API above it.
put host/render/window_size.h '#pragma once'
put host/render/settings_api.h '#pragma once'
put host/render/window_fullscreen.cpp '#include "host/render/window_size.h"' '#include "host/render/settings_api.h"'
expect "a file's climb inside its folder passes the library check" 0 ""
expect "and is refused with --subfolders" 1 --subfolders \
  "host/render/window_fullscreen.cpp:2: host/render/window_fullscreen includes host/render/settings_api.h (a file above in the order of its folder)"
rm "$work/host/render/window_size.h" "$work/host/render/settings_api.h" "$work/host/render/window_fullscreen.cpp"

# The objects: each planted source is compiled, and compile_commands.json
# pairs it with its object as cmake writes it.
build() {  # sources...
  local f o entries=""
  mkdir -p "$work/build"
  for f in "$@"; do
    o=$work/build/objects/$f.o
    mkdir -p "$(dirname "$o")"
    "$cxx" -std=c++17 -O1 -I"$work" -c "$work/$f" -o "$o" || { echo "FAIL cannot compile $f"; exit 1; }
    entries="$entries${entries:+,}
{
  \"directory\": \"$work/build\",
  \"command\": \"$cxx -std=c++17 -O1 -I$work -o objects/$f.o -c $work/$f\",
  \"file\": \"$work/$f\"
}"
  done
  printf '[%s\n]\n' "$entries" >"$work/build/compile_commands.json"
}
put runtime/guest/register_bus.h '#pragma once' 'void WriteReg(int value);' 'int cpu_clock(void);'
put runtime/guest/register_bus.cpp '#include "runtime/guest/register_bus.h"' 'int cpu_clock(void) { return 7; }' \
    'void WriteReg(int value) { (void)value; }'
put runtime/audio/apu_port_bridge.cpp '#include "runtime/guest/register_bus.h"' \
    'int apu_time(void) { return cpu_clock() * 2; }'
put console/snes.h '#pragma once' 'int snes_clock(void);'
put console/dma.cpp '#include "console/snes.h"' 'int snes_clock(void) { return 1; }'
put host/app/main_loop.cpp '#include "console/snes.h"' '#include "runtime/guest/register_bus.h"' \
    'int host_frame(void) { return snes_clock() + cpu_clock(); }'
put tests/runtime/apu_test.cpp '#include "runtime/guest/register_bus.h"' 'int host_frame(void);' \
    'int apu_test(void) { return host_frame(); }'
put video/gl_loader.h '#pragma once' 'int gl_proc(void);'
put video/gl_loader.cpp '#include "video/gl_loader.h"' 'int gl_proc(void) { return 3; }'
put video/hd/hd_frame.h '#pragma once' 'int hd_gpu_render(void);'
put video/hd/hd_gpu.cpp '#include "video/gl_loader.h"' '#include "video/hd/hd_frame.h"' \
    'int hd_gpu_render(void) { return gl_proc(); }'
put video/gl/opengl_renderer.cpp '#include "video/hd/hd_frame.h"' 'int gl_draw(void) { return hd_gpu_render(); }'
objects="runtime/guest/register_bus.cpp runtime/audio/apu_port_bridge.cpp console/dma.cpp host/app/main_loop.cpp
         tests/runtime/apu_test.cpp video/gl_loader.cpp video/hd/hd_gpu.cpp video/gl/opengl_renderer.cpp"
build $objects
expect "uses down the floors pass" 0 "--subfolders --objects $work/build" \
  "floors: no include or use of a symbol reaches up, between libraries or sub-folders"

# A declaration moved down while its body stays above: the includes keep
# their floors, the objects show the climb.
put runtime/guest/register_bus.h '#pragma once' 'void WriteReg(int value);' 'int cpu_clock(void);' \
    'void RtlApuWrite(int value);'
put runtime/guest/register_bus.cpp '#include "runtime/guest/register_bus.h"' 'int cpu_clock(void) { return 7; }' \
    'void WriteReg(int value) { RtlApuWrite(value); }'
put runtime/audio/apu_port_bridge.cpp '#include "runtime/guest/register_bus.h"' \
    'int apu_time(void) { return cpu_clock() * 2; }' 'void RtlApuWrite(int value) { (void)value; }'
put console/snes.h '#pragma once' 'int snes_clock(void);' 'int host_frame(void);' 'extern int g_host_paused;'
put console/dma.cpp '#include "console/snes.h"' 'int snes_clock(void) { return host_frame() + g_host_paused; }'
put host/app/main_loop.cpp '#include "console/snes.h"' '#include "runtime/guest/register_bus.h"' \
    'int g_host_paused;' 'int host_frame(void) { return snes_clock() + cpu_clock(); }'
put video/gl_loader.h '#pragma once' 'int gl_proc(void);' 'int gl_present(void);'
put video/hd/hd_gpu.cpp '#include "video/gl_loader.h"' '#include "video/hd/hd_frame.h"' \
    'int hd_gpu_render(void) { return gl_proc() + gl_present(); }'
put video/gl/opengl_renderer.cpp '#include "video/gl_loader.h"' '#include "video/hd/hd_frame.h"' \
    'int gl_present(void) { return 1; }' 'int gl_draw(void) { return hd_gpu_render(); }'
build $objects
expect "the includes alone pass" 0 "--subfolders" "floors: no include reaches up, between libraries or sub-folders"
expect "a use between libraries is refused with both files" 1 "--objects $work/build" \
  "console/dma.cpp: console uses host_frame(), defined in host/app/main_loop.cpp (a floor above, or its neighbour)" \
  "console/dma.cpp: console uses g_host_paused, defined in host/app/main_loop.cpp (a floor above, or its neighbour)"
expect "and between sub-folders with --subfolders" 1 "--subfolders --objects $work/build" \
  "runtime/guest/register_bus.cpp: runtime/guest/ uses RtlApuWrite(int), defined in runtime/audio/apu_port_bridge.cpp (a sub-folder above)" \
  "video/hd/hd_gpu.cpp: video/hd/ uses gl_present(), defined in video/gl/opengl_renderer.cpp (a sub-folder above)" \
  "console/dma.cpp: console uses host_frame(), defined in host/app/main_loop.cpp (a floor above, or its neighbour)"
if bash "$check" --objects "$work/build" "$work" | grep -q "register_bus.cpp"; then
  echo "FAIL a sub-folder use was refused without --subfolders"; failures=$((failures + 1))
fi
expect "a build tree without compile_commands.json is no pass" 2 "--objects $work" \
  "floors: $work/compile_commands.json is missing (configure with cmake first)"
rm -rf "$work/build" "$work/runtime/guest/register_bus.cpp" "$work/runtime/guest/register_bus.h" \
       "$work/runtime/audio" "$work/console/dma.cpp" "$work/host/app/main_loop.cpp" "$work/tests/runtime/apu_test.cpp" \
       "$work/video/gl_loader.cpp" "$work/video/hd/hd_gpu.cpp" "$work/video/gl/opengl_renderer.cpp"
put console/snes.h '#pragma once' '#include "../base/digest/crc32.h"'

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
