// The ROM identity check and its messages.
#include "base/rom_identity.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text/text_util.h"
#include "base/digest/digest.h"
#include "platform/input_file.h"
#include "platform/paths.h"

namespace {
// Region names indexed by the header's byte at 0x19; best_header turns any byte of 18 or more into
// -1, so an index into this table stays within its 18 entries.
const char *const kRegions[18] = {"Japan",  "North America", "Europe",    "Sweden",      "Finland",
                                  "Denmark", "France",       "Netherlands", "Spain",      "Germany",
                                  "Italy",  "China",         "Indonesia", "South Korea", "International",
                                  "Canada", "Brazil",        "Australia"};

// Appends behind the NUL-terminated text already in buffer, so a message is built in pieces; once
// only the terminator's byte is left (used + 1 >= size) nothing more is written, and vsnprintf
// cuts a longer piece short while keeping the terminator.
void appendf(char *buffer, size_t size, const char *format, ...) {
  if (!buffer || size == 0) return;
  size_t used = std::strlen(buffer);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, size - used, format, args);
  va_end(args);
}

bool empty_text(const char *s) { return !s || !*s; }

// Why a file could not be read, in the launcher's words: the user mends a
// missing file, a permission and a FIFO in different ways. The open never
// waits (a FIFO is refused, not opened for a writer to come).
void unreadable_reason(const char *path, char *message, size_t size) {
  PlatformInputStatus status = kInputMissing;
  FILE *f = path ? platform_open_input(path, "rb", &status) : nullptr;
  // errno is taken right after the open, before fclose or formatting can change it; the branches
  // below read it to tell a folder from a FIFO and a long name from a permission. A null path
  // never opens and keeps kInputMissing, so it reads as moved or deleted.
  const int error = errno;
  if (f) {
    // It opens now: the read itself failed (a device error, a file cut
    // while read, or one too large to hold).
    std::fclose(f);
    appendf(message, size, "This file could not be read to its end.");
  } else if (status == kInputMissing) {
    appendf(message, size, "This file could not be read. It may have been moved or deleted.");
  } else if (status == kInputNotRegular) {
    appendf(message, size, "%s",
            error == EISDIR ? "This is a folder, not a ROM file."
                            : "This is not a regular file but a FIFO, a device or a socket, which cannot be read "
                              "as a ROM.");
  } else if (error == ENAMETOOLONG) {
    // Not a file that is gone: the system refuses the name itself.
    appendf(message, size,
            "This file could not be read: its path is too long (%zu characters; the system opens at most %d, "
            "and at most %d in one folder or file name).",
            std::strlen(path), (int)kPlatformPathCapacity - 1, (int)kPlatformNameLimit);
  } else if (error == EACCES || error == EPERM) {
    appendf(message, size, "This file could not be read: you do not have permission to read it.");
  } else {
    appendf(message, size, "This file could not be read (%s).", std::strerror(error));
  }
}

// Names the dump to select: the row holding the expected SHA-256 lends its name, else the generic
// phrase stands, giving "<name> (SHA-256 <expected>)", cut to 256 bytes.
void requirement(const RomRevision *rows, int32_t count, const char *expected, char out[256]) {
  int row = snes_rom_revision_find_sha256(rows, count, expected);
  const char *name = row >= 0 && !empty_text(rows[row].name) ? rows[row].name : "the original ROM";
  std::snprintf(out, 256, "%s (SHA-256 %s)", name, expected);
}

// title holds the 21 title bytes and a terminator, version the byte shown after "v1.", region an
// index into kRegions.
struct HeaderInfo {
  char title[22];
  unsigned version;
  int region;  // -1 unknown
  bool checksum_ok;
};

// Scores the four places a header may sit: 4 when checksum and complement XOR to 0xFFFF, 2 for a
// map byte fitting the candidate's layout, 2 for a printable title, 1 for bit 7 of byte 0x3D. A
// candidate needs the image to reach past its 64 bytes (0x7FC0 + 0x40 = 0x8000). Equal scores keep
// the earlier one. Without the checksum pair the most is 5, which is refused, so every accepted
// header has that pair.
bool best_header(const uint8_t *rom, size_t size, HeaderInfo *info) {
  static const struct {
    size_t offset, minimum;
    bool high;
  } kCandidates[] = {
      {0x7FC0, 0x8000, false}, {0xFFC0, 0x10000, true}, {0x40FFC0, 0x410000, true}, {0x407FC0, 0x408000, false}};
  int best_score = -1;
  const uint8_t *best = nullptr;
  for (const auto &c : kCandidates) {
    if (size < c.minimum) continue;
    const uint8_t *h = rom + c.offset;
    int score = 0;
    uint16_t complement = (uint16_t)(h[0x1C] | h[0x1D] << 8), checksum = (uint16_t)(h[0x1E] | h[0x1F] << 8);
    if ((checksum ^ complement) == 0xFFFF) score += 4;
    uint8_t map = h[0x15], low = map & 15;
    // The map byte needs its top three bits 001 and bit 4 clear, with a low nibble of 1 or 5 at a
    // high candidate and 0, 2 or 3 at a low one.
    bool map_fits = (map >> 5) == 1 && !(map & 0x10) &&
                    (c.high ? (low == 1 || low == 5) : (low == 0 || low == 2 || low == 3));
    if (map_fits) score += 2;
    if (snes_rom_title_printable(h)) score += 2;
    if (h[0x3D] & 0x80) score += 1;
    if (score > best_score) {
      best_score = score;
      best = h;
    }
  }
  if (!best || best_score <= 5) return false;
  for (int i = 0; i < 21; i++) {
    uint8_t b = best[i];
    // Non-ASCII bytes and double quotes become spaces, so the title sits safely inside the quoted
    // text of a message; trailing spaces are then cut.
    info->title[i] = (b < 0x20 || b > 0x7E || b == '"') ? ' ' : (char)b;
  }
  int n = 21;
  while (n > 0 && info->title[n - 1] == ' ') n--;
  info->title[n] = 0;
  info->version = best[0x1B];
  info->region = best[0x19] < 18 ? best[0x19] : -1;
  uint16_t complement = (uint16_t)(best[0x1C] | best[0x1D] << 8), checksum = (uint16_t)(best[0x1E] | best[0x1F] << 8);
  info->checksum_ok = false;
  if ((checksum ^ complement) == 0xFFFF) {
    // The checksum is the 16-bit sum over the largest power of two not above the size, plus any
    // remainder repeated to fill one more such block: a 3 MiB image sums its first 2 MiB, then its
    // last 1 MiB twice.
    size_t power = 1;
    while (power * 2 <= size) power *= 2;
    uint32_t sum = 0;
    for (size_t i = 0; i < power; i++) sum += rom[i];
    size_t rest = size - power;
    if (rest) {
      // The remainder is mirrored until it fills another block of that size.
      for (size_t i = 0; i < power; i++) sum += rom[power + i % rest];
    }
    info->checksum_ok = (uint16_t)sum == checksum;
  }
  return true;
}

// The one-line form, such as header "TITLE" v1.0, Japan, checksum mismatch; out is left empty when
// no header scores enough, so out_size must be at least 1.
bool short_header(const uint8_t *rom, size_t size, char *out, size_t out_size) {
  HeaderInfo info;
  out[0] = 0;
  if (!best_header(rom, size, &info)) return false;
  appendf(out, out_size, "header \"%s\" v1.%u", info.title, info.version);
  if (info.region >= 0) appendf(out, out_size, ", %s", kRegions[info.region]);
  if (!info.checksum_ok) appendf(out, out_size, ", checksum mismatch");
  return true;
}

// Goes by the leading signature bytes only, each checked when n holds that many.
const char *archive_kind(const uint8_t *b, size_t n) {
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && !std::memcmp(b, k7z, 6)) return "7-Zip";
  if (n >= 6 && !std::memcmp(b, "Rar!\x1A\x07", 6)) return "RAR";
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return "gzip";
  return nullptr;
}

// matched_row becomes -1 after the zeroing because 0 is a real row.
void clear(RomIdentityResult *result, char *message, size_t message_size) {
  if (result) {
    std::memset(result, 0, sizeof *result);
    result->matched_row = -1;
  }
  if (message && message_size) message[0] = 0;
}
}  // namespace

// Each digest the row names must equal the given one of its kind, case-insensitively; empty ones
// are not compared, and a row naming none never matches.
int snes_rom_revision_matches(const RomRevision *row, const char *sha256, const char *sha1, const char *crc) {
  if (!row) return 0;
  const char *mine[3] = {row->sha256, row->sha1, row->crc32};
  const char *theirs[3] = {sha256, sha1, crc};
  int named = 0;
  for (int i = 0; i < 3; i++) {
    if (empty_text(mine[i])) continue;
    named++;
    if (!theirs[i] || !StringEqualsNoCase(mine[i], theirs[i])) return 0;
  }
  return named > 0;
}

int snes_rom_revision_find_sha256(const RomRevision *rows, int32_t count, const char *sha256) {
  if (!rows || count <= 0 || !sha256) return -1;
  for (int32_t i = 0; i < count; i++)
    if (rows[i].sha256 && StringEqualsNoCase(rows[i].sha256, sha256)) return i;
  return -1;
}

// Returns 1 with the sentence in buffer, or 0 with buffer empty when there is no ROM or no header
// scores above 5.
int snes_rom_describe_header(const uint8_t *rom, size_t size, char *buffer, size_t buffer_size) {
  if (!buffer || buffer_size == 0) return 0;
  buffer[0] = 0;
  HeaderInfo info;
  if (!rom || !best_header(rom, size, &info)) return 0;
  appendf(buffer, buffer_size, "Its header reads \"%s\" v1.%u", info.title, info.version);
  if (info.region >= 0) appendf(buffer, buffer_size, " (%s)", kRegions[info.region]);
  appendf(buffer, buffer_size, "%s",
          info.checksum_ok ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  return 1;
}

int snes_rom_identity_check_image(const uint8_t *bytes, size_t size, const RomRevision *rows, int32_t row_count,
                                  const char *expected, const char *title, const char *hint,
                                  RomIdentityResult *result, char *message, size_t message_size) {
  // A local result stands in for a null one, so the digests and matched row still decide the code.
  RomIdentityResult local;
  if (!result) result = &local;
  clear(result, message, message_size);
  bool titled = !empty_text(title);
  if (!bytes || size == 0) {
    result->code = kRomIdentity_Unreadable;
    appendf(message, message_size, "%s", titled ? "This file is empty." : "Cannot read this file (it is empty).");
    return result->code;
  }
  const uint8_t *rom = bytes;
  size_t rom_size = size;
  // A size 512 past a whole number of KiB carries a 512-byte copier header, which digests and
  // header reading leave out: 1,049,088 is 1 MiB plus 512. archive_kind still reads the bytes as
  // given.
  if (size % 1024 == 512) {
    rom += 512;
    rom_size -= 512;
  }
  uint8_t digest[32];
  sha256_compute(rom, rom_size, digest);
  digest_hex(digest, 32, result->sha256);
  snes_sha1_compute(rom, rom_size, digest);
  digest_hex(digest, 20, result->sha1);
  std::snprintf(result->crc32, sizeof result->crc32, "%08X", crc32_compute(rom, rom_size));
  bool expecting = !empty_text(expected);
  // The first matching row is kept; with an expectation the search goes on for a matching row
  // whose SHA-256 is the expected one, which takes its place. Without one the first match ends it.
  if (rows && row_count > 0) {
    for (int32_t i = 0; i < row_count; i++) {
      if (!snes_rom_revision_matches(&rows[i], result->sha256, result->sha1, result->crc32)) continue;
      if (result->matched_row < 0) result->matched_row = i;
      if (!expecting) break;
      if (rows[i].sha256 && StringEqualsNoCase(rows[i].sha256, expected)) {
        result->matched_row = i;
        break;
      }
    }
  }
  // Without an expectation every file passes, its digests and matched row still filled; a SHA-256
  // equal to the expected one passes with no message.
  if (!expecting) return result->code = kRomIdentity_Expected;
  if (StringEqualsNoCase(result->sha256, expected)) return result->code = kRomIdentity_Expected;
  // An archive is reported only when no known dump matched.
  if (result->matched_row < 0) {
    if (const char *kind = archive_kind(bytes, size)) {
      result->code = kRomIdentity_Archive;
      result->archive_kind = kind;
      if (titled)
        appendf(message, message_size,
                "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that was "
                "inside.",
                kind);
      else
        appendf(message, message_size, "This is a %s archive: extract the ROM from it first.", kind);
      return result->code;
    }
  }
  // With nowhere to write, the code is settled here and no text is composed.
  if (!message || message_size == 0)
    return result->code = result->matched_row >= 0 ? kRomIdentity_KnownOther : kRomIdentity_Unknown;
  char need[256];
  requirement(rows, row_count, expected, need);
  const char *game = titled ? title : "This game";
  if (result->matched_row >= 0) {
    result->code = kRomIdentity_KnownOther;
    const RomRevision &row = rows[result->matched_row];
    if (!titled) {
      appendf(message, message_size, "Wrong ROM: this is %s. Select %s.",
              empty_text(row.name) ? "a different ROM" : row.name, need);
    } else {
      appendf(message, message_size, "This is %s. %s needs %s.", empty_text(row.name) ? "a different ROM" : row.name,
              game, need);
      if (!empty_text(row.note)) appendf(message, message_size, " %s", row.note);
    }
  } else {
    result->code = kRomIdentity_Unknown;
    // The titled form puts the header's own description before the digest.
    if (titled) {
      char sentence[256];
      if (snes_rom_describe_header(rom, rom_size, sentence, sizeof sentence))
        appendf(message, message_size, "%s ", sentence);
      appendf(message, message_size,
              "This file does not match any known dump (its SHA-256 is %s). It may be another revision or region, "
              "a hack, a translation or a bad dump. %s needs %s.",
              result->sha256, game, need);
    } else {
      char brief[128];
      appendf(message, message_size, "Not a known dump");
      if (short_header(rom, rom_size, brief, sizeof brief)) appendf(message, message_size, " (%s)", brief);
      appendf(message, message_size, ". Select %s.", need);
    }
  }
  if (titled && !empty_text(hint)) appendf(message, message_size, " %s", hint);
  return result->code;
}

int snes_rom_identity_check_read(const char *path, const uint8_t *bytes, size_t length, const RomRevision *rows,
                                 int32_t row_count, const char *expected, const char *title, const char *hint,
                                 RomIdentityResult *result, char *message, size_t message_size) {
  // An empty expectation settles the check before bytes or path are looked at.
  if (empty_text(expected)) {
    clear(result, message, message_size);
    return kRomIdentity_Expected;
  }
  // A failed read is reported without hashing; only the titled message reopens path to tell why.
  if (!bytes) {
    clear(result, message, message_size);
    if (result) result->code = kRomIdentity_Unreadable;
    if (empty_text(title)) appendf(message, message_size, "Cannot read this file.");
    else unreadable_reason(path, message, message_size);
    return kRomIdentity_Unreadable;
  }
  // Bytes of length 0 go on as null, so the image check reports an empty file rather than a failed
  // read.
  return snes_rom_identity_check_image(length ? bytes : nullptr, length, rows, row_count, expected, title, hint, result,
                                       message, message_size);
}

int snes_rom_identity_check_file(const char *path, const RomRevision *rows, int32_t row_count, const char *expected,
                                 const char *title, const char *hint, RomIdentityResult *result, char *message,
                                 size_t message_size) {
  // With nothing expected the file is not read at all.
  size_t length = 0;
  uint8_t *bytes = path && !empty_text(expected) ? ReadWholeFile(path, &length) : nullptr;
  int code = snes_rom_identity_check_read(path, bytes, length, rows, row_count, expected, title, hint, result, message,
                                          message_size);
  std::free(bytes);
  return code;
}

bool snes_rom_title_byte_printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF); }

bool snes_rom_title_printable(const uint8_t *title) {
  int printable = 0;
  for (int i = 0; i < 21; i++) printable += snes_rom_title_byte_printable(title[i]);
  return printable >= 19;
}
