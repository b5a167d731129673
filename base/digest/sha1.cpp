/*
 * Computes SHA-1. sha1_block compresses one 64-byte block into the five-word state.
 * snes_sha1_compute sets the starting state, lets sha_run_padded feed it the whole blocks and the
 * padded final ones, then stores the words big-endian.
 */
#include "base/digest/digest.h"
#include "base/digest/sha_padding.h"

void sha1_block(uint32_t state[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) w[i] = sha_load_be32(block + 4 * i);
  // Expands the 16 message words to 80, each one from four earlier words rotated left by one.
  for (int i = 16; i < 80; i++) w[i] = sha_rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = sha_rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = sha_rotl(b, 30);
    b = a;
    a = t;
  }
  // Adds the rounds' result back into the state, which chains each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void snes_sha1_compute(const void *data, size_t length, uint8_t out[20]) {
  uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  sha_run_padded(state, data, length, sha1_block);
  for (int i = 0; i < 5; i++) sha_store_be32(out + 4 * i, state[i]);
}
