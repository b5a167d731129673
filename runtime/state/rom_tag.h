// Which ROM a save belongs to: the identity every saves folder and state
// file is judged by. The program runs any ROM it can load, and a battery
// save or a savestate of one ROM is garbage to another, so:
// - the console remembers the SHA-256 of the ROM it was built from, and
//   whether the program module recognises it as the game's own;
// - a savestate file carries the digest in a tag after the snapshot, and a
//   state made by another ROM is refused before anything is loaded (an
//   untagged file, from an older build, loads as before).
// The bottom of the saves' files: it uses none of them, and the saves
// folder's owner (save_owner.h), the slot renumbering and the snapshot
// files all take the identity from here.
#pragma once
#include <cstddef>
#include <cstdint>

#include <cstdio>

#include "runtime/frame/snapshot_layout.h"
class SaveName;

enum {
  kRomDigestSize = 32,
  kRomDigestHexSize = 65,
  // Tag after a savestate file's snapshot: the 8 bytes R, O, M, S, H, A, 2,
  // 5, the 32-byte digest and the CRC-32 of those 40 bytes (little-endian).
  kRomTagSize = 44,
  // The autosave's record of the battery save it goes with, between its
  // snapshot and the tag (autosave_record.h).
  kAutosaveRecordSize = 80,
};
// A state file is a snapshot, then (the autosave's) the record of its
// battery save, then the ROM's tag: the largest file any reader of a save
// or a state takes whole. Its layout's sizes stand here, at the bottom of
// the saves' files, so that every reader bounds it alike.
inline constexpr size_t kStateFileMaxSize = (size_t)kSnapshotMaxSize + kAutosaveRecordSize + kRomTagSize;

// The digest of a ROM image: SHA-256 of its bytes without a copier header
// (a size of 512 past a multiple of 1 KiB, the launcher's rule), so that a
// headered and a headerless copy of one dump share their saves.
void rtl_rom_digest_of(const uint8_t *image, size_t size, uint8_t out[kRomDigestSize]);
// Set by console construction from the image it loaded; null forgets it.
void rtl_rom_digest_set(const uint8_t *digest);
// False when the console was built without a ROM.
bool rtl_rom_digest(uint8_t out[kRomDigestSize]);
// The digest as 64 hexadecimal digits (empty text without one): the name of
// this ROM's own saves folder and the text of a folder's marker.
void rtl_rom_digest_hex(char out[kRomDigestHexSize]);
// Whether the loaded ROM is the game's own: the program module recognises
// it. Set by console construction.
void rtl_rom_recognised_set(bool recognised);
bool rtl_rom_recognised(void);

// Fills tag for the current ROM; false (nothing to append) without a digest.
bool rtl_rom_tag_make(uint8_t tag[kRomTagSize]);
// kRomTagOthersFile: another user's state in a folder others can write in,
// which the door refuses unread (rtl_rom_tag_of_file): neither an older build's
// untagged state of the player's nor one of theirs of any ROM.
enum RomTagVerdict { kRomTagNone, kRomTagThisRom, kRomTagOtherRom, kRomTagOthersFile };
// Looks for a tag at the end of a savestate file's bytes. With one,
// *snapshot_length is the length before it; without one, the whole length.
// A tag of another ROM is kRomTagOtherRom also when this console knows no
// digest, since nothing says the state fits it.
RomTagVerdict rtl_rom_tag_check(const uint8_t *bytes, size_t length, size_t *snapshot_length);
// The same for a save's file, read through the door by its name's rule,
// reading only its end; kRomTagNone when it is no regular file or cannot be
// read, kRomTagOthersFile for another user's state that the rule refuses.
RomTagVerdict rtl_rom_tag_of_file(const SaveName &name);
// The same for a state file open already (what the door hands a rule to
// judge), read from its end.
RomTagVerdict rtl_rom_tag_of_open_file(FILE *file);
