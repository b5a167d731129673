#!/usr/bin/env bash
# Fails when a library includes a header of a library above it. The floors,
# bottom to top (a library may include its own floor and those below):
#   platform → base → coprocessors → console → runtime → mods | video → host → game
# mods and video share a floor but include neither each other.
# Usage: scripts/check_floors.sh [source root]   (default: the repository)
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

declare -A floor=([platform]=0 [base]=1 [coprocessors]=2 [console]=3 [runtime]=4
                  [mods]=5 [video]=5 [host]=6 [game]=7)
# Test programs stand on the floor of the library they test.
declare -A tests=([tests/platform]=platform [tests/base]=base
                  [tests/coprocessors]=coprocessors [tests/console]=console)

status=0
check_tree() {  # folder, the library whose floor it stands on
  local dir=$1 lib=$2 file line target
  while IFS=: read -r file line target; do
    [ -n "${floor[$target]+x}" ] || continue
    if [ "${floor[$target]}" -gt "${floor[$lib]}" ] ||
       { [ "${floor[$target]}" -eq "${floor[$lib]}" ] && [ "$target" != "$lib" ]; }; then
      echo "$file:$line: $lib includes $target/ (a floor above, or its neighbour)"
      status=1
    fi
  done < <(grep -rnoE --include='*.cpp' --include='*.h' --include='*.c' --include='*.inc' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][a-z_]+/' "$dir" |
           sed -E 's/^([^:]+):([0-9]+):.*["<]([a-z_]+)\/$/\1:\2:\3/')
}

for lib in "${!floor[@]}"; do
  [ -d "$lib" ] && check_tree "$lib" "$lib"
done
for dir in "${!tests[@]}"; do
  [ -d "$dir" ] && check_tree "$dir" "${tests[$dir]}"
done
[ $status -eq 0 ] && echo "floors: no include reaches up"
exit $status
