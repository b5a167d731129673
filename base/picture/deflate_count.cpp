#include "base/picture/deflate_count.h"

#include <cstring>

namespace {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Codes of up to kFastBits bits (nearly all of a real stream's) are found
// with one look at the next bits; longer ones walk the canonical code.
constexpr int kFastBits = 10;

struct Code {
  uint16_t count[16];   // codes of each length; count[0] unused
  int longest;          // the longest code's length; 0 for no code
  uint16_t symbol[288]; // symbols in canonical order
  uint16_t fast[1 << kFastBits];  // length << 9 | symbol for the next kFastBits bits; 0: a longer code, or none
};

// The next bits of the stream, lowest first, as DEFLATE packs them.
struct Bits {
  DeflateCountSource source;
  uint64_t held;  // bits not yet used; those above `have` are 0
  int have;
  bool ended;     // the source gave its last byte
  bool starved;   // a read wanted more bits than the stream had left
  size_t at, end;
  uint8_t buffer[16384];
};

void refill(Bits &b) {
  while (b.have <= 56) {
    if (b.at == b.end) {
      if (b.ended) return;
      b.end = b.source.read(b.source.context, b.buffer, sizeof b.buffer);
      b.at = 0;
      if (b.end == 0) {
        b.ended = true;
        return;
      }
    }
    b.held |= (uint64_t)b.buffer[b.at++] << b.have;
    b.have += 8;
  }
}

bool take(Bits &b, int n, uint32_t &value) {
  if (b.have < n) refill(b);
  if (b.have < n) return b.starved = true, false;
  value = (uint32_t)(b.held & ((1u << n) - 1));
  b.held >>= n;
  b.have -= n;
  return true;
}

// Passes over n bytes of a stored block, whole bytes held first.
bool skip_bytes(Bits &b, uint32_t n) {
  for (; n && b.have >= 8; n--) b.held >>= 8, b.have -= 8;
  while (n) {
    if (b.at == b.end) {
      b.end = b.ended ? 0 : b.source.read(b.source.context, b.buffer, sizeof b.buffer);
      b.at = 0;
      if (b.end == 0) {
        b.ended = b.starved = true;
        return false;
      }
    }
    const size_t step = b.end - b.at < n ? b.end - b.at : n;
    b.at += step;
    n -= (uint32_t)step;
  }
  return true;
}

bool decode(Bits &b, const Code &c, uint32_t &symbol) {
  if (b.have < 15) refill(b);
  const uint32_t entry = c.fast[b.held & ((1u << kFastBits) - 1)];
  if (entry) {
    const int length = (int)(entry >> 9);
    if (length > b.have) return b.starved = true, false;
    b.held >>= length;
    b.have -= length;
    symbol = entry & 511;
    return true;
  }
  // Canonical decoding: the first code of each length follows the last of
  // the length before, so one running (first, index) pair finds the symbol.
  int32_t code = 0, first = 0, index = 0;
  for (int length = 1; length <= c.longest; length++) {
    if (length > b.have) return b.starved = true, false;
    code |= (int32_t)((b.held >> (length - 1)) & 1);
    const int32_t count = c.count[length];
    if (code - first < count) {
      symbol = c.symbol[index + code - first];
      b.held >>= length;
      b.have -= length;
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return false;  // bits that begin no code
}

// False for an over-subscribed code; an incomplete one (or one with no codes
// at all) is taken, as inflaters take it: only a symbol it lacks fails.
bool build(Code &c, const uint8_t *lengths, int n) {
  std::memset(c.count, 0, sizeof c.count);
  for (int i = 0; i < n; i++) {
    if (lengths[i] > 15) return false;
    c.count[lengths[i]]++;
  }
  c.count[0] = 0;
  c.longest = 0;
  for (int length = 1; length <= 15; length++)
    if (c.count[length]) c.longest = length;
  int32_t left = 1;
  for (int length = 1; length <= 15; length++) {
    left = (left << 1) - c.count[length];
    if (left < 0) return false;
  }
  uint16_t offset[16] = {}, next_code[16] = {};
  uint32_t code = 0;
  for (int length = 1; length <= 15; length++) {
    if (length < 15) offset[length + 1] = (uint16_t)(offset[length] + c.count[length]);
    code = (code + c.count[length - 1]) << 1;
    next_code[length] = (uint16_t)code;
  }
  std::memset(c.fast, 0, sizeof c.fast);
  for (int i = 0; i < n; i++) {
    const int length = lengths[i];
    if (!length) continue;
    c.symbol[offset[length]++] = (uint16_t)i;
    const uint32_t assigned = next_code[length]++;
    if (length > kFastBits) continue;
    // The stream holds a code's first bit lowest: the table is indexed by
    // the reversed code, once for every value of the bits after it.
    uint32_t reversed = 0;
    for (int bit = 0; bit < length; bit++) reversed |= ((assigned >> bit) & 1) << (length - 1 - bit);
    for (uint32_t slot = reversed; slot < (1u << kFastBits); slot += 1u << length)
      c.fast[slot] = (uint16_t)(length << 9 | i);
  }
  return true;
}

struct FixedCodes {
  Code literal, distance;
  FixedCodes() {
    uint8_t lengths[288];
    for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build(literal, lengths, 288);
    std::memset(lengths, 5, 30);
    build(distance, lengths, 30);
  }
};

const FixedCodes &fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

bool read_dynamic(Bits &b, Code &literal, Code &distance) {
  uint32_t hlit, hdist, hclen;
  if (!take(b, 5, hlit) || !take(b, 5, hdist) || !take(b, 4, hclen)) return false;
  hlit += 257, hdist += 1, hclen += 4;
  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; i++) {
    uint32_t v;
    if (!take(b, 3, v)) return false;
    code_lengths[kCodeLengthOrder[i]] = (uint8_t)v;
  }
  Code lengths_code;
  if (!build(lengths_code, code_lengths, 19)) return false;
  // HLIT 288 and HDIST 32: every count the header can give fits.
  uint8_t lengths[320] = {};
  uint32_t n = 0;
  while (n < hlit + hdist) {
    uint32_t symbol;
    if (!decode(b, lengths_code, symbol)) return false;
    if (symbol < 16) {
      lengths[n++] = (uint8_t)symbol;
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat;
    if (symbol == 16) {
      if (n == 0 || !take(b, 2, repeat)) return false;
      value = lengths[n - 1];
      repeat += 3;
    } else if (symbol == 17) {
      if (!take(b, 3, repeat)) return false;
      repeat += 3;
    } else {
      if (!take(b, 7, repeat)) return false;
      repeat += 11;
    }
    if (repeat > hlit + hdist - n) return false;
    while (repeat--) lengths[n++] = value;
  }
  return build(literal, lengths, (int)hlit) && build(distance, lengths + hlit, (int)hdist);
}

// One block of codes; false ends the count with `verdict`.
bool count_codes(Bits &b, const Code &literal, const Code &distance, uint64_t limit, uint64_t &produced,
                 DeflateCountVerdict &verdict) {
  verdict = kDeflateCountBroken;
  for (;;) {
    uint32_t symbol;
    if (!decode(b, literal, symbol)) return false;
    if (symbol < 256) {
      if (produced == limit) return verdict = kDeflateCountTooLong, false;
      produced++;
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    uint32_t extra, distance_symbol;
    if (!take(b, kLengthExtra[symbol - 257], extra)) return false;
    const uint64_t length = kLengthBase[symbol - 257] + extra;
    if (!decode(b, distance, distance_symbol) || distance_symbol > 29) return false;
    if (!take(b, kDistanceExtra[distance_symbol], extra)) return false;
    if (kDistanceBase[distance_symbol] + extra > produced) return false;
    if (length > limit - produced) return verdict = kDeflateCountTooLong, false;
    produced += length;
  }
}

}  // namespace

DeflateCountVerdict deflate_count(DeflateCountSource source, bool zlib_header, uint64_t limit, uint64_t *produced) {
  Bits b;
  b.source = source;
  b.held = 0, b.have = 0, b.ended = false, b.starved = false, b.at = 0, b.end = 0;
  uint64_t count = 0;
  DeflateCountVerdict verdict = kDeflateCountWhole;
  // A stream that runs out of bits is cut short; any other fault breaks it.
  auto stop = [&](DeflateCountVerdict why) {
    *produced = count;
    return why == kDeflateCountBroken && b.starved ? kDeflateCountCutShort : why;
  };
  if (zlib_header) {
    uint32_t cmf, flg;
    if (!take(b, 8, cmf) || !take(b, 8, flg)) return stop(kDeflateCountBroken);
    // Deflate (method 8), no preset dictionary, the check bits right.
    if ((cmf & 15) != 8 || (flg & 32) || (cmf << 8 | flg) % 31 != 0) {
      *produced = 0;
      return kDeflateCountBroken;
    }
  }
  Code literal, distance;
  for (;;) {
    uint32_t final_block, type;
    if (!take(b, 1, final_block) || !take(b, 2, type)) return stop(kDeflateCountBroken);
    if (type == 0) {
      b.held >>= b.have & 7;
      b.have &= ~7;
      uint32_t length, check;
      if (!take(b, 16, length) || !take(b, 16, check)) return stop(kDeflateCountBroken);
      if (check != (~length & 0xFFFF)) return stop(kDeflateCountBroken);
      // Refused before a byte of it is passed over.
      if (length > limit - count) return stop(kDeflateCountTooLong);
      if (!skip_bytes(b, length)) return stop(kDeflateCountCutShort);
      count += length;
    } else if (type == 1) {
      const FixedCodes &fixed = fixed_codes();
      if (!count_codes(b, fixed.literal, fixed.distance, limit, count, verdict)) return stop(verdict);
    } else if (type == 2) {
      if (!read_dynamic(b, literal, distance)) return stop(kDeflateCountBroken);
      if (!count_codes(b, literal, distance, limit, count, verdict)) return stop(verdict);
    } else {
      return stop(kDeflateCountBroken);
    }
    if (final_block) break;
  }
  *produced = count;
  return kDeflateCountWhole;
}
