/*
 * Keeps the loaded ROM's SHA-256 and its recognised flag in file-local state, set by console
 * construction and read by the rest. From that digest it builds a 44-byte tag (magic, digest,
 * CRC-32 of those 40 bytes) to append after a savestate's snapshot. It judges a state by the tag
 * at the end of its bytes or of an open file. A missing or damaged tag counts as untagged.
 */
#include "runtime/state/rom_tag.h"

#include <cstdio>
#include <cstring>

#include "base/digest/digest.h"
#include "base/le_bytes.h"
#include "platform/publish.h"

namespace {

uint8_t s_digest[kRomDigestSize];
bool s_have_digest;
bool s_recognised;

const uint8_t kTagMagic[8] = {'R', 'O', 'M', 'S', 'H', 'A', '2', '5'};

}  // namespace

void rtl_rom_digest_of(const uint8_t *image, size_t size, uint8_t out[kRomDigestSize]) {
  // A size of 1049088 (1 MiB plus 512) leaves 512 past a multiple of 1024, so the first 512 bytes
  // are skipped; a size of exactly 1048576 skips none.
  const size_t skip = size % 1024 == 512 ? 512 : 0;
  sha256_compute(image + skip, size - skip, out);
}

void rtl_rom_digest_set(const uint8_t *digest) {
  // A null digest also zeroes the stored bytes.
  s_have_digest = digest != nullptr;
  if (digest) std::memcpy(s_digest, digest, kRomDigestSize);
  else std::memset(s_digest, 0, kRomDigestSize);
}

bool rtl_rom_digest(uint8_t out[kRomDigestSize]) {
  // Without a digest, out is left untouched.
  if (s_have_digest && out) std::memcpy(out, s_digest, kRomDigestSize);
  return s_have_digest;
}

void rtl_rom_digest_hex(char out[kRomDigestHexSize]) {
  if (s_have_digest) digest_hex(s_digest, kRomDigestSize, out);
  else out[0] = 0;
}

void rtl_rom_recognised_set(bool recognised) { s_recognised = recognised; }

bool rtl_rom_recognised(void) { return s_recognised; }

bool rtl_rom_tag_make(uint8_t tag[kRomTagSize]) {
  if (!s_have_digest) return false;
  std::memcpy(tag, kTagMagic, sizeof kTagMagic);
  std::memcpy(tag + 8, s_digest, kRomDigestSize);
  // The CRC covers the magic and the digest, and is stored little-endian in the last 4 bytes.
  le_put32(tag + 40, crc32_compute(tag, 40));
  return true;
}

RomTagVerdict rtl_rom_tag_check(const uint8_t *bytes, size_t length, size_t *snapshot_length) {
  // Set to the whole length first, so every kRomTagNone return leaves it there.
  if (snapshot_length) *snapshot_length = length;
  if (!bytes || length < kRomTagSize) return kRomTagNone;
  const uint8_t *tag = bytes + length - kRomTagSize;
  // Both the magic and the CRC must match; anything else counts as no tag.
  if (std::memcmp(tag, kTagMagic, sizeof kTagMagic) != 0 || le_get32(tag + 40) != crc32_compute(tag, 40))
    return kRomTagNone;
  if (snapshot_length) *snapshot_length = length - kRomTagSize;
  return s_have_digest && std::memcmp(tag + 8, s_digest, kRomDigestSize) == 0 ? kRomTagThisRom : kRomTagOtherRom;
}

RomTagVerdict rtl_rom_tag_of_open_file(FILE *f) {
  uint8_t tag[kRomTagSize];
  // A failed seek or a short read, as on a file shorter than the tag, gives kRomTagNone.
  const bool read =
      f && std::fseek(f, -(long)kRomTagSize, SEEK_END) == 0 && std::fread(tag, 1, sizeof tag, f) == sizeof tag;
  return read ? rtl_rom_tag_check(tag, sizeof tag, nullptr) : kRomTagNone;
}

RomTagVerdict rtl_rom_tag_of_file(const SaveName &name) {
  SaveLook look;
  FILE *f = platform_open_save(name, &look);
  // Only a refusal because the file is another user's gives kRomTagOthersFile; any other failure
  // to open is kRomTagNone.
  if (!f && look.status == kInputRefused && look.place == kPlaceNotOurs) return kRomTagOthersFile;
  if (!f) return kRomTagNone;
  const RomTagVerdict verdict = rtl_rom_tag_of_open_file(f);
  std::fclose(f);
  return verdict;
}
