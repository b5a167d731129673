#!/usr/bin/env bash
# The saves' objects check over small planted trees, compiled as the build
# compiles them (-O2): a move or removal by path in a file of the saves
# (std::rename, std::remove, std::filesystem's, a header's inline function
# that renames) is refused, where the waiting list lets only what it names
# with its count; the load of a state of any path is refused where it is
# called twice, from another file, or through a function of its one caller
# that hands it on; a clean tree passes.
# Usage: check_save_objects_test.sh <path of scripts/check_save_objects.sh> <C++ compiler>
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

# Each planted source compiled, and compile_commands.json pairing it with
# its object as cmake writes it.
build() {
  local f o key entries=""
  rm -rf "$work/build"
  mkdir -p "$work/build"
  for f in $(cd "$work" && find runtime host platform tests -name '*.cpp' 2>/dev/null | sort); do
    o=$work/build/objects/$f.o
    mkdir -p "$(dirname "$o")" "$work/compiled"
    # A source planted again as it was is compiled once (its headers are
    # part of what it is).
    key=$(cat "$work/$f" "$work"/runtime/state/*.h 2>/dev/null | md5sum | cut -d' ' -f1)-$(echo "$f" | tr / _)
    if [ ! -f "$work/compiled/$key.o" ]; then
      "$cxx" -std=c++17 -O2 -I"$work" -c "$work/$f" -o "$work/compiled/$key.o" || { echo "FAIL cannot compile $f"; exit 1; }
    fi
    cp "$work/compiled/$key.o" "$o"
    entries="$entries${entries:+,}
{
  \"directory\": \"$work/build\",
  \"command\": \"$cxx -std=c++17 -O2 -I$work -o objects/$f.o -c $work/$f\",
  \"file\": \"$work/$f\"
}"
  done
  printf '[%s\n]\n' "$entries" >"$work/build/compile_commands.json"
}

# expect <name> <exit code> <lines the output must hold...>
expect() {
  local name=$1 code=$2 out rc line; shift 2
  build
  out=$(bash "$check" "$work/build" "$work" 2>&1); rc=$?
  if [ "$rc" -ne "$code" ]; then
    echo "FAIL $name: exit $rc, expected $code"; echo "$out"; failures=$((failures + 1)); return
  fi
  for line in "$@"; do
    if ! grep -qF -- "$line" <<<"$out"; then
      echo "FAIL $name: no line '$line' in:"; echo "$out"; failures=$((failures + 1)); return
    fi
  done
  echo "ok   $name"
}

# A clean tree: the saves' name of any path, its one load, and its one
# caller; a file of the saves that writes through the publish only; the
# door, which may rename in the folder it holds; a test that renames.
clean() {
  rm -rf "$work/runtime" "$work/host" "$work/platform" "$work/tests" "$work/scripts"
  mkdir -p "$work/scripts"
  printf '# waiting\n' >"$work/scripts/save_path_moves_waiting.txt"
  put runtime/state/save_names.cpp 'const char *rtl_player_named_state_name(const char *path) { return path; }'
  put runtime/state/snapshot.cpp 'const char *rtl_player_named_state_name(const char *path);' \
      'bool RtlLoadSnapshot(const char *name);' \
      'bool RtlLoadPlayerNamedState(const char *path) { return RtlLoadSnapshot(rtl_player_named_state_name(path)); }'
  put runtime/state/slot_numbering.cpp 'bool platform_publish_save(const char *name);' \
      'bool renumber(const char *name) { return platform_publish_save(name); }'
  put host/app/startup_session.cpp 'bool RtlLoadPlayerNamedState(const char *path);' 'struct DesktopStartup { const char *path; bool refused; };' \
      'static void load_resume_state(DesktopStartup *s) { if (!RtlLoadPlayerNamedState(s->path)) s->refused = true; }' \
      'int startup_load_resume_state(DesktopStartup *s) { if (s->path) load_resume_state(s); return 0; }'
  put platform/publish_posix.cpp '#include <cstdio>' 'int publish(int folder, const char *a, const char *b) { return renameat(folder, a, folder, b); }'
  put tests/runtime/slot_test.cpp '#include <cstdio>' 'int slot_test(void) { return std::rename("a.sav", "b.sav"); }'
}

clean
expect "a clean tree passes" 0 "save objects: no file of the saves opens, moves or removes a file by its path"

clean
put runtime/state/slot_picture.cpp '#include <cstdio>' '#include <string>' \
    'bool picture_aside(const std::string &path) { return std::rename(path.c_str(), (path + ".aside").c_str()) == 0; }'
expect "a plain std::rename over a save in runtime/state is refused" 1 \
  "runtime/state/slot_picture.cpp: picture_aside references rename, which moves, removes or opens a file by its path"

clean
put runtime/state/rename_inline.h '#pragma once' '#include <cstdio>' \
    'inline bool move_save(const char *a, const char *b) { return std::rename(a, b) == 0; }'
put host/overlay/thumbnail.cpp '#include "runtime/state/rename_inline.h"' '#include <filesystem>' \
    'bool drop(const char *a) { return std::filesystem::remove(a); }' \
    'bool keep(const char *a, const char *b) { return move_save(a, b); }'
expect "a removal through std::filesystem, and a rename through a header, are refused" 1 \
  "host/overlay/thumbnail.cpp: drop references std::filesystem::remove" \
  "host/overlay/thumbnail.cpp: keep references rename"

clean
put runtime/state/slot_numbering.cpp '#include <cstdio>' \
    'bool renumber(const char *a, const char *b) { return std::rename(a, b) == 0; }'
printf 'runtime/state/slot_numbering.cpp rename 1 renumbering moves a slot by its path\n' \
  >>"$work/scripts/save_path_moves_waiting.txt"
expect "a move the waiting list names with its count passes" 0
put runtime/state/slot_numbering.cpp '#include <cstdio>' \
    'bool renumber(const char *a, const char *b) { return std::rename(a, b) == 0; }' \
    'bool undo(const char *a, const char *b) { return std::rename(b, a) == 0; }'
expect "and a second one in the same file is refused" 1 \
  "runtime/state/slot_numbering.cpp: renumber, undo references rename 2 times, where scripts/save_path_moves_waiting.txt:2 lets 1"
put runtime/state/slot_numbering.cpp 'int renumber(void) { return 0; }'
expect "a line no object needs is refused" 1 \
  "scripts/save_path_moves_waiting.txt:2: runtime/state/slot_numbering.cpp rename is referenced no more; take its line out"

clean
put host/app/startup_session.cpp 'bool RtlLoadPlayerNamedState(const char *path);' 'struct DesktopStartup { const char *path; bool refused; };' \
    'static void load_resume_state(DesktopStartup *s) { if (!RtlLoadPlayerNamedState(s->path)) s->refused = true; }' \
    'int startup_load_resume_state(DesktopStartup *s) { if (s->path) load_resume_state(s); return 0; }' \
    'bool startup_peek_state(const char *path) { return RtlLoadPlayerNamedState(path); }'
expect "a second call of the load of any path in its caller is refused" 1 \
  "host/app/startup_session.cpp: startup_peek_state calls RtlLoadPlayerNamedState, which only host/app/startup_session.cpp calls (from its one function)" \
  "RtlLoadPlayerNamedState is called 2 times, not 1"

clean
put host/app/startup_session.cpp 'bool RtlLoadPlayerNamedState(const char *path);' 'struct DesktopStartup { const char *path; bool refused; };' \
    'bool HostLoadAnyState(const char *path) { return RtlLoadPlayerNamedState(path); }' \
    'static void load_resume_state(DesktopStartup *s) { if (!HostLoadAnyState(s->path)) s->refused = true; }' \
    'int startup_load_resume_state(DesktopStartup *s) { if (s->path) load_resume_state(s); return 0; }'
expect "a function of its caller that hands it on is refused" 1 \
  "host/app/startup_session.cpp: HostLoadAnyState calls RtlLoadPlayerNamedState"

clean
put host/app/peek.cpp 'bool RtlLoadPlayerNamedState(const char *path);' \
    'bool peek(void) { return RtlLoadPlayerNamedState("saves/save.srm"); }'
put runtime/state/rollback.cpp 'const char *rtl_player_named_state_name(const char *path);' \
    'const char *rollback_name(void) { return rtl_player_named_state_name("saves/save1.sav"); }'
expect "a call from another file is refused" 1 \
  "host/app/peek.cpp: peek calls RtlLoadPlayerNamedState, which only host/app/startup_session.cpp calls" \
  "runtime/state/rollback.cpp: rollback_name calls rtl_player_named_state_name, which only runtime/state/snapshot.cpp calls"

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
