// Colour math and brightness of 8 pixels at once, shared by both picture
// paths. The brightness is computed with the same arithmetic the brightness
// tables are built from, so the result equals the table lookups.
#pragma once
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PPU_MATH_SSE2 1

// Per-line constants of ppu_math8.
struct PpuMath8 {
  __m128i bright2;           // 2 * brightness, in every lane
};

inline PpuMath8 ppu_math8_setup(uint8_t inidisp) {
  PpuMath8 m;
  m.bright2 = _mm_set1_epi16((short)(2 * (inidisp & 0x0F)));
  return m;
}

// a where mask is all ones, else b.
inline __m128i ppu_select8(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i ppu_mask8(bool on) { return _mm_set1_epi16(on ? -1 : 0); }

// Brightness of 8 components 0-31: ((2cB + 14) * 34953) >> 20 is c * B / 15
// rounded, spread to 8 bits.
inline __m128i ppu_math8_bright(const PpuMath8 &m, __m128i v) {
  __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, m.bright2), _mm_set1_epi16(14));
  __m128i t = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16((short)34953)), 4);
  return _mm_or_si128(_mm_slli_epi16(t, 3), _mm_srli_epi16(t, 2));
}

// One component: the sum (0-62) or the clamped difference, then halved
// where `halve` is all ones, else saturated at 31.
template <bool kSubtract>
inline __m128i ppu_math8_component(__m128i a, __m128i b, __m128i halve) {
  const __m128i m31 = _mm_set1_epi16(31);
  __m128i v = kSubtract ? _mm_subs_epu16(a, b) : _mm_add_epi16(a, b);
  return ppu_select8(halve, _mm_srli_epi16(v, 1), _mm_min_epi16(v, m31));
}

// Main colours c (BGR555, 0 where clipped), second colours s (0 where no
// math applies), halving masks; writes 8 pixels 0x00RRGGBB.
template <bool kSubtract>
inline void ppu_math8(const PpuMath8 &m, __m128i c, __m128i s, __m128i halve, uint32_t *out) {
  const __m128i m31 = _mm_set1_epi16(31);
  __m128i r = ppu_math8_component<kSubtract>(_mm_and_si128(c, m31), _mm_and_si128(s, m31), halve);
  __m128i g = ppu_math8_component<kSubtract>(_mm_and_si128(_mm_srli_epi16(c, 5), m31),
                                             _mm_and_si128(_mm_srli_epi16(s, 5), m31), halve);
  __m128i b = ppu_math8_component<kSubtract>(_mm_and_si128(_mm_srli_epi16(c, 10), m31),
                                             _mm_and_si128(_mm_srli_epi16(s, 10), m31), halve);
  r = ppu_math8_bright(m, r);
  g = ppu_math8_bright(m, g);
  b = ppu_math8_bright(m, b);
  __m128i gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
  _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi16(gb, r));
  _mm_storeu_si128((__m128i *)(out + 4), _mm_unpackhi_epi16(gb, r));
}

// ppu_math8 where no colour math applies (second colours 0, no halving):
// each component is its own sum, at most 31, so only brightness is left.
inline void ppu_bright8(const PpuMath8 &m, __m128i c, uint32_t *out) {
  const __m128i m31 = _mm_set1_epi16(31);
  __m128i r = ppu_math8_bright(m, _mm_and_si128(c, m31));
  __m128i g = ppu_math8_bright(m, _mm_and_si128(_mm_srli_epi16(c, 5), m31));
  __m128i b = ppu_math8_bright(m, _mm_and_si128(_mm_srli_epi16(c, 10), m31));
  __m128i gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
  _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi16(gb, r));
  _mm_storeu_si128((__m128i *)(out + 4), _mm_unpackhi_epi16(gb, r));
}

// ppu_bright8 at full brightness (15), where c * 15 / 15 rounded is c:
// only the spread to 8 bits is left.
inline void ppu_full8(__m128i c, uint32_t *out) {
  const __m128i m31 = _mm_set1_epi16(31);
  auto spread = [](__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); };
  __m128i r = spread(_mm_and_si128(c, m31));
  __m128i g = spread(_mm_and_si128(_mm_srli_epi16(c, 5), m31));
  __m128i b = spread(_mm_and_si128(_mm_srli_epi16(c, 10), m31));
  __m128i gb = _mm_or_si128(b, _mm_slli_epi16(g, 8));
  _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi16(gb, r));
  _mm_storeu_si128((__m128i *)(out + 4), _mm_unpackhi_epi16(gb, r));
}

// out[j] = table[lane j of index], the lanes taken straight from the
// register (the indices are below 256).
inline void ppu_gather8(const uint32_t *__restrict table, __m128i index, uint32_t *__restrict out) {
  out[0] = table[_mm_extract_epi16(index, 0)];
  out[1] = table[_mm_extract_epi16(index, 1)];
  out[2] = table[_mm_extract_epi16(index, 2)];
  out[3] = table[_mm_extract_epi16(index, 3)];
  out[4] = table[_mm_extract_epi16(index, 4)];
  out[5] = table[_mm_extract_epi16(index, 5)];
  out[6] = table[_mm_extract_epi16(index, 6)];
  out[7] = table[_mm_extract_epi16(index, 7)];
}

// For functions that inline ppu_gather8: left to itself GCC packs its eight
// loads into vectors for two stores, which costs more than the six stores
// it saves.
#if defined(__GNUC__) && !defined(__clang__)
#define PPU_SCALAR_STORES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define PPU_SCALAR_STORES
#endif

// All ones in the lanes whose layer code (0-15) has its bit set in `layers`.
inline __m128i ppu_math8_layer_in(__m128i layer, uint32_t layers) {
  __m128i on = _mm_setzero_si128();
  for (int j = 0; layers; j++, layers >>= 1)
    if (layers & 1) on = _mm_or_si128(on, _mm_cmpeq_epi16(layer, _mm_set1_epi16((short)j)));
  return on;
}
#endif
