#include "runtime/state/save_owner.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/input_file.h"
#include "platform/publish.h"
#include "base/digest/digest.h"
#include "runtime/state/save_files.h"
#include "base/le_bytes.h"

namespace {

uint8_t s_digest[kRomDigestSize];
bool s_have_digest;

const char kMarkerName[] = "rom.sha256";
const uint8_t kTagMagic[8] = {'R', 'O', 'M', 'S', 'H', 'A', '2', '5'};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum MarkerState { kMarkerMissing, kMarkerThisRom, kMarkerOther };

// A marker is 64 hexadecimal digits, then at most blanks and line ends.
// Anything else, or a marker that exists but cannot be read, names some
// other owner: a folder is adopted only when it plainly has none.
MarkerState read_marker(const std::string &root) {
  const std::string path = root + "/" + kMarkerName;
  PlatformInputStatus status;
  FILE *f = platform_open_input(path.c_str(), "rb", &status);
  if (!f) return status == kInputMissing ? kMarkerMissing : kMarkerOther;
  char text[128];
  const size_t n = std::fread(text, 1, sizeof text, f);
  std::fclose(f);
  if (n < 2 * kRomDigestSize) return kMarkerOther;
  for (size_t i = 2 * kRomDigestSize; i < n; i++)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return kMarkerOther;
  for (int i = 0; i < kRomDigestSize; i++) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0 || (uint8_t)(hi << 4 | lo) != s_digest[i]) return kMarkerOther;
  }
  return kMarkerThisRom;
}

bool write_marker(const std::string &root) {
  char hex[kRomDigestHexSize];
  digest_hex(s_digest, kRomDigestSize, hex);
  const std::string text = std::string(hex) + "\n";
  return platform_publish_file((root + "/" + kMarkerName).c_str(), text.data(), text.size()) == kPublished;
}

}  // namespace

void rtl_rom_digest_of(const uint8_t *image, size_t size, uint8_t out[kRomDigestSize]) {
  const size_t skip = size % 1024 == 512 ? 512 : 0;
  sha256_compute(image + skip, size - skip, out);
}

void rtl_rom_digest_set(const uint8_t *digest) {
  s_have_digest = digest != nullptr;
  if (digest) std::memcpy(s_digest, digest, kRomDigestSize);
  else std::memset(s_digest, 0, kRomDigestSize);
}

bool rtl_rom_digest(uint8_t out[kRomDigestSize]) {
  if (s_have_digest && out) std::memcpy(out, s_digest, kRomDigestSize);
  return s_have_digest;
}

void RtlClaimSaveRoot(void) {
  if (!s_have_digest) return;
  const std::string base = RtlSaveRoot();
  char hex[kRomDigestHexSize];
  digest_hex(s_digest, kRomDigestSize, hex);
  switch (read_marker(base)) {
    case kMarkerThisRom:
      return;
    case kMarkerMissing:
      // A save root that cannot be written is reported by the writability
      // probe; adopting it is then left to the next run that can.
      if (RtlEnsureSaveDir() && write_marker(base))
        std::fprintf(stderr, "[saves] %s belongs to this ROM now (SHA-256 %s)\n", base.c_str(), hex);
      return;
    case kMarkerOther:
      break;
  }
  // A root too long for all 64 digits keeps as many as fit; 16 of them
  // still tell ROMs apart far beyond any collection of dumps.
  const size_t room = (size_t)kSaveRootMax > base.size() + 1 ? (size_t)kSaveRootMax - base.size() - 1 : 0;
  const size_t digits = room < 64 ? room : 64;
  if (digits < 16) {
    std::fprintf(stderr, "[saves] %s belongs to another ROM, and is too long a path for a folder beneath it\n",
                 base.c_str());
    return;
  }
  const std::string own = base + "/" + std::string(hex, digits);
  RtlSetSaveRoot(own.c_str());
  std::fprintf(stderr, "[saves] %s belongs to another ROM; this ROM (SHA-256 %s) saves in %s\n", base.c_str(), hex,
               own.c_str());
  if (read_marker(own) == kMarkerMissing && RtlEnsureSaveDir()) write_marker(own);
}

bool rtl_rom_tag_make(uint8_t tag[kRomTagSize]) {
  if (!s_have_digest) return false;
  std::memcpy(tag, kTagMagic, sizeof kTagMagic);
  std::memcpy(tag + 8, s_digest, kRomDigestSize);
  le_put32(tag + 40, crc32_compute(tag, 40));
  return true;
}

RomTagVerdict rtl_rom_tag_check(const uint8_t *bytes, size_t length, size_t *snapshot_length) {
  if (snapshot_length) *snapshot_length = length;
  if (!bytes || length < kRomTagSize) return kRomTagNone;
  const uint8_t *tag = bytes + length - kRomTagSize;
  if (std::memcmp(tag, kTagMagic, sizeof kTagMagic) != 0 || le_get32(tag + 40) != crc32_compute(tag, 40))
    return kRomTagNone;
  if (snapshot_length) *snapshot_length = length - kRomTagSize;
  return s_have_digest && std::memcmp(tag + 8, s_digest, kRomDigestSize) == 0 ? kRomTagThisRom : kRomTagOtherRom;
}
