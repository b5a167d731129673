// Builds cartridge images in memory for header and mapping tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RomImageLayout {
  uint32_t size = 0x8000;          // image size without a copier header
  bool hirom = false;              // header at $FFC0 instead of $7FC0
  std::string title = "TEST IMAGE";
  uint8_t map_mode = 0x20;         // byte 21
  uint8_t cart_type = 0x00;        // byte 22: coprocessor << 4 | chips
  uint8_t rom_size_byte = 0x08;
  uint8_t ram_size_byte = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x00;
  uint8_t version = 0x00;
  bool valid_checksum = true;
  uint16_t reset_vector = 0x8000;
  uint8_t first_opcode = 0x78;     // SEI at the reset target
  bool copier_header = false;      // 512 bytes in front
  uint8_t fill = 0x00;
};

// Returns the image; the header sits at $7FC0 or $FFC0 of the ROM proper.
std::vector<uint8_t> rom_image_build(const RomImageLayout &layout);

// A homebrew test program as its assembler leaves it, byte for byte as
// players' collections have them: a LoROM header at $7FC0 with the
// space-padded title "65816 CPU TEST LSR", the ROM size byte counted in
// 32 KiB units, RAM size, region, maker and version bytes $00, the
// placeholder checksum pair "CCCS" (43 43 43 53), and a reset vector of
// $8000 whose routine begins with SEI and then loops; the rest is $00.
struct HomebrewShape {
  uint32_t size_kib = 32;  // 32, 64, 96, 128 or 512, not always a power of two
  uint8_t size_byte = 1;   // size_kib / 32
  uint8_t map_mode = 0x20;
  uint8_t cart_type = 0x00;  // $13 and $14 on Super FX boards
  bool copier_header = false;
};
std::vector<uint8_t> rom_image_homebrew(const HomebrewShape &shape);
// Header offset within the ROM proper.
inline uint32_t rom_image_header_offset(const RomImageLayout &layout) {
  return layout.hirom ? 0xFFC0 : 0x7FC0;
}
// Reads a whole file; empty on failure.
std::vector<uint8_t> read_file_bytes(const std::string &path);
// Writes a whole file; false when it cannot be written.
bool write_file_bytes(const std::string &path, const std::vector<uint8_t> &bytes);
// The SHA-256 of a file's bytes in lowercase hex, as the program names a
// ROM (saves/rom.sha256, saves/<digest>/, mod targets).
std::string file_sha256_hex(const std::string &path);
// Path of an assembled test program, e.g. "smoke_hirom".
std::string test_rom_path(const std::string &name);
