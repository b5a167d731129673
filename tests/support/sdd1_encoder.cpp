/*
 * Compresses a buffer into an S-DD1 stream by running the decompressor's model forwards. The input
 * is first laid out as single bits in the order the decoder produces them. Each bit's context
 * comes from the history of its plane, and the context's evolution state picks a generator order.
 * Each generator gathers a run of most probable symbols into a codeword slot that is reserved when
 * the run opens. The codewords are then packed most significant bit first after the header's top
 * nibble.
 */
#include "support/sdd1_encoder.h"

#include "coprocessors/sdd1_tables.h"

namespace {

// A codeword of length bits, emitted from bit length-1 down to bit 0.
struct Codeword {
  uint32_t bits = 0;
  int length = 0;  // 0 while the run is still open
};

// Per generator order 0-7: whether a run is open, how many most probable symbols it holds so far,
// and the index of its reserved word.
struct Generator {
  bool open = false;
  uint32_t mps_run = 0;
  size_t slot = 0;
};

// The low n bits of v in reverse order; for example v = 0b011 and n = 3 give 0b110.
uint32_t reverse_bits(uint32_t v, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; i++)
    if (v & (1u << i)) r |= 1u << (n - 1 - i);
  return r;
}

}  // namespace

std::vector<uint8_t> sdd1_encode(const uint8_t *data, size_t length, int type, int code) {
  // The bits in the order the output logic consumes them; bitplane pairs
  // decode a whole pair even for an odd length, so pad with a zero byte.
  std::vector<uint8_t> bits;
  // Bitplane types interleave each byte pair bit by bit from the top: the bytes 0xF0 and 0x0F give
  // 1,0,1,0,1,0,1,0,0,1 and so on. Mode-7 takes each byte from bit 0 upwards.
  if (type != 3) {
    for (size_t i = 0; i < length; i += 2) {
      const uint8_t first = data[i], second = i + 1 < length ? data[i + 1] : 0;
      for (int b = 7; b >= 0; b--) {
        bits.push_back((first >> b) & 1);
        bits.push_back((second >> b) & 1);
      }
    }
  } else {
    for (size_t i = 0; i < length; i++)
      for (int b = 0; b < 8; b++) bits.push_back((data[i] >> b) & 1);
  }

  const uint8_t type_bits = (uint8_t)(type << 6), code_bits = (uint8_t)(code << 4);
  // Starting values chosen so that the first bit always lands on plane 0: for type 1, 7^1 = 6,
  // then (6+2)&7 = 0; for type 2, 3^1 = 2, then 2^2 = 0.
  uint8_t plane = type == 0 ? 1 : type == 1 ? 7 : type == 2 ? 3 : 0;
  uint16_t history[8] = {};
  uint8_t status[32] = {}, mps[32] = {};
  Generator gen[8];
  std::vector<Codeword> words;
  uint16_t bit_number = 0;
  for (uint8_t bit : bits) {
    // Types 0-2 alternate between the two planes of a pair. Every 128 bits, type 1 steps to the
    // next pair (mod 8) and type 2 swaps pairs 0-1 and 2-3. Mode-7 uses the bit's index within its
    // byte.
    switch (type_bits) {
      case 0x00: plane ^= 1; break;
      case 0x40:
        plane ^= 1;
        if (!(bit_number & 0x7F)) plane = (uint8_t)((plane + 2) & 7);
        break;
      case 0x80:
        plane ^= 1;
        if (!(bit_number & 0x7F)) plane ^= 2;
        break;
      default: plane = bit_number & 7; break;
    }
    const uint16_t h = history[plane];
    // Bit 4 is the plane's parity, and the code picks which history bits fill bits 3-0. With code
    // 0, history bits 8-6 become bits 3-1 and history bit 0 becomes bit 0. The largest value is
    // 31, within the 32-entry arrays.
    uint8_t context = (uint8_t)((plane & 1) << 4);
    switch (code_bits) {
      case 0x00: context |= (uint8_t)(((h & 0x1C0) >> 5) | (h & 1)); break;
      case 0x10: context |= (uint8_t)(((h & 0x180) >> 5) | (h & 1)); break;
      case 0x20: context |= (uint8_t)(((h & 0x0C0) >> 5) | (h & 1)); break;
      default: context |= (uint8_t)(((h & 0x180) >> 5) | (h & 3)); break;
    }
    const Sdd1Evolution &state = kSdd1Evolution[status[context]];
    const int n = state.order;
    Generator &g = gen[n];
    // The slot is reserved when the run opens, so it precedes the codewords of runs opened later
    // even if those close first.
    if (!g.open) {
      g.open = true;
      g.mps_run = 0;
      g.slot = words.size();
      words.push_back(Codeword{});
    }
    const uint8_t symbol = bit ^ mps[context];
    bool end = false, lps = false;
    if (symbol == 0) {
      // A full run of 2^n most probable symbols closes with the one-bit word 0.
      if (++g.mps_run == (1u << n)) {
        words[g.slot] = Codeword{0, 1};
        end = true;
      }
    } else {
      // A least probable symbol after k most probable ones gives a 1 followed by 2^n-1-k reversed
      // in n bits. For n = 2 and k = 1: 2 = 0b10 reverses to 0b01, so the word is 0b101, 3 bits
      // long.
      words[g.slot] = Codeword{(1u << n) | reverse_bits((1u << n) - 1 - g.mps_run, n), n + 1};
      end = lps = true;
    }
    if (end) {
      g.open = false;
      if (lps) {
        // At status 0 or 1, a least probable symbol also swaps which value is most probable.
        if (status[context] < 2) mps[context] ^= 1;
        status[context] = state.next_lps;
      } else {
        status[context] = state.next_mps;
      }
    }
    // The history takes the input bit itself, not the symbol.
    history[plane] = (uint16_t)(h << 1 | bit);
    bit_number++;
  }
  // A run still open at the end: a full run of most probable symbols covers
  // whatever part of it was used.
  for (Codeword &w : words)
    if (w.length == 0) w = Codeword{0, 1};

  // Type in bits 7-6, code in bits 5-4.
  std::vector<uint8_t> out(1, (uint8_t)(type_bits | code_bits));
  int bit_pos = 4;  // the header's low nibble starts the bit stream
  for (const Codeword &w : words) {
    for (int i = w.length - 1; i >= 0; i--) {
      if (bit_pos == 8) {
        out.push_back(0);
        bit_pos = 0;
      }
      if ((w.bits >> i) & 1) out.back() |= (uint8_t)(0x80 >> bit_pos);
      bit_pos++;
    }
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}
