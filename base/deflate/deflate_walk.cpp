/*
 * Holds the DEFLATE walk's out-of-line parts: building a canonical Huffman code with its quick
 * lookup table, the shared fixed codes, refilling bits from a source, decoding codes too long for
 * the table, and reading dynamic-block, stored-block and zlib headers. Every reader takes bits
 * through deflate_walk_take or deflate_walk_decode. On any fault it returns through
 * deflate_walk_fail, which records the reason in w.stop and turns a fault caused by running out of
 * bits into a cut-short stream.
 */
#include "base/deflate/deflate_walk.h"

#include <cstring>

namespace {

// The order RFC 1951 gives for the code-length code's 3-bit lengths in a dynamic header.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct FixedCodes : DeflateFixedCodes {
  FixedCodes() {
    uint8_t lengths[288];
    // The RFC's fixed literal lengths: 0-143 get 8 bits, 144-255 get 9, 256-279 get 7 and 280-287
    // get 8.
    for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    deflate_code_build(literal, lengths, 288, true);
    // 32 codes of 5 bits; the walk refuses the two past the table (30, 31).
    std::memset(lengths, 5, 32);
    deflate_code_build(distance, lengths, 32, true);
  }
};

}  // namespace

// Built once: a stream of empty fixed blocks would otherwise rebuild them
// for every ten bits of input.
const DeflateFixedCodes &deflate_fixed_codes() {
  // A function-local static, constructed on the first call; since C++11 that construction is
  // thread-safe.
  static const FixedCodes codes;
  return codes;
}

bool deflate_code_build(DeflateCode &c, const uint8_t *lengths, int n, bool empty_broken) {
  std::memset(c.count, 0, sizeof c.count);
  for (int i = 0; i < n; i++) {
    if (lengths[i] > 15) return false;
    c.count[lengths[i]]++;
  }
  // Every length being 0 means the code has no symbol at all.
  if (c.count[0] == n && empty_broken) return false;
  c.longest = 0;
  // left counts the codes still free at each length. Lengths {1,1,1} give 2-3=-1 at length 1,
  // which is over-subscribed; {1,2} leave 1 free, an incomplete code, which is accepted.
  int32_t left = 1;
  for (int length = 1; length <= 15; length++) {
    if (c.count[length]) c.longest = length;
    left = (left << 1) - c.count[length];
    if (left < 0) return false;  // over-subscribed
  }
  uint16_t offset[16] = {}, next_code[16] = {};
  uint32_t code = 0;
  for (int length = 1; length <= 15; length++) {
    // offset[length] is where that length's symbols start in symbol[], after all the shorter
    // codes.
    if (length < 15) offset[length + 1] = (uint16_t)(offset[length] + c.count[length]);
    // Each length's first code is (previous first + previous count) << 1. Lengths B=1, A=2, C=3,
    // D=3 give first codes 0, 2 and 6, so B=0, A=10, C=110, D=111.
    code = (code + (length > 1 ? c.count[length - 1] : 0)) << 1;
    next_code[length] = (uint16_t)code;
  }
  // A zero entry means no code of 10 bits or fewer begins with these bits; real entries are never
  // zero because length is at least 1.
  std::memset(c.fast, 0, sizeof c.fast);
  for (int i = 0; i < n; i++) {
    const int length = lengths[i];
    if (!length) continue;
    c.symbol[offset[length]++] = (uint16_t)i;
    const uint32_t assigned = next_code[length]++;
    if (length > kDeflateFastBits) continue;
    // The stream holds a code's first bit lowest: the table is indexed by
    // the reversed code, once for every value of the bits after it.
    uint32_t reversed = 0;
    for (int bit = 0; bit < length; bit++) reversed |= ((assigned >> bit) & 1) << (length - 1 - bit);
    // A 3-bit code fills every 8th slot, 128 of the 1024. Symbols up to 287 fit in the 9 bits
    // under the length.
    for (uint32_t slot = reversed; slot < (1u << kDeflateFastBits); slot += 1u << length)
      c.fast[slot] = (uint16_t)(length << 9 | i);
  }
  return true;
}

void deflate_walk_start(DeflateWalk &w, DeflateSource source, uint8_t *buffer, size_t capacity, uint64_t limit) {
  w.source = source;
  w.buffer = buffer;
  w.capacity = capacity;
  w.at = w.end = buffer;
  w.held = 0;
  w.have = 0;
  // With no read function, the input is only what at..end holds.
  w.ended = source.read == nullptr;
  w.starved = false;
  w.empty_code_broken = false;
  w.stop = kDeflateWalkWhole;
  w.produced = 0;
  w.limit = limit;
}

void deflate_walk_start_memory(DeflateWalk &w, const uint8_t *data, size_t size, uint64_t limit) {
  deflate_walk_start(w, DeflateSource{nullptr, nullptr}, nullptr, 0, limit);
  w.at = data;
  w.end = data + size;
}

bool deflate_walk_next_piece(DeflateWalk &w) {
  if (w.ended) return false;
  const size_t n = w.source.read(w.source.context, w.buffer, w.capacity);
  w.at = w.buffer;
  w.end = w.buffer + n;
  // An empty read marks the end, so the source is never asked again.
  if (n == 0) w.ended = true;
  return n != 0;
}

void deflate_walk_refill_bytes(DeflateWalk &w) {
  // Stopping at 56 keeps have+8 within 64, so no shifted byte loses bits. The loop returns short
  // when the input ends, and callers see this through have.
  while (w.have <= 56) {
    if (w.at == w.end && !deflate_walk_next_piece(w)) return;
    w.held |= (uint64_t)*w.at++ << w.have;
    w.have += 8;
  }
}

bool deflate_walk_decode_long(DeflateWalk &w, const DeflateCode &c, uint32_t &symbol) {
  // Canonical decoding: the first code of each length follows the last of
  // the length before, so one running (first, index) pair finds the symbol.
  int32_t code = 0, first = 0, index = 0;
  // Bits are taken one at a time, the code's first bit lowest in held, and the code is compared
  // against each length's first code in turn.
  for (int length = 1; length <= c.longest; length++) {
    if (length > w.have) return w.starved = true, false;
    code |= (int32_t)((w.held >> (length - 1)) & 1);
    const int32_t count = c.count[length];
    if (code - first < count) {
      symbol = c.symbol[index + code - first];
      w.held >>= length;
      w.have -= length;
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  // An incomplete code leaves bit patterns that match no symbol.
  return false;  // bits that begin no code
}

bool deflate_walk_read_codes(DeflateWalk &w) {
  uint32_t hlit, hdist, hclen;
  if (!deflate_walk_take(w, 5, hlit) || !deflate_walk_take(w, 5, hdist) || !deflate_walk_take(w, 4, hclen))
    return deflate_walk_fail(w, kDeflateWalkBroken);
  // HLIT, HDIST and HCLEN are stored minus 257, 1 and 4.
  hlit += 257, hdist += 1, hclen += 4;
  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < hclen; i++) {
    uint32_t v;
    if (!deflate_walk_take(w, 3, v)) return deflate_walk_fail(w, kDeflateWalkBroken);
    code_lengths[kCodeLengthOrder[i]] = (uint8_t)v;
  }
  DeflateCode lengths_code;
  if (!deflate_code_build(lengths_code, code_lengths, 19, w.empty_code_broken))
    return deflate_walk_fail(w, kDeflateWalkBroken);
  // HLIT 288 and HDIST 32: every count the header can give fits.
  uint8_t lengths[320] = {};
  uint32_t n = 0;
  while (n < hlit + hdist) {
    uint32_t symbol;
    if (!deflate_walk_decode(w, lengths_code, symbol)) return deflate_walk_fail(w, kDeflateWalkBroken);
    if (symbol < 16) {
      lengths[n++] = (uint8_t)symbol;
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat;
    // 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros and 18 writes 11-138 zeros.
    if (symbol == 16) {
      if (n == 0 || !deflate_walk_take(w, 2, repeat)) return deflate_walk_fail(w, kDeflateWalkBroken);
      value = lengths[n - 1];
      repeat += 3;
    } else if (symbol == 17) {
      if (!deflate_walk_take(w, 3, repeat)) return deflate_walk_fail(w, kDeflateWalkBroken);
      repeat += 3;
    } else {
      if (!deflate_walk_take(w, 7, repeat)) return deflate_walk_fail(w, kDeflateWalkBroken);
      repeat += 11;
    }
    // A run may cross from the literal into the distance lengths, but not past their end.
    if (repeat > hlit + hdist - n) return deflate_walk_fail(w, kDeflateWalkBroken);
    while (repeat--) lengths[n++] = value;
  }
  if (!deflate_code_build(w.literal, lengths, (int)hlit, w.empty_code_broken) ||
      !deflate_code_build(w.distance, lengths + hlit, (int)hdist, w.empty_code_broken))
    return deflate_walk_fail(w, kDeflateWalkBroken);
  return true;
}

bool deflate_walk_stored_length(DeflateWalk &w, uint32_t &length) {
  // Stored data starts on a byte boundary. With 13 bits held, 5 are dropped and 8 stay as one
  // whole byte.
  w.held >>= w.have & 7;
  w.have &= ~7;
  uint32_t check;
  if (!deflate_walk_take(w, 16, length) || !deflate_walk_take(w, 16, check))
    return deflate_walk_fail(w, kDeflateWalkBroken);
  // NLEN must be LEN's one's complement in 16 bits.
  if (check != (~length & 0xFFFF)) return deflate_walk_fail(w, kDeflateWalkBroken);
  // Refused before a byte of it is looked for.
  if (length > w.limit - w.produced) return deflate_walk_fail(w, kDeflateWalkPastLimit);
  return true;
}

bool deflate_walk_zlib_header(DeflateWalk &w) {
  uint32_t cmf, flg;
  if (!deflate_walk_take(w, 8, cmf) || !deflate_walk_take(w, 8, flg)) return deflate_walk_fail(w, kDeflateWalkBroken);
  // CM must be 8 and FDICT clear, and CMF·256+FLG must be a multiple of 31; for example 0x78 0x9C
  // gives 30876 = 31·996.
  if ((cmf & 15) != 8 || (flg & 32) || (cmf << 8 | flg) % 31 != 0) return deflate_walk_fail(w, kDeflateWalkBroken);
  return true;
}
