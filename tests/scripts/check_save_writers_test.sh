#!/usr/bin/env bash
# The save writers' check over the tree (it must pass), and over a small
# planted tree in which a saves file writes through fopen (it must refuse
# it, with the file and line).
set -u
check=$1
bash "$check" || { echo "the tree has a writer outside the one publish"; exit 1; }
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
mkdir -p "$planted/runtime/state" "$planted/host/app" "$planted/host/config" "$planted/host/overlay" \
  "$planted/host/launcher"
printf '#include <cstdio>\nvoid f() {\n  FILE *f = std::fopen("saves/save.srm", "wb");\n}\n' > "$planted/runtime/state/x.cpp"
out=$(bash "$check" "$planted")
[ $? -ne 0 ] || { echo "a planted fopen for writing was not refused"; exit 1; }
echo "$out" | grep -q 'runtime/state/x.cpp:3:' || { echo "the refusal does not name the file and line: $out"; exit 1; }
# A save written by a path with a rule the caller picks, in a file of the
# saves: refused; the same publish in the settings' files is theirs.
printf 'void f() {\n  platform_publish_file("saves/save1.sav", rule, data, n);\n}\n' > "$planted/runtime/state/x.cpp"
out=$(bash "$check" "$planted")
[ $? -ne 0 ] || { echo "a save published by its path was not refused"; exit 1; }
echo "$out" | grep -q 'runtime/state/x.cpp:2:' || { echo "the refusal does not name the file and line: $out"; exit 1; }
rm "$planted/runtime/state/x.cpp"
printf 'void f() {\n  platform_publish_file("config.ini", rule, data, n);\n}\n' > "$planted/host/config/x.cpp"
bash "$check" "$planted" >/dev/null || { echo "a settings file's publish was refused"; exit 1; }
echo "ok"
