// DSP-1 firmware: the 8 KiB image (2048 three-byte instructions, then 1024
// two-byte data-ROM words) searched for by name, in either byte order.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "coprocessors/dsp1_internal.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"

namespace {

const char *const kNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};
// Limits the hint so that its directory plus any name fits the kMaxHintLength + 16 path buffer.
constexpr size_t kMaxHintLength = 1003;

// One candidate file: false when it is missing (silently) or not 8192 bytes
// (reported with its real size).
bool try_file(Dsp1 *dsp, const char *path) {
  FILE *f = platform_open_input(path, "rb");
  if (!f) return false;
  // The buffer is one byte larger than an image, so an oversized file reads 8193 bytes and is
  // rejected. Every call shares this static buffer.
  static uint8_t image[kDsp1FirmwareSize + 1];
  const size_t n = std::fread(image, 1, sizeof image, f);
  uint64_t real = n;
  struct stat st;
  // When too many bytes were read, fstat supplies the full size for the message.
  if (n > kDsp1FirmwareSize && fstat(fileno(f), &st) == 0 && (uint64_t)st.st_size > real) real = (uint64_t)st.st_size;
  std::fclose(f);
  if (n != kDsp1FirmwareSize) {
    std::fprintf(stderr, "[dsp1] %s is %llu bytes, expected 8192 - ignoring\n", path, (unsigned long long)real);
    return false;
  }
  const char *order = nullptr;
  dsp1_load_firmware_bytes(dsp, image, kDsp1FirmwareSize, &order);
  std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, order);
  return true;
}

}  // namespace

bool dsp1_load_firmware_bytes(Dsp1 *dsp, const uint8_t *b, uint32_t size, const char **order_name) {
  if (!dsp || !b || size != kDsp1FirmwareSize) return false;
  bool big = false;
  const char *name = "little-endian";
  // A first instruction equal to 0x97C000 in little- or big-endian order picks that order.
  // Otherwise the top two bits (type 3 in dsp1_step) at byte 2 or byte 0 decide, and if neither
  // matches, little-endian stands.
  if ((uint32_t)(b[0] | b[1] << 8 | b[2] << 16) == 0x97C000) {
    name = "ares";
  } else if ((uint32_t)(b[0] << 16 | b[1] << 8 | b[2]) == 0x97C000) {
    big = true;
    name = "reversed";
  } else if ((b[2] & 0xC0) == 0xC0) {
    big = false;
  } else if ((b[0] & 0xC0) == 0xC0) {
    big = true;
    name = "big-endian";
  }
  for (int i = 0; i < kDsp1ProgramWords; i++) {
    const uint8_t *p = b + 3 * i;
    dsp->program_rom[i] = big ? (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]
                              : (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  }
  for (int j = 0; j < kDsp1DataRomWords; j++) {
    // Data ROM starts at offset 6144, after the 2048 three-byte instructions.
    const uint8_t *p = b + 6144 + 2 * j;
    dsp->data_rom[j] = big ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[0] | p[1] << 8);
  }
  dsp->firmware_loaded = 1;
  dsp1_clear_registers(dsp);
  // With anchor_pending cleared, the next sync counts from the anchor already held.
  dsp->anchor_pending = 0;
  if (order_name) *order_name = name;
  return true;
}

// Search order: the HALVEX_DSP1_ROM path, six fixed paths, then kNames in the hint's directory.
// The first file of exactly 8192 bytes wins.
bool dsp1_load_firmware(Dsp1 *dsp, const char *hint) {
  if (!dsp) return false;
  dsp->firmware_loaded = 0;
  dsp->hle_mode = 0;
  std::fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", dsp1_build_implementation());
  if (const char *path = env_switch_value("HALVEX_DSP1_ROM"))
    if (try_file(dsp, path)) return true;
  static const char *const kSearch[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                        "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};
  for (const char *path : kSearch)
    if (try_file(dsp, path)) return true;
  if (hint && *hint && std::strlen(hint) <= kMaxHintLength) {
    const char *slash = std::strrchr(hint, '/');
    const char *backslash = std::strrchr(hint, '\\');
    const char *sep = slash > backslash ? slash : backslash;
    // Keeps the directory with its separator; for example, "games/x.sfc" gives "games/dsp1b.rom".
    const size_t dir_length = sep ? (size_t)(sep - hint) + 1 : 0;
    for (const char *name : kNames) {
      char path[kMaxHintLength + 16];
      std::snprintf(path, sizeof path, "%.*s%s", (int)dir_length, hint, name);
      if (try_file(dsp, path)) return true;
    }
  }
  dsp1_reset(dsp);
  std::fprintf(stderr,
               "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set HALVEX_DSP1_ROM or place "
               "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  return false;
}
