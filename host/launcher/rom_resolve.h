// ROM resolution: the explicit path, else the one remembered in rom.cfg,
// else the open-file dialog, each checked by a validator until one is
// accepted or the user cancels. The caller remembers the accepted path in
// rom.cfg (halvex_rom_cache_write) once the ROM has loaded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/rom_identity.h"
#include "platform/paths.h"

// The identity request; every field is optional.
struct RomIdentity {
  const char *expected_sha256;  // 64 hexadecimal characters or null
  const RomRevision *rows;
  int32_t row_count;
  const char *title;  // null or empty: "This game"
  const char *hint;
};

// A loaded ROM file: the owned buffer and the ROM bytes inside it (a
// 512-byte copier header skipped).
struct RomImage {
  uint8_t *buffer;
  const uint8_t *rom;
  size_t size;
};

typedef int (*RomValidator)(const char *path, int is_explicit, const void *check);

// Each resolver returns 1 with the accepted absolute path in out, or 0 with
// out empty. Only the vector's entries after the first are looked at.
int halvex_launcher_resolve_rom_identity(int argc, char **argv, char *out, size_t size, const RomIdentity *request);
int halvex_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc32);
int halvex_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected);
int halvex_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                             const uint8_t (*table)[32], int count);
int resolve_rom_common(int argc, char **argv, char *out, size_t size, RomValidator validator, const void *check);

// A box about a ROM: its words and the ROM's path, which may be as long as
// the system allows.
enum { kRomBoxMessageSize = 1800 + kPlatformPathCapacity };

// What an identity resolution accepted, for a caller (start-up) that keeps
// the file's bytes and holds back the box that comes with it.
struct RomAccepted {
  char path[kPlatformPathCapacity];  // the accepted absolute path
  // The file's bytes (copier header included) as the check's one read of it
  // gave them, so that what was judged is what is played; the caller's to
  // free.
  uint8_t *bytes;
  size_t size;
  // No plausible cartridge header (the "Maybe not a SNES ROM" warning): such
  // a file is not remembered in rom.cfg and keeps its saves in a folder of
  // its own.
  bool no_header;
  // The box that comes with an accepted ROM (a dump played unverified, a file
  // that may not be a SNES ROM), held until the caller shows it: start-up
  // shows it once it holds the saves folder, so that a copy that does not
  // start shows no ROM box.
  bool box_held;
  char box_title[64];
  char box_message[kRomBoxMessageSize];
};
// The identity resolution for such a caller: 1 with the record filled, or 0
// with it empty (nothing to free).
int halvex_launcher_resolve_rom_accepted(int argc, char **argv, const RomIdentity *request, RomAccepted *accepted);
// Shows the held box, if any, once.
void halvex_launcher_show_accepted_box(RomAccepted *accepted);

// rom.cfg: beside the executable, or beside config.ini while the settings
// are kept away from an executable's folder that cannot be written
// (settings_folder.h); then, while that folder has none, the one beside the
// executable is read. Its first line is the path; what follows is not read.
int halvex_rom_cache_read(char *out, size_t size);
// Written through the settings files' one writer, under the folder's lock,
// and only over what this run found there as it began resolving (or where
// nothing is): a rom.cfg that changed since is kept as it is, and a line
// says so. One whose first line names the path already is left as it is;
// one whose first line names another keeps what follows that line; one
// that could not be read as a path (UTF-16, an empty first line, a FIFO...)
// is replaced whole. 1 when it was written.
int halvex_rom_cache_write(const char *path);
// The same; notice (when given) receives what the player is told on screen
// when the path could not be remembered for a reason of theirs to put right
// (a folder or a file that cannot be read at rom.cfg's name, a file that
// cannot be written), else "".
int halvex_rom_cache_remember(const char *path, char *notice, size_t notice_size);
// The open-file dialog (or the terminal prompt); 1 when a file was chosen.
int halvex_pick_rom_file(char *out, size_t size);
int halvex_rom_is_readable(const char *path);
// A file's size against the images the console loads (kMinRomImageSize to
// kMaxRomImageSize bytes, copier header included), from the file system
// alone; unknown for a path that is missing or no regular file.
enum RomSizeVerdict { kRomSizeOk, kRomSizeUnknown, kRomSizeTooSmall, kRomSizeTooLarge };
RomSizeVerdict halvex_rom_size_check(const char *path, uint64_t *size);
int rom_image_load(const char *path, RomImage *image);
void rom_image_free(RomImage *image);
int halvex_rom_verify_crc32(const char *path, uint32_t expected);
int halvex_rom_verify_sha256(const char *path, const uint8_t *expected);
int halvex_rom_match_sha256(const char *path, const uint8_t (*table)[32], int count);

// The dialogs the launcher opens, replaceable for tests (set once; null
// restores the platform's own).
struct LauncherDialogs {
  int (*pick_file)(char *out, size_t size);
  void (*message_box)(const char *title, const char *message);
};
void halvex_launcher_set_dialogs(const LauncherDialogs *dialogs);
