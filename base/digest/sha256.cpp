/*
 * Computes SHA-256 in one call or from pieces, with both paths giving the same digest.
 * sha256_block compresses one 64-byte block into the eight-word state. sha256_compute pads the
 * input through sha_run_padded. A Sha256Stream is used as begin, then any number of updates, then
 * finish: it holds a partial block between updates and pads it the same way at the end.
 */
#include "base/digest/digest.h"
#include "base/digest/sha_padding.h"

namespace {

// Each of the 64 rounds adds the constant at its own index.
const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

void sha256_block(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++) w[i] = sha_load_be32(block + 4 * i);
  // Each later schedule word mixes four earlier words: two of them rotated and shifted, two as
  // they are.
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = sha_rotr(w[i - 15], 7) ^ sha_rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = sha_rotr(w[i - 2], 17) ^ sha_rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; i++) {
    uint32_t s1 = sha_rotr(e, 6) ^ sha_rotr(e, 11) ^ sha_rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + kRoundConstants[i] + w[i];
    uint32_t s0 = sha_rotr(a, 2) ^ sha_rotr(a, 13) ^ sha_rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result adds onto the incoming state, so every block depends on all the blocks
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

namespace {

// The state every digest starts from, shared by sha256_compute and sha256_begin.
const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

void sha256_compute(const void *data, size_t length, uint8_t out[32]) {
  uint32_t state[8];
  memcpy(state, kInitialState, sizeof state);
  sha_run_padded(state, data, length, sha256_block);
  for (int i = 0; i < 8; i++) sha_store_be32(out + 4 * i, state[i]);
}

void sha256_begin(Sha256Stream *s) {
  memcpy(s->state, kInitialState, sizeof s->state);
  s->pending_length = 0;
  s->length = 0;
}

void sha256_update(Sha256Stream *s, const void *data, size_t length) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // Counts every byte handed over, including those held back, for the bit length written at
  // finish.
  s->length += length;
  // Tops up a partial block first; if this call's bytes do not fill it, they all wait in pending.
  if (s->pending_length) {
    const size_t take = length < 64 - s->pending_length ? length : 64 - s->pending_length;
    memcpy(s->pending + s->pending_length, p, take);
    s->pending_length += take;
    p += take;
    length -= take;
    if (s->pending_length < 64) return;
    sha256_block(s->state, s->pending);
    s->pending_length = 0;
  }
  // Whole blocks go straight from the caller's bytes, so at most 63 remain to hold.
  for (; length >= 64; p += 64, length -= 64) sha256_block(s->state, p);
  memcpy(s->pending, p, length);
  s->pending_length = length;
}

void sha256_finish(Sha256Stream *s, uint8_t out[32]) {
  // The tail of what was held back, padded as the one-shot digest pads it,
  // with the bit length of everything handed over.
  uint8_t tail[128] = {};
  memcpy(tail, s->pending, s->pending_length);
  tail[s->pending_length] = 0x80;
  // pending_length is at most 63; from 56 on, the 0x80 leaves no room for the 8-byte length, so 56
  // pads to 128 bytes while 55 pads to 64.
  const size_t tail_length = s->pending_length > 55 ? 128 : 64;
  const uint64_t bits = s->length * 8;
  for (int i = 0; i < 8; i++) tail[tail_length - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  // Finishing changes the state, so the stream needs sha256_begin before it is used again.
  sha256_block(s->state, tail);
  if (tail_length == 128) sha256_block(s->state, tail + 64);
  for (int i = 0; i < 8; i++) sha_store_be32(out + 4 * i, s->state[i]);
}
