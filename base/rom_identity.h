// The ROM identity check, shared by the launcher and the mods' validation:
// whether a file is the expected dump, another known dump, an unknown dump,
// an archive or unreadable, with a message for the user (a full sentence
// when a game title is given, a short line otherwise).
#pragma once
#include <cstddef>
#include <cstdint>

// One known dump; any field may be null. Digests compare case-insensitively.
struct RomRevision {
  const char *name;
  const char *sha256;  // 64 hexadecimal characters
  const char *sha1;    // 40
  const char *crc32;   // 8
  const char *note;    // an extra sentence for the user
};

enum RomIdentityCode {
  kRomIdentity_Expected = 0,  // also: no expectation given
  kRomIdentity_KnownOther = 1,
  kRomIdentity_Unknown = 2,
  kRomIdentity_Archive = 3,
  kRomIdentity_Unreadable = 4,
};

struct RomIdentityResult {
  int32_t code;
  const char *archive_kind;  // "ZIP", "7-Zip", "RAR" or "gzip" with code 3
  int32_t matched_row;       // -1 for none
  char sha256[65];           // lower case
  char sha1[41];             // lower case
  char crc32[9];             // upper case
};

int snes_rom_identity_check_file(const char *path, const RomRevision *rows, int32_t row_count,
                                 const char *expected_sha256, const char *title, const char *hint,
                                 RomIdentityResult *result, char *message, size_t message_size);
// The same check of a file its caller has read once and keeps: bytes and
// length as the caller's whole read of path gave them, null when the file
// could not be read (path then only serves the reason in the message).
int snes_rom_identity_check_read(const char *path, const uint8_t *bytes, size_t length, const RomRevision *rows,
                                 int32_t row_count, const char *expected_sha256, const char *title, const char *hint,
                                 RomIdentityResult *result, char *message, size_t message_size);
int snes_rom_identity_check_image(const uint8_t *bytes, size_t size, const RomRevision *rows, int32_t row_count,
                                  const char *expected_sha256, const char *title, const char *hint,
                                  RomIdentityResult *result, char *message, size_t message_size);
int snes_rom_revision_matches(const RomRevision *row, const char *sha256, const char *sha1, const char *crc32);
int snes_rom_revision_find_sha256(const RomRevision *rows, int32_t count, const char *sha256);
int snes_rom_describe_header(const uint8_t *rom, size_t size, char *buffer, size_t buffer_size);

// A header's title counts as printable when at least 19 of its 21 bytes are
// text: ASCII 0x20-0x7E or the katakana of 0xA0-0xDF. Loading's judgement of
// a header and the identity check's description share this rule.
bool snes_rom_title_byte_printable(uint8_t byte);
bool snes_rom_title_printable(const uint8_t *title);
