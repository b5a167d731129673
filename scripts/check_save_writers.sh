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
# A file of the saves writes a save only by its name (platform/save_name.h),
# which carries its kind's rule: the publish of a path with a rule the
# caller picks (platform_publish_file, platform_publish_renamed,
# platform_publish_place, in platform/publish_paths.h, which the file
# openers' check keeps out of the files of the saves) is for the settings
# and the other files that are no saves, and is refused there.
# Each refusal is one line: file:line: the code.
# Usage: scripts/check_save_writers.sh [source root]
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
folders=(runtime/state host/app host/config host/overlay host/launcher)
pattern='fopen *\([^;]*"[wa]|ofstream|O_CREAT|O_WRONLY|O_RDWR|O_TRUNC|\bcreat *\('
found=$(grep -H -n -E "$pattern" $(find "${folders[@]}" -name '*.cpp' -o -name '*.h' | sort) 2>/dev/null)
if [ -n "$found" ]; then
  echo "These write a file by a way of their own; write it through platform_publish_save or, for a file that is no save, platform_publish_file (platform/publish.h):"
  echo "$found"
  exit 1
fi
saves=(runtime/state host/app host/overlay)
by_path='\bplatform_publish_(file|renamed|place) *\('
found=$({ find "${saves[@]}" -name '*.cpp' -o -name '*.h'; [ -f host/session_end.cpp ] && echo host/session_end.cpp; } |
        sort | xargs -r grep -H -n -E "$by_path" 2>/dev/null | grep -v -E '^[^:]+:[0-9]+: *//')
if [ -n "$found" ]; then
  echo "These write a save by a path with a rule of their own; write it by its name through platform_publish_save (platform/publish.h):"
  echo "$found"
  exit 1
fi
echo "save writers: every write goes through the one publish"
