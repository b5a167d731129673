/*
 * Builds ZIP archives and raw DEFLATE streams byte by byte, so that tests can set any header field
 * to any value. craft_stored and craft_deflated fill a CraftEntry with the real size and CRC of
 * the content. craft_zip writes each local header and its payload, then a central directory that
 * points back at the offsets it recorded, then the end record, using overrides from the entry or
 * CraftEnd where they are set. BitWriter packs bit fields starting from the least significant bit,
 * and its code() sends Huffman codes top bit first. craft_fixed_block and craft_dynamic_block each
 * write one block with it, and the dynamic block derives its codes through canonical().
 */
#include "support/zip_craft.h"

#include "base/digest/digest.h"

namespace {

// Writes the low 16 bits of v in little-endian order and drops any higher bits.
void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
// The low half goes first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Canonical codes for a list of lengths, as RFC 1951 section 3.2.2 builds them.
std::vector<uint32_t> canonical(const std::vector<uint16_t> &lengths) {
  // Each length must be 0..16, because count has 17 slots.
  uint32_t count[17] = {}, next[17] = {};
  for (uint16_t l : lengths) count[l]++;
  // Length 0 marks an unused symbol, so it must not shift the first code of any real length.
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; bits++) {
    // Worked example for lengths {2,1,3,3}: the loop gives next[1]=0, next[2]=(0+1)<<1=2 and
    // next[3]=(2+1)<<1=6, so the symbols get 10, 0, 110 and 111.
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  // Symbols with the same length get consecutive codes in symbol order, and zero-length symbols
  // keep code 0.
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

}  // namespace

// Method stays 0, so the payload is the content verbatim, and the compressed size is later taken
// from data.size().
CraftEntry craft_stored(const std::string &name, const std::string &content) {
  CraftEntry e;
  e.name = name;
  e.data.assign(content.begin(), content.end());
  e.size = (uint32_t)content.size();
  e.crc = crc32_compute(content.data(), content.size());
  return e;
}

// Size and CRC describe `content`, while the payload is `stream` with method 8. The two are never
// checked against each other.
CraftEntry craft_deflated(const std::string &name, const std::string &content, const std::vector<uint8_t> &stream) {
  CraftEntry e = craft_stored(name, content);
  e.method = 8;
  e.data = stream;
  return e;
}

std::vector<uint8_t> craft_zip(const std::vector<CraftEntry> &entries, const CraftEnd &end) {
  std::vector<uint8_t> b;
  std::vector<uint32_t> offsets;
  for (const CraftEntry &e : entries) {
    // The offset is recorded before the header is written, so the central record can point at it
    // unless set_local_offset overrides it.
    offsets.push_back((uint32_t)b.size());
    put32(b, 0x04034B50);
    put16(b, 20), put16(b, e.flags), put16(b, e.method), put16(b, 0), put16(b, 0);
    // The local header always declares the real payload length; only the central record honours
    // compressed_size.
    put32(b, e.crc), put32(b, (uint32_t)e.data.size()), put32(b, e.size);
    put16(b, (uint32_t)e.name.size()), put16(b, 0);
    b.insert(b.end(), e.name.begin(), e.name.end());
    b.insert(b.end(), e.data.begin(), e.data.end());
  }
  // Start of the central directory; dir_size below is measured from here once every record is
  // written.
  const uint32_t dir = (uint32_t)b.size();
  for (size_t i = 0; i < entries.size(); i++) {
    const CraftEntry &e = entries[i];
    put32(b, 0x02014B50);
    put16(b, 20), put16(b, 20), put16(b, e.flags), put16(b, e.method), put16(b, 0), put16(b, 0);
    put32(b, e.crc);
    put32(b, e.set_compressed_size ? e.compressed_size : (uint32_t)e.data.size());
    put32(b, e.size);
    put16(b, (uint32_t)e.name.size()), put16(b, 0), put16(b, 0), put16(b, 0), put16(b, 0);
    put32(b, 0);
    put32(b, e.set_local_offset ? e.local_offset : offsets[i]);
    b.insert(b.end(), e.name.begin(), e.name.end());
  }
  const uint32_t dir_size = (uint32_t)b.size() - dir;
  put32(b, 0x06054B50);
  put16(b, 0), put16(b, 0);
  // The same count goes into both count fields, so an override can declare a wrong number of
  // entries.
  const uint16_t count = end.set_count ? end.count : (uint16_t)entries.size();
  put16(b, count), put16(b, count);
  // set_dir replaces the directory size and the directory offset together.
  put32(b, end.set_dir ? end.dir_size : dir_size);
  put32(b, end.set_dir ? end.dir_offset : dir);
  put16(b, (uint32_t)end.comment.size());
  b.insert(b.end(), end.comment.begin(), end.comment.end());
  return b;
}

// Fills bits from the lowest position up; used starts at 8, so the first call pushes a fresh byte.
// For example, bits(5, 3) on an empty writer yields the byte 0x05 with used = 3.
void BitWriter::bits(uint32_t value, int n) {
  for (int i = 0; i < n; i++) {
    if (used == 8) bytes.push_back(0), used = 0;
    bytes.back() |= (uint8_t)(((value >> i) & 1) << used);
    used++;
  }
}

void BitWriter::code(uint32_t c, int length) {
  // Sends bit length-1 first, because DEFLATE packs Huffman codes starting from their most
  // significant bit.
  for (int i = length - 1; i >= 0; i--) bits((c >> i) & 1, 1);
}

void craft_fixed_block(BitWriter &w, bool final_block, const std::vector<FixedSymbol> &symbols) {
  // Extra-bit counts for length symbols 257..285 (kExtra) and for distance codes 0..29
  // (kDistExtra).
  static const uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  w.bits(final_block, 1);
  w.bits(1, 2);
  for (const FixedSymbol &s : symbols) {
    const uint32_t v = s.symbol;
    // The fixed code table: 0-143 use 8 bits from 0x30, 144-255 use 9 bits from 0x190, 256-279 use
    // 7 bits from 0, and 280 and up use 8 bits from 0xC0.
    if (v < 144) w.code(0x30 + v, 8);
    else if (v < 256) w.code(0x190 + v - 144, 9);
    else if (v < 280) w.code(v - 256, 7);
    else w.code(0xC0 + v - 280, 8);
    // Symbol 256 ends the block and takes no extras. Distance codes are always 5 bits here, and
    // codes 30 and 31 get no extra bits.
    if (v > 256 && v < 286) {
      w.bits(s.length_extra, kExtra[v - 257]);
      w.code(s.distance_code, 5);
      if (s.distance_code < 30) w.bits(s.distance_extra, kDistExtra[s.distance_code]);
    }
  }
}

void craft_dynamic_block(BitWriter &w, bool final_block, const std::vector<uint16_t> &literal_lengths,
                         const std::vector<uint16_t> &distance_lengths, const std::vector<uint32_t> &symbols) {
  w.bits(final_block, 1);
  w.bits(2, 2);
  // HLIT and HDIST are sent as count-257 and count-1, so the vectors must hold at least 257 and 1
  // entries.
  w.bits((uint32_t)literal_lengths.size() - 257, 5);
  w.bits((uint32_t)distance_lengths.size() - 1, 5);
  // HCLEN = 19-4 sends all 19 code-length lengths. Because all of them are 5, the header's
  // permuted order makes no difference.
  w.bits(19 - 4, 4);
  // Every code-length symbol 5 bits long: an incomplete but valid code.
  for (int i = 0; i < 19; i++) w.bits(5, 3);
  const std::vector<uint16_t> cl(19, 5);
  // Nineteen lengths of 5 give canonical codes 0..18, one per code-length symbol.
  const std::vector<uint32_t> cl_codes = canonical(cl);
  // Each length value l is sent directly as code-length symbol l, with no repeat runs, so l must
  // be below 19.
  for (uint16_t l : literal_lengths) w.code(cl_codes[l], 5);
  for (uint16_t l : distance_lengths) w.code(cl_codes[l], 5);
  // These are the codes a decoder builds from literal_lengths. No end-of-block symbol is added
  // unless 256 appears in symbols.
  const std::vector<uint32_t> codes = canonical(literal_lengths);
  for (uint32_t s : symbols) w.code(codes[s], literal_lengths[s]);
}
