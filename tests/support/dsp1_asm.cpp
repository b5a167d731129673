/*
 * Packs uPD77C25 instruction fields into 24-bit words and lays code words and data ROM words into
 * one fixed 8192-byte image. Each field is masked to its width, so an oversized value cannot spill
 * into a neighbouring field.
 */
#include "support/dsp1_asm.h"

#include <cstddef>

uint32_t dsp1_op(const Dsp1Op &o) {
  // Bits 22-23 stay 0 here, which marks the op group; jp puts 2 and ld puts 3 there. Example: alu
  // kAluAdd (5), p kPRam (0), src kSrcA (1), dst kDstB (2) gives 5<<16 | 1<<4 | 2 = 0x050012.
  return (o.ret ? 1u : 0u) << 22 | (o.p & 3) << 20 | (o.alu & 15) << 16 | (o.use_b ? 1u : 0u) << 15 |
         (o.dp_low & 3) << 13 | (o.dp_high & 15) << 9 | (o.rp_dec ? 1u : 0u) << 8 | (o.src & 15) << 4 | (o.dst & 15);
}

uint32_t dsp1_jp(unsigned condition, unsigned target) {
  // The target is masked to 11 bits, enough for 2048 code words, and sits at bits 2-12.
  return 2u << 22 | (condition & 0x1FF) << 13 | (target & 0x7FF) << 2;
}

uint32_t dsp1_ld(uint16_t value, unsigned dst) { return 3u << 22 | (uint32_t)value << 6 | (dst & 15); }

std::vector<uint8_t> dsp1_image(const std::vector<uint32_t> &code, const std::vector<uint16_t> &data_rom,
                                bool big_endian) {
  // Code fills bytes 0-6143 (2048 words of 3 bytes) and data ROM fills bytes 6144-8191 (1024 words
  // of 2). Extra words are dropped, and short inputs leave zero bytes.
  std::vector<uint8_t> image(8192, 0);
  for (size_t i = 0; i < code.size() && i < 2048; i++) {
    const uint32_t w = code[i];
    uint8_t *p = &image[3 * i];
    if (big_endian) p[0] = (uint8_t)(w >> 16), p[1] = (uint8_t)(w >> 8), p[2] = (uint8_t)w;
    else p[0] = (uint8_t)w, p[1] = (uint8_t)(w >> 8), p[2] = (uint8_t)(w >> 16);
  }
  for (size_t j = 0; j < data_rom.size() && j < 1024; j++) {
    uint8_t *p = &image[6144 + 2 * j];
    const uint16_t v = data_rom[j];
    if (big_endian) p[0] = (uint8_t)(v >> 8), p[1] = (uint8_t)v;
    else p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8);
  }
  return image;
}
