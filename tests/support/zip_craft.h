// Hand-made ZIP archives and DEFLATE streams for the archive tests and the
// fuzz seeds: every header field can be set to a hostile value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CraftEntry {
  std::string name;
  std::vector<uint8_t> data;  // the payload as stored in the archive
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t size = 0;  // declared uncompressed size
  uint32_t crc = 0;
  // Overrides (used when set): the central record's local offset and
  // compressed size.
  bool set_local_offset = false;
  uint32_t local_offset = 0;
  bool set_compressed_size = false;
  uint32_t compressed_size = 0;
};
// A stored entry with its real size and CRC.
CraftEntry craft_stored(const std::string &name, const std::string &content);
// A DEFLATE entry whose content is `content` (size and CRC from it) and whose
// payload is the given raw stream.
CraftEntry craft_deflated(const std::string &name, const std::string &content, const std::vector<uint8_t> &stream);

struct CraftEnd {
  bool set_count = false;
  uint16_t count = 0;
  bool set_dir = false;
  uint32_t dir_offset = 0, dir_size = 0;
  std::string comment;
};
std::vector<uint8_t> craft_zip(const std::vector<CraftEntry> &entries, const CraftEnd &end = {});

// DEFLATE bit streams.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits used in the last byte
  void bits(uint32_t value, int n);      // little-endian bit field
  void code(uint32_t code, int length);  // Huffman code, first bit the top one
};
// A fixed-code block: literals 0-255 and 256 as they come; a length symbol
// in `symbols` is followed by its extra-bit value, a distance code and its
// extra-bit value (entries of `extras` taken in order).
struct FixedSymbol {
  uint32_t symbol;
  uint32_t length_extra = 0;
  uint32_t distance_code = 0;
  uint32_t distance_extra = 0;
};
void craft_fixed_block(BitWriter &w, bool final_block, const std::vector<FixedSymbol> &symbols);
// A dynamic block with the given literal/length and distance code lengths
// (every length sent as a plain code-length symbol) and the literal/length
// symbols to emit (lengths without matches).
void craft_dynamic_block(BitWriter &w, bool final_block, const std::vector<uint16_t> &literal_lengths,
                         const std::vector<uint16_t> &distance_lengths, const std::vector<uint32_t> &symbols);
