#!/usr/bin/env bash
# Fails when a file of the saves, the settings or the savestate browser
# writes a file by a way of its own instead of the one publish
# (platform/publish.h), whose rule on a link at the name every writer keeps
# as its default: a link from a save pack never makes the program create or
# replace a file that is not its own. Refused: fopen for writing or
# appending, an output stream, and open or creat with a flag that creates or
# writes. (A rename moves a name, never what a link leads to, and is kept.)
# The file openers' check (scripts/check_save_readers.sh) refuses every
# opener in a file of the saves; this one also holds the files of the
# settings and the launcher, which read their own files by a way of their
# own, to writing only through the publish.
# Each refusal is one line: file:line: the code.
# Usage: scripts/check_save_writers.sh [source root]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
folders=(runtime/state host/app host/config host/overlay host/launcher)
pattern='fopen *\([^;]*"[wa]|ofstream|O_CREAT|O_WRONLY|O_RDWR|O_TRUNC|\bcreat *\('
found=$(grep -H -n -E "$pattern" $(find "${folders[@]}" -name '*.cpp' -o -name '*.h' | sort) 2>/dev/null)
if [ -n "$found" ]; then
  echo "These write a file by a way of their own; write it through platform_publish_file (platform/publish.h):"
  echo "$found"
  exit 1
fi
echo "save writers: every write goes through the one publish"
