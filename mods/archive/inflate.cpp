// Raw DEFLATE (RFC 1951) decoding into a buffer of known final size.
//
// Codes are decoded one bit at a time against the per-length counts: no
// lookup tables to build per block, and the archive sizes (256 MiB at most)
// keep that well inside a minute. The output never grows past its declared
// size, so the reserve made up front is the only allocation.
#include <cstring>

#include "mods/archive/archive.h"

namespace Halvex {
namespace {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct BitReader {
  const uint8_t *data;
  size_t size;
  size_t pos = 0;     // next byte
  uint32_t bits = 0;  // bits not yet used, lowest first
  int have = 0;

  bool bit(uint32_t &b) {
    if (have == 0) {
      if (pos >= size) return false;
      bits = data[pos++];
      have = 8;
    }
    b = bits & 1;
    bits >>= 1;
    have--;
    return true;
  }
  bool take(int n, uint32_t &value) {
    value = 0;
    for (int i = 0; i < n; i++) {
      uint32_t b;
      if (!bit(b)) return false;
      value |= b << i;
    }
    return true;
  }
  void align() { bits = 0, have = 0; }
};

// Canonical decoding: the first code of each length follows the last of
// the length before, so one running (first, index) pair finds the symbol.
bool decode(BitReader &in, const DeflateHuffman &t, uint32_t &symbol) {
  int32_t code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; len++) {
    uint32_t b;
    if (!in.bit(b)) return false;
    code |= (int32_t)b;
    const int32_t count = t.count[len];
    if (code - first < count) {
      symbol = t.symbol[(size_t)(index + code - first)];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;
}

struct FixedTables {
  DeflateHuffman literal, distance;
  FixedTables() {
    uint16_t lengths[288];
    for (int i = 0; i < 144; i++) lengths[i] = 8;
    for (int i = 144; i < 256; i++) lengths[i] = 9;
    for (int i = 256; i < 280; i++) lengths[i] = 7;
    for (int i = 280; i < 288; i++) lengths[i] = 8;
    build_huffman(lengths, 288, literal);
    uint16_t d[32];
    for (int i = 0; i < 32; i++) d[i] = 5;
    build_huffman(d, 32, distance);
  }
};

// Built once: a stream of empty fixed blocks would otherwise rebuild them
// for every ten bits of input.
const FixedTables &fixed_tables() {
  static const FixedTables tables;
  return tables;
}

bool read_dynamic(BitReader &in, DeflateHuffman &literal, DeflateHuffman &distance) {
  uint32_t hlit, hdist, hclen;
  if (!in.take(5, hlit) || !in.take(5, hdist) || !in.take(4, hclen)) return false;
  hlit += 257, hdist += 1, hclen += 4;
  uint16_t code_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; i++) {
    uint32_t v;
    if (!in.take(3, v)) return false;
    code_lengths[kOrder[i]] = (uint16_t)v;
  }
  DeflateHuffman lencode;
  if (!build_huffman(code_lengths, 19, lencode)) return false;
  // HLIT 288 plus HDIST 32: every length the header can announce fits.
  uint16_t lengths[320] = {};
  uint32_t n = 0;
  while (n < hlit + hdist) {
    uint32_t sym;
    if (!decode(in, lencode, sym)) return false;
    if (sym < 16) {
      lengths[n++] = (uint16_t)sym;
      continue;
    }
    uint16_t value = 0;
    uint32_t repeat;
    if (sym == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      if (!in.take(2, repeat)) return false;
      repeat += 3;
    } else if (sym == 17) {
      if (!in.take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!in.take(7, repeat)) return false;
      repeat += 11;
    }
    if (n + repeat > hlit + hdist) return false;
    while (repeat--) lengths[n++] = value;
  }
  return build_huffman(lengths, hlit, literal) && build_huffman(lengths + hlit, hdist, distance);
}

bool inflate_codes(BitReader &in, const DeflateHuffman &literal, const DeflateHuffman &distance, size_t expected,
                   std::vector<uint8_t> &out) {
  for (;;) {
    uint32_t sym;
    if (!decode(in, literal, sym)) return false;
    if (sym < 256) {
      if (out.size() >= expected) return false;
      out.push_back((uint8_t)sym);
      continue;
    }
    if (sym == 256) return true;
    if (sym > 285) return false;
    uint32_t extra;
    if (!in.take(kLengthExtra[sym - 257], extra)) return false;
    const size_t length = kLengthBase[sym - 257] + extra;
    uint32_t dsym;
    if (!decode(in, distance, dsym) || dsym > 29) return false;
    if (!in.take(kDistanceExtra[dsym], extra)) return false;
    const size_t dist = kDistanceBase[dsym] + extra;
    if (dist > out.size() || length > expected - out.size()) return false;
    // Byte by byte: a distance shorter than the length repeats what was
    // just written.
    size_t from = out.size() - dist;
    for (size_t i = 0; i < length; i++) out.push_back(out[from + i]);
  }
}

}  // namespace

bool build_huffman(const uint16_t *lengths, size_t n, DeflateHuffman &table) {
  std::memset(table.count, 0, sizeof table.count);
  table.symbol.clear();
  for (size_t i = 0; i < n; i++) {
    if (lengths[i] > 15) return false;
    table.count[lengths[i]]++;
  }
  if (table.count[0] == n) return false;
  int32_t left = 1;
  for (int len = 1; len <= 15; len++) {
    left <<= 1;
    left -= table.count[len];
    if (left < 0) return false;  // over-subscribed; an incomplete code is fine
  }
  uint32_t offset[16] = {};
  for (int len = 1; len < 15; len++) offset[len + 1] = offset[len] + table.count[len];
  table.symbol.assign(n - table.count[0], 0);
  for (size_t i = 0; i < n; i++)
    if (lengths[i]) table.symbol[offset[lengths[i]]++] = (uint16_t)i;
  return true;
}

bool inflate_deflate(const uint8_t *data, size_t data_size, size_t expected_size, std::vector<uint8_t> &out) {
  out.clear();
  out.reserve(expected_size);
  BitReader in{data, data_size};
  DeflateHuffman literal, distance;
  for (;;) {
    uint32_t final_block, type;
    if (!in.take(1, final_block) || !in.take(2, type)) return false;
    if (type == 0) {
      in.align();
      if (data_size - in.pos < 4) return false;
      const uint32_t len = data[in.pos] | (uint32_t)data[in.pos + 1] << 8;
      const uint32_t nlen = data[in.pos + 2] | (uint32_t)data[in.pos + 3] << 8;
      in.pos += 4;
      if (nlen != (~len & 0xFFFF)) return false;
      if (len > expected_size - out.size() || len > data_size - in.pos) return false;
      out.insert(out.end(), data + in.pos, data + in.pos + len);
      in.pos += len;
    } else if (type == 1) {
      const FixedTables &fixed = fixed_tables();
      if (!inflate_codes(in, fixed.literal, fixed.distance, expected_size, out)) return false;
    } else if (type == 2) {
      if (!read_dynamic(in, literal, distance)) return false;
      if (!inflate_codes(in, literal, distance, expected_size, out)) return false;
    } else {
      return false;
    }
    if (final_block) break;
  }
  return out.size() == expected_size;
}

}  // namespace Halvex
