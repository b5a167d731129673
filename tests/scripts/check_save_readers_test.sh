#!/usr/bin/env bash
# The save readers' check over the tree (it must pass), and over small
# planted trees in which a saves file reads by a way of its own (the plain
# input opener, fopen, a stream, open): it must refuse each, with the file
# and line, and let a read through the one door pass.
set -u
check=$1
bash "$check" || { echo "the tree has a reader outside the one door"; exit 1; }
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
plant() {
  rm -rf "$planted"/*
  mkdir -p "$planted/runtime/state" "$planted/host/app" "$planted/host/overlay"
  printf '#include <cstdio>\nvoid f() {\n  %s\n}\n' "$2" > "$planted/$1"
}
for reader in 'FILE *f = platform_open_input("saves/save.srm", "rb");' \
              'FILE *f = std::fopen("saves/save.srm", "rb");' \
              'std::ifstream in("saves/saveauto.sav");' \
              'int fd = ::open("saves/save1.sav", O_RDONLY);' \
              'size_t n; uint8_t *b = ReadWholeFile("saves/rom.sha256", &n);'; do
  for where in runtime/state/x.cpp host/overlay/x.cpp; do
    plant "$where" "$reader"
    out=$(bash "$check" "$planted")
    [ $? -ne 0 ] || { echo "a planted read was not refused in $where: $reader"; exit 1; }
    echo "$out" | grep -q "$where:3:" || { echo "the refusal does not name the file and line: $out"; exit 1; }
  done
done
plant runtime/state/x.cpp 'FILE *f = platform_open_save("saves/save.srm", nullptr);'
bash "$check" "$planted" >/dev/null || { echo "a read through the door was refused"; exit 1; }
echo "ok"
