#!/usr/bin/env bash
# The file openers' check over the tree (it must pass), and over small
# planted trees. Each case of the first table plants one source and says
# whether the check refuses it, naming the file and the line the opener's
# name stands on: every way of opening a file, in a file of the saves or of
# any other product folder, whatever its extension, written over lines or
# with a comment before its "(", must be refused; a read through the door,
# and an opener named only in a comment or a literal, must pass. Each case
# of the second table changes a tree that passes (one door read in
# runtime/state/) and gives the line the check must fail with: a tree it
# reads nothing of, a product folder gone, an allowlist that names a file
# gone, one that opens nothing, a file of the saves, a line without its
# function, opener or reason, or one named twice; a new opener in a file
# the allowlist names for another opener or another function; a save of any
# path named outside its one caller; the path forms of the publish or the
# openers of input files brought into a file of the saves or a header.
set -u
check=$1
bash "$check" >/dev/null || { echo "the real tree has an opener outside the door and the allowlist:"; bash "$check"; exit 1; }
planted=$(mktemp -d)
trap 'rm -rf "$planted"' EXIT
folders=(platform base coprocessors console runtime/state mods video/gl host/app host/config host/overlay game scripts)
empty_tree() {
  rm -rf "${planted:?}"/*
  mkdir -p "${folders[@]/#/$planted/}"
  : > "$planted/scripts/file_openers.txt"
}
# plant FILE CODE: a source whose third line holds CODE (printf's %b
# escapes: \n for a new line, \\ for a backslash).
plant() {
  case $1 in */*) mkdir -p "$planted/${1%/*}" ;; esac
  printf '#include <cstdio>\nvoid f() {\n  %b\n}\n' "$2" > "$planted/$1"
}

failed=0
# outcome, file, code (tab-separated)
while IFS=$'\t' read -r outcome where code; do
  [ -n "$outcome" ] || continue
  empty_tree
  plant "$where" "$code"
  out=$(bash "$check" "$planted")
  status=$?
  case $outcome in
    refused)
      if [ $status -eq 0 ]; then
        echo "not refused in $where: $code"; failed=1
      elif [[ $out != "These read a file by a way of their own;"*$'\n'"$where:3: "* ]]; then
        echo "the refusal of $where does not name its file and line 3: $code"; echo "$out"; failed=1
      fi ;;
    passes)
      [ $status -eq 0 ] || { echo "refused in $where: $code"; echo "$out"; failed=1; } ;;
  esac
done <<'CASES'
refused	runtime/state/x.cpp	FILE *f = platform_open_input("saves/save.srm", "rb");
refused	runtime/state/x.cpp	PlatformInputStatus s = platform_input_status("saves/save.srm");
refused	runtime/state/x.cpp	size_t n; uint8_t *b = ReadWholeFile("saves/rom.sha256", &n);
refused	host/overlay/x.cpp	FILE *f = std::fopen("saves/save.srm", "rb");
refused	host/overlay/x.cpp	FILE *f = platform_open_report("saves/save1.png", "wb");
refused	host/app/x.cpp	std::ifstream in("saves/saveauto.sav");
refused	host/app/x.cpp	std::ofstream out("saves/saveauto.sav");
refused	host/app/x.cpp	std::basic_filebuf<char> buffer; buffer.open("saves/save.srm", std::ios::in);
refused	host/session_end.cpp	int fd = ::open("saves/save1.sav", O_RDONLY);
refused	runtime/state/x.cpp	int fd = openat(AT_FDCWD, "saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	int fd = open64("saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	int fd = creat("saves/save.srm", 0644);
refused	runtime/state/x.cpp	FILE *f = fopen64("saves/save.srm", "rb");
refused	runtime/state/x.cpp	FILE *f = std::freopen("saves/save.srm", "rb", stdin);
refused	runtime/state/x.cpp	std::filesystem::copy_file("saves/save.srm", "/tmp/save.srm");
refused	runtime/state/x.cpp	std::filesystem::copy("saves/save.srm", "/tmp/save.srm");
refused	runtime/state/x.cpp	namespace fs = std::filesystem; fs::copy("saves", "backup");
refused	runtime/state/x.cpp	using namespace std::filesystem; copy("saves/save.srm", "backup.srm");
refused	runtime/state/x.cpp	long fd = syscall(SYS_open, "saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	long fd = syscall(SYS_openat, AT_FDCWD, "saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	long fd = syscall(__NR_openat2, AT_FDCWD, "saves/save.srm", &how, sizeof how);
refused	runtime/state/x.cpp	long fd = syscall(2, "saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	FILE *f = popen("cat saves/save.srm", "r");
refused	runtime/state/x.cpp	int rc = system("cp saves/save.srm /tmp");
refused	runtime/state/x.cpp	char name[] = "saves/saveXXXXXX"; int fd = mkstemp(name);
refused	runtime/state/x.cpp	FILE *f = tmpfile();
refused	runtime/state/x.cpp	void *h = dlopen("saves/save.srm", RTLD_NOW);
refused	runtime/state/x.cpp	FILE *f = std::fopen\n      ("saves/save.srm", "rb");
refused	runtime/state/x.cpp	int fd = open(\n      "saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	int fd = open /* the save */ ("saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	int fd = open // the save\n      ("saves/save.srm", O_RDONLY);
refused	runtime/state/x.cpp	FILE *f = fo\\\npen("saves/save.srm", "rb");
refused	runtime/state/x.cpp	int n = 1'000; FILE *f = fopen("saves/save.srm", "rb");
refused	runtime/state/x.cpp	char q = '"'; FILE *f = fopen("saves/save.srm", "rb");
refused	runtime/state/x.cpp	const char *s = R"(a "quoted" word)"; FILE *f = fopen(s, "rb");
refused	runtime/state/x.cc	FILE *f = std::fopen("saves/save.srm", "rb");
refused	host/app/x.inc	FILE *f = std::fopen("saves/save.srm", "rb");
refused	host/overlay/x.hpp	std::ifstream in("saves/save1.sav");
refused	runtime/state/x.ipp	int fd = openat(AT_FDCWD, "saves/save.srm", O_RDONLY);
refused	video/gl/x.cpp	FILE *f = std::fopen("shaders/crt.glslp", "rb");
refused	mods/x.cpp	std::ifstream in("mods/manifest.toml");
refused	base/x.h	inline FILE *open_it(const char *path) { return std::fopen(path, "rb"); }
refused	game/x.c	FILE *f = fopen("dump.bin", "wb");
passes	runtime/state/x.cpp	FILE *f = platform_open_save(RtlSramName());
passes	runtime/state/x.cpp	SaveLook look = platform_look_at_save(RtlSlotName(1));
passes	host/overlay/x.cpp	// fopen("saves/save.srm") would wait on a FIFO; open(path) too
passes	host/overlay/x.cpp	/* std::ifstream in(path);\n     int fd = ::open(path, O_RDONLY); */
passes	host/app/x.cpp	const char *m = "cannot fopen(saves/save.srm) nor open (it)";
passes	host/app/x.cpp	const char *m = R"(fopen("saves/save.srm", "rb"))";
passes	runtime/state/x.cpp	std::copy(a, a + 4, b); menu.open = true; bool opened = is_open(menu);
passes	runtime/state/x.cpp	DIR *d = opendir("saves"); FILE *f = fdopen(pipe_fd, "r");
CASES

# message, then what is done to the planted tree (tab-separated)
while IFS=$'\t' read -r message change; do
  [ -n "$message" ] || continue
  empty_tree
  plant runtime/state/x.cpp 'FILE *f = platform_open_save(RtlSramName());'
  (cd "$planted" && eval "$change")
  out=$(bash "$check" "$planted")
  status=$?
  if [ $status -eq 0 ]; then
    echo "passed after: $change"; failed=1
  elif [[ $out != *"$message"* ]]; then
    echo "after: $change"; echo "the check did not say: $message"; echo "$out"; failed=1
  fi
done <<'TREES'
no source file was read	rm runtime/state/x.cpp
no source file was read	rm runtime/state/x.cpp; printf 'a\0b' > game/picture.png
the product folder video/ is missing	rm -r video
the product folder tools/ is missing	printf 'add_subdirectory(base)\nadd_subdirectory(tools)\n' > CMakeLists.txt
tools/x.cpp:3: FILE *f = fopen("x", "rb");	mkdir tools; printf 'add_subdirectory(tools)\n' > CMakeLists.txt; printf '#include <cstdio>\nvoid f() {\n  FILE *f = fopen("x", "rb");\n}\n' > tools/x.cpp
scripts/file_openers.txt is missing	rm scripts/file_openers.txt
scripts/file_openers.txt:1: video/gl/gone.cpp is not a file of a product folder	echo 'video/gl/gone.cpp f fopen reads a shader' > scripts/file_openers.txt
scripts/file_openers.txt:1: tests/x.cpp is not a file of a product folder	mkdir tests; printf 'FILE *f = fopen("x", "r");\n' > tests/x.cpp; echo 'tests/x.cpp - fopen reads a test file' > scripts/file_openers.txt
scripts/file_openers.txt:2: video/gl/x.cpp: f opens no file with fopen any more	printf 'int x;\n' > video/gl/x.cpp; printf '# why\nvideo/gl/x.cpp f fopen reads a shader\n' > scripts/file_openers.txt
scripts/file_openers.txt:1: video/gl/x.cpp: f opens no file with fopen any more	printf 'void f() {\n  // fopen(path)\n}\n' > video/gl/x.cpp; echo 'video/gl/x.cpp f fopen reads a shader' > scripts/file_openers.txt
scripts/file_openers.txt:1: video/gl/x.cpp: g opens no file with fopen any more	printf 'void f() {\n  FILE *f = fopen("x", "r");\n}\n' > video/gl/x.cpp; echo 'video/gl/x.cpp g fopen reads a shader' > scripts/file_openers.txt
scripts/file_openers.txt:1: runtime/state/y.cpp is a file of the saves	printf 'FILE *f = fopen("x", "r");\n' > runtime/state/y.cpp; echo 'runtime/state/y.cpp - fopen reads the ROM' > scripts/file_openers.txt
runtime/state/y.cpp:1: FILE *f = fopen("x", "r");	printf 'FILE *f = fopen("x", "r");\n' > runtime/state/y.cpp; echo 'runtime/state/y.cpp - fopen reads the ROM' > scripts/file_openers.txt
scripts/file_openers.txt:1: host/overlay/thumbnail.cpp is a file of the saves	printf 'FILE *f = fopen("x", "r");\n' > host/overlay/thumbnail.cpp; echo 'host/overlay/thumbnail.cpp - fopen reads a picture' > scripts/file_openers.txt
scripts/file_openers.txt:1: host/app/program_saves.cpp is a file of the saves	printf 'FILE *f = fopen("x", "r");\n' > host/app/program_saves.cpp; echo 'host/app/program_saves.cpp - fopen reads a file' > scripts/file_openers.txt
scripts/file_openers.txt:1: video/gl/x.cpp is named without its function, its opener or its reason	printf 'FILE *f = fopen("x", "r");\n' > video/gl/x.cpp; echo 'video/gl/x.cpp' > scripts/file_openers.txt
scripts/file_openers.txt:1: video/gl/x.cpp - fopen is named without its function, its opener or its reason	printf 'FILE *f = fopen("x", "r");\n' > video/gl/x.cpp; echo 'video/gl/x.cpp - fopen' > scripts/file_openers.txt
scripts/file_openers.txt:2: video/gl/x.cpp - fopen is named twice	printf 'FILE *f = fopen("x", "r");\n' > video/gl/x.cpp; printf 'video/gl/x.cpp - fopen reads a shader\nvideo/gl/x.cpp - fopen reads a picture\n' > scripts/file_openers.txt
host/config/config_read.cpp:7: FILE *s = std::fopen("saves/save.srm", "rb"); (-: fopen)	printf 'void f() {\n  size_t n;\n  char *t = (char *)ReadWholeFile("config.ini", &n);\n}\n' > host/config/config_read.cpp; echo 'host/config/config_read.cpp f ReadWholeFile reads config.ini' > scripts/file_openers.txt; printf '\n#include <cstdio>\nFILE *s = std::fopen("saves/save.srm", "rb");\n' >> host/config/config_read.cpp
host/config/config_read.cpp:4: FILE *s = std::fopen("saves/save.srm", "rb"); (f: fopen)	printf 'void f() {\n  size_t n;\n  char *t = (char *)ReadWholeFile("config.ini", &n);\n  FILE *s = std::fopen("saves/save.srm", "rb");\n}\n' > host/config/config_read.cpp; echo 'host/config/config_read.cpp f ReadWholeFile reads config.ini' > scripts/file_openers.txt
video/gl/x.cpp:6: FILE *s = fopen("saves/save.srm", "rb"); (g: fopen)	printf 'namespace {\nvoid f() { FILE *p = fopen("a.glslp", "rb"); }\n}  // namespace\nstruct Loader {\n  void g() {\n    FILE *s = fopen("saves/save.srm", "rb");\n  }\n};\n' > video/gl/x.cpp; echo 'video/gl/x.cpp f fopen reads a shader preset' > scripts/file_openers.txt
host/app/peek.cpp:3: RtlReadSaveFile(rtl_player_named_state_name("saves/save.srm"), &bytes);	printf 'void peek() {\n  std::vector<uint8_t> bytes;\n  RtlReadSaveFile(rtl_player_named_state_name("saves/save.srm"), &bytes);\n}\n' > host/app/peek.cpp
runtime/state/x.cpp:8: platform_publish_save(rtl_player_named_state_name("saves/save.srm"), data, n);	printf '// over the player'"'"'s link\n#include "runtime/state/save_names_internal.h"\nvoid f() {\n  platform_publish_save(rtl_player_named_state_name("saves/save.srm"), data, n);\n}\n' >> runtime/state/x.cpp
host/app/y.cpp:1: RtlLoadPlayerNamedState("saves/save1.sav");	printf 'RtlLoadPlayerNamedState("saves/save1.sav");\n' > host/app/y.cpp
host/overlay/x.cpp:2: platform_publish_file("saves/save1.sav", rule, data, n);	printf 'void f() {\n  platform_publish_file("saves/save1.sav", rule, data, n);\n}\n' > host/overlay/x.cpp
runtime/state/x.cpp:5: PublishPlace platform_read_file_link_place(const char *path, const PublishLinkRule &rule,	printf 'PublishPlace platform_read_file_link_place(const char *path, const PublishLinkRule &rule,\n                                           std::string *detail);\nPublishPlace g(const char *path, const PublishLinkRule &rule) {\n  // a declaration of its own\n  return platform_read_file_link_place(path, rule, nullptr);\n}\n' >> runtime/state/x.cpp
runtime/state/x.cpp:5: #include "platform/publish_paths.h"	printf '#include "platform/publish_paths.h"\n' >> runtime/state/x.cpp
host/app/save_warnings.cpp:1: #include "../../platform/input_file.h"	printf '#include "../../platform/input_file.h"\n' > host/app/save_warnings.cpp
video/gl/x.h:2: #include "platform/input_file.h"	printf '#pragma once\n#include "platform/input_file.h"\n' > video/gl/x.h
host/app/y.cpp:2: SaveName n = SaveNameMint::make(kSaveBattery, path);	printf '// a save of its own\nSaveName n = SaveNameMint::make(kSaveBattery, path);\n' > host/app/y.cpp
runtime/state/y.cpp:1: struct SaveNameMint { static SaveName make(int k, std::string p); };	printf 'struct SaveNameMint { static SaveName make(int k, std::string p); };\n' > runtime/state/y.cpp
mods/y.cpp:1: SaveName n = SaveNameTestMint::named(path, rule);	printf 'SaveName n = SaveNameTestMint::named(path, rule);\n' > mods/y.cpp
TREES

# The saves' own maker of names, and the header that lets it, name it; the
# names of a save of any path, in their one caller; the openers of input
# files and the path forms of the publish, in a source that is no file of
# the saves.
for caller in 'host/app/startup_session.cpp	bool ok = RtlLoadPlayerNamedState(path);' \
              'runtime/state/snapshot.cpp	return RtlLoadSnapshot(rtl_player_named_state_name(path));' \
              'video/gl/x.cpp	#include "platform/input_file.h"' \
              'host/config/x.cpp	#include "platform/publish_paths.h"\n  platform_publish_file("config.ini", rule, data, n);'; do
  empty_tree
  plant "${caller%%$'\t'*}" "${caller#*$'\t'}"
  bash "$check" "$planted" >/dev/null || { echo "refused: $caller"; bash "$check" "$planted"; failed=1; }
done

empty_tree
plant runtime/state/save_names.cpp 'SaveName n = SaveNameMint::make(kSaveBattery, "saves/save.srm");'
printf 'class SaveName { friend struct SaveNameMint; friend struct SaveNameTestMint; };\n' > "$planted/platform/save_name.h"
bash "$check" "$planted" >/dev/null || { echo "the saves' own maker of names was refused"; bash "$check" "$planted"; failed=1; }

# A file named in the allowlist with its reason opens what it opens; one
# reached through a link is read as the file it is.
empty_tree
plant video/gl/x.cpp 'FILE *f = std::fopen("shaders/crt.glslp", "rb");'
echo 'video/gl/x.cpp   f   fopen   reads a shader preset' > "$planted/scripts/file_openers.txt"
bash "$check" "$planted" >/dev/null || { echo "an allowlisted opener was refused"; bash "$check" "$planted"; failed=1; }
plant elsewhere.cpp 'FILE *f = std::fopen("saves/save.srm", "rb");'
ln -s ../../elsewhere.cpp "$planted/runtime/state/linked.cpp"
out=$(bash "$check" "$planted")
[ $? -ne 0 ] && [[ $out == *$'\n'"runtime/state/linked.cpp:3: "* ]] ||
  { echo "an opener in a linked source was not refused: $out"; failed=1; }

[ "$failed" -eq 0 ] || exit 1
echo "ok"
