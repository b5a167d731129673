// The system's one DEFLATE (RFC 1951) decoder. It walks a stream, bare or
// behind a zlib header (RFC 1950), and hands its caller each literal, each
// copy (length, distance) and each piece of a stored block, in stream order.
// The walk checks all that a stream can get wrong, a copy's distance against
// the bytes before it and the output against a limit among them, so a caller
// that keeps the bytes (the ZIP reader) writes with no check of its own and
// one that only counts (the PNG check) keeps nothing at all.
//
// Input comes from memory, or from a source that fills a caller's buffer
// piece by piece; the same bits give the same walk either way. Codes of up
// to kDeflateFastBits bits (nearly all of a real stream's) are found with
// one look at the next bits, longer ones by walking the canonical code.
//
// The caller's sink is a template argument, so the per-symbol path (decode,
// check, hand over) is compiled into each caller with no call through a
// pointer and no allocation; what happens once a block or once a refill
// (building codes, reading a block's header, asking the source) is compiled
// once, in deflate_walk.cpp. A sink has three members:
//   void literal(uint8_t byte);
//   void copy(uint32_t length, uint32_t distance);   // 3-258 bytes, from 1 to `produced` back
//   void stored(const uint8_t *bytes, size_t size);  // a piece of a stored block
// Everything a sink is handed lies within the limit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/le_bytes.h"

struct DeflateSource {
  // Copies up to `capacity` of the stream's next bytes into `out` and
  // returns how many; 0 at the end of the stream.
  size_t (*read)(void *context, uint8_t *out, size_t capacity);
  void *context;
};

enum DeflateWalkEnd : uint8_t {
  kDeflateWalkWhole,      // the final block ended; what follows it is not read
  kDeflateWalkPastLimit,  // the stream goes past the limit: the walk stopped before the byte that passes it
  kDeflateWalkBroken,     // a header, code or distance no inflater can follow
  kDeflateWalkCutShort,   // the input ended before the final block did
};

inline constexpr int kDeflateFastBits = 10;

// One canonical Huffman code.
struct DeflateCode {
  uint16_t count[16];    // codes of each length; count[0]: the symbols without one
  int longest;           // the longest code's length; 0 for no code
  uint16_t symbol[288];  // symbols in canonical order: shorter codes first
  // length << 9 | symbol, by the next kDeflateFastBits bits; 0: a longer code, or none
  uint16_t fast[1 << kDeflateFastBits];
};

// Builds the code of `n` (at most 288) code lengths. False for a length over
// 15 or an over-subscribed code. An incomplete code stands, as inflaters take
// it, and only a symbol it lacks breaks the stream; a code with no symbol at
// all stands too unless `empty_broken`.
bool deflate_code_build(DeflateCode &code, const uint8_t *lengths, int n, bool empty_broken);

struct DeflateWalk {
  DeflateSource source;     // read null: [at, end) is all the input
  uint8_t *buffer;          // where the source puts its pieces
  size_t capacity;
  const uint8_t *at, *end;  // input not yet taken into `held`
  uint64_t held;            // bits not yet used, lowest first; those above `have` are 0 or the next input's
  int have;
  bool ended;               // no input beyond [at, end)
  bool starved;             // a read wanted more bits than the stream had left
  // A dynamic block's code with no symbol at all breaks the stream (the
  // ZIP reader's rule); by default it stands until a symbol is looked for.
  bool empty_code_broken;
  DeflateWalkEnd stop;      // why the walk stopped
  uint64_t produced;        // bytes handed to the sink so far (a stored block's when it is whole)
  uint64_t limit;
  DeflateCode literal, distance;  // the current dynamic block's
};

// A walk over what `source` reads into `buffer` in pieces of up to `capacity`.
void deflate_walk_start(DeflateWalk &w, DeflateSource source, uint8_t *buffer, size_t capacity, uint64_t limit);
// A walk over `size` bytes in memory.
void deflate_walk_start_memory(DeflateWalk &w, const uint8_t *data, size_t size, uint64_t limit);
// Reads a zlib header: deflate (method 8), no preset dictionary, the check
// bits right. False stops the walk (`w.stop` says why).
bool deflate_walk_zlib_header(DeflateWalk &w);

// ---- Below: the walk's own parts, which the template needs in view.

inline constexpr uint16_t kDeflateLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kDeflateLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDeflateDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                      33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDeflateDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct DeflateFixedCodes {
  DeflateCode literal, distance;
};
const DeflateFixedCodes &deflate_fixed_codes();
// Tops `held` up from the source, a byte at a time; used near the end of a
// piece, where a whole 8-byte load would read past it.
void deflate_walk_refill_bytes(DeflateWalk &w);
// The next piece from the source into the buffer; false when there is none.
bool deflate_walk_next_piece(DeflateWalk &w);
// A code longer than the quick table's bits, found by the canonical walk.
bool deflate_walk_decode_long(DeflateWalk &w, const DeflateCode &c, uint32_t &symbol);
// A dynamic block's header, into w.literal and w.distance.
bool deflate_walk_read_codes(DeflateWalk &w);
// A stored block's header: aligns, checks LEN against NLEN and the limit.
bool deflate_walk_stored_length(DeflateWalk &w, uint32_t &length);

inline bool deflate_walk_fail(DeflateWalk &w, DeflateWalkEnd why) {
  // A stream that ran out of bits is cut short; any other fault breaks it.
  w.stop = why == kDeflateWalkBroken && w.starved ? kDeflateWalkCutShort : why;
  return false;
}

inline void deflate_walk_refill(DeflateWalk &w) {
  if (w.end - w.at >= 8) {
    // One load tops `held` up to 56-63 bits; the bits above `have` it also
    // fills are the next byte's, which the next refill puts there again.
    w.held |= le_get64(w.at) << w.have;
    w.at += (63 - w.have) >> 3;
    w.have |= 56;
  } else {
    deflate_walk_refill_bytes(w);
  }
}

inline bool deflate_walk_take(DeflateWalk &w, int n, uint32_t &value) {
  if (w.have < n) {
    deflate_walk_refill(w);
    if (w.have < n) return w.starved = true, false;
  }
  value = (uint32_t)(w.held & ((1u << n) - 1));
  w.held >>= n;
  w.have -= n;
  return true;
}

inline bool deflate_walk_decode(DeflateWalk &w, const DeflateCode &c, uint32_t &symbol) {
  if (w.have < 15) deflate_walk_refill(w);
  const uint32_t entry = c.fast[w.held & ((1u << kDeflateFastBits) - 1)];
  if (!entry) return deflate_walk_decode_long(w, c, symbol);
  const int length = (int)(entry >> 9);
  if (length > w.have) return w.starved = true, false;
  w.held >>= length;
  w.have -= length;
  symbol = entry & 511;
  return true;
}

// One block of codes; false stops the walk.
template <class Sink>
bool deflate_walk_codes(DeflateWalk &w, const DeflateCode &literal, const DeflateCode &distance, Sink &sink) {
  for (;;) {
    uint32_t symbol;
    if (!deflate_walk_decode(w, literal, symbol)) return deflate_walk_fail(w, kDeflateWalkBroken);
    if (symbol < 256) {
      if (w.produced == w.limit) return deflate_walk_fail(w, kDeflateWalkPastLimit);
      w.produced++;
      sink.literal((uint8_t)symbol);
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return deflate_walk_fail(w, kDeflateWalkBroken);
    uint32_t extra, distance_symbol;
    if (!deflate_walk_take(w, kDeflateLengthExtra[symbol - 257], extra))
      return deflate_walk_fail(w, kDeflateWalkBroken);
    const uint32_t length = kDeflateLengthBase[symbol - 257] + extra;
    if (!deflate_walk_decode(w, distance, distance_symbol) || distance_symbol > 29)
      return deflate_walk_fail(w, kDeflateWalkBroken);
    if (!deflate_walk_take(w, kDeflateDistanceExtra[distance_symbol], extra))
      return deflate_walk_fail(w, kDeflateWalkBroken);
    const uint32_t back = kDeflateDistanceBase[distance_symbol] + extra;
    if (back > w.produced) return deflate_walk_fail(w, kDeflateWalkBroken);
    if (length > w.limit - w.produced) return deflate_walk_fail(w, kDeflateWalkPastLimit);
    w.produced += length;
    sink.copy(length, back);
  }
}

// A stored block: the whole bytes still held first, then pieces of the input
// as they lie. `produced` counts the block once all of it was there.
template <class Sink>
bool deflate_walk_stored(DeflateWalk &w, Sink &sink) {
  uint32_t length;
  if (!deflate_walk_stored_length(w, length)) return false;
  uint32_t left = length;
  if (left && w.have) {
    uint8_t held[8];
    uint32_t n = 0;
    for (; left && w.have; left--, w.have -= 8, w.held >>= 8) held[n++] = (uint8_t)w.held;
    sink.stored(held, n);
  }
  if (left) w.held = 0;  // `have` is 0: no next input's bits may stay above it
  while (left) {
    if (w.at == w.end && !deflate_walk_next_piece(w)) return deflate_walk_fail(w, kDeflateWalkCutShort);
    const uint32_t step = (size_t)(w.end - w.at) < left ? (uint32_t)(w.end - w.at) : left;
    sink.stored(w.at, step);
    w.at += step;
    left -= step;
  }
  w.produced += length;
  return true;
}

// Walks the stream to the end of its final block, or to the first fault.
template <class Sink>
DeflateWalkEnd deflate_walk(DeflateWalk &w, Sink &sink) {
  const DeflateFixedCodes *fixed = nullptr;
  for (;;) {
    uint32_t header;  // the final-block bit, then the type
    if (!deflate_walk_take(w, 3, header)) return deflate_walk_fail(w, kDeflateWalkBroken), w.stop;
    // One place that walks codes, whichever block brings them: the hot loop
    // is then inlined here once.
    const DeflateCode *literal, *distance;
    if (header >> 1 == 0) {
      if (!deflate_walk_stored(w, sink)) return w.stop;
      literal = distance = nullptr;
    } else if (header >> 1 == 1) {
      if (!fixed) fixed = &deflate_fixed_codes();
      literal = &fixed->literal, distance = &fixed->distance;
    } else if (header >> 1 == 2) {
      if (!deflate_walk_read_codes(w)) return w.stop;
      literal = &w.literal, distance = &w.distance;
    } else {
      return deflate_walk_fail(w, kDeflateWalkBroken), w.stop;
    }
    if (literal && !deflate_walk_codes(w, *literal, *distance, sink)) return w.stop;
    if (header & 1) return w.stop = kDeflateWalkWhole;
  }
}
