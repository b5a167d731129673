#!/usr/bin/env bash
# Fails when a file of the saves or the savestate browser reads a file by a
# way of its own instead of the one door (platform_open_save in
# platform/publish.h, or RtlReadSaveFile over it), which judges a link at a
# save's name by the rule the save's write keeps and opens only what that
# rule lets through: a link from a save pack never makes the program read,
# copy or play a file that is not a save (a letter, a key), nor open a FIFO
# or a device. Refused: the plain input opener and its status look, fopen,
# input and file streams, the whole-file reader, and open. Each refusal is
# one line: file:line: the code.
# Usage: scripts/check_save_readers.sh [source root]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
folders=(runtime/state host/app host/overlay)
files=(host/session_end.cpp)
pattern='platform_open_input|platform_input_status|ReadWholeFile|\bfopen *\(|ifstream|\bfstream|(^|[^_[:alnum:]])(::)?open *\('
sources=$(find "${folders[@]}" -name '*.cpp' -o -name '*.h' 2>/dev/null; for f in "${files[@]}"; do [ -f "$f" ] && echo "$f"; done)
found=$(grep -H -n -E "$pattern" $(echo "$sources" | sort) 2>/dev/null | grep -v -E '^[^:]+:[0-9]+: *//')
if [ -n "$found" ]; then
  echo "These read a file by a way of their own; read a save through platform_open_save (platform/publish.h) or RtlReadSaveFile:"
  echo "$found"
  exit 1
fi
echo "save readers: every read goes through the one door"
