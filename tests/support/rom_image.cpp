/*
 * Builds SNES cartridge images in memory from a layout or a homebrew shape, with the header fields
 * at fixed offsets from $7FC0 or $FFC0, and reads, writes and hashes whole files for tests.
 */
#include "support/rom_image.h"

#include <cstdio>
#include <cstring>

#include "base/digest/digest.h"

std::vector<uint8_t> rom_image_build(const RomImageLayout &layout) {
  std::vector<uint8_t> rom(layout.size, layout.fill);
  const uint32_t h = rom_image_header_offset(layout);
  // An image too small for the 64-byte header stays plain fill; for example, size 0x8000 with
  // hirom gets no header at all.
  if (h + 0x40 <= rom.size()) {
    char title[21];
    std::memset(title, ' ', sizeof title);
    std::memcpy(title, layout.title.data(), layout.title.size() < 21 ? layout.title.size() : 21);
    std::memcpy(&rom[h], title, 21);
    rom[h + 21] = layout.map_mode;
    rom[h + 22] = layout.cart_type;
    rom[h + 23] = layout.rom_size_byte;
    rom[h + 24] = layout.ram_size_byte;
    rom[h + 25] = layout.region;
    rom[h + 26] = layout.maker;
    rom[h + 27] = layout.version;
    rom[h + 60] = (uint8_t)layout.reset_vector;
    rom[h + 61] = (uint8_t)(layout.reset_vector >> 8);
    // The reset routine's first opcode, where the loader looks for it.
    uint32_t target = (h - 0x7FC0) + (layout.reset_vector & 0x7FFF);
    // For LoROM, h - $7FC0 is 0 and reset $8000 maps to offset 0; for HiROM it is $8000, so $8000
    // maps to offset $8000; a target past the image is skipped.
    if (target < rom.size()) rom[target] = layout.first_opcode;
    // The pair is preset to FF FF 00 00 before summing because a complement and its checksum
    // always add up to the same bytes, so the sum matches the finished image.
    rom[h + 28] = 0xFF; rom[h + 29] = 0xFF; rom[h + 30] = 0; rom[h + 31] = 0;
    uint32_t sum = 0;
    for (uint8_t b : rom) sum += b;
    uint16_t checksum = (uint16_t)sum;
    // An invalid checksum keeps the real sum but pairs it with 0x1234 as its complement.
    uint16_t complement = layout.valid_checksum ? (uint16_t)~checksum : (uint16_t)0x1234;
    rom[h + 28] = (uint8_t)complement; rom[h + 29] = (uint8_t)(complement >> 8);
    rom[h + 30] = (uint8_t)checksum; rom[h + 31] = (uint8_t)(checksum >> 8);
  }
  // The copier header goes in after the sum, so it is not counted.
  if (layout.copier_header) rom.insert(rom.begin(), 512, 0);
  return rom;
}

std::vector<uint8_t> rom_image_homebrew(const HomebrewShape &shape) {
  std::vector<uint8_t> rom(shape.size_kib * 1024, 0x00);
  // SEI; CLC; XCE; BRA -2
  static const uint8_t kProgram[] = {0x78, 0x18, 0xFB, 0x80, 0xFE};
  std::memcpy(rom.data(), kProgram, sizeof kProgram);
  uint8_t *h = &rom[0x7FC0];
  std::memcpy(h, "65816 CPU TEST LSR   ", 21);
  h[21] = shape.map_mode;
  h[22] = shape.cart_type;
  h[23] = shape.size_byte;
  std::memcpy(h + 28, "CCCS", 4);
  h[60] = 0x00;
  h[61] = 0x80;
  if (shape.copier_header) rom.insert(rom.begin(), 512, 0);
  return rom;
}

std::vector<uint8_t> read_file_bytes(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

bool write_file_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

std::string file_sha256_hex(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  char hex[65];
  digest_hex(digest, sizeof digest, hex);
  return hex;
}

std::string test_rom_path(const std::string &name) {
  return std::string(HALVEX_TEST_ROM_DIR) + "/" + name + ".sfc";
}
