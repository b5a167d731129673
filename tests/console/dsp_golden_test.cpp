// Seeded S-DSP programs with fixed digests: every voice, both envelope
// kinds and all GAIN modes, pitch modulation, noise, echo with varied
// delay, feedback and FIR taps (negative and overflowing ones, buffers that
// wrap the 64K address space), key-on/key-off timing, soft reset, mute and
// echo-off, BRR end and loop flags with all four filters, and clipping.
// The digests cover the output frames, the registers a program reads while
// it runs, and at the end the saved state block and audio RAM, so any
// rework of the mixing loop must leave all of them as they are.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/dsp.h"
#include "support/dsp_rig.h"
#include "support/memory_stream.h"

namespace {

struct Digest {
  uint64_t h = 0xCBF29CE484222325ull;
  void bytes(const void *data, size_t n) {
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < n; i++) {
      h ^= p[i];
      h *= 0x100000001B3ull;
    }
  }
  void byte(uint8_t b) { bytes(&b, 1); }
};

struct Rng {
  uint64_t s;
  uint32_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (uint32_t)((z ^ (z >> 31)) >> 32);
  }
  int below(int n) { return (int)(next() % (uint32_t)n); }
  uint8_t byte() { return (uint8_t)next(); }
};

constexpr uint16_t kBrrBase = 0x2000;
constexpr int kBrrBlocks = 1800;  // 0x2000-0x5F47
constexpr uint8_t kDirPage = 0x1F;

// A BRR block header: any shift (13-15 included) and filter, flags mostly
// "go on", sometimes "end" or "end and loop".
uint8_t brr_header(Rng &rng) {
  int shift = rng.below(4) ? 6 + rng.below(7) : rng.below(16);
  int roll = rng.below(20);
  int flags = roll < 16 ? 0 : roll < 18 ? 3 : roll < 19 ? 1 : 2;
  return (uint8_t)(shift << 4 | rng.below(4) << 2 | flags);
}

void lay_out_memory(DspRig &r, Rng &rng) {
  for (auto &b : r.aram) b = rng.byte();
  for (int k = 0; k < kBrrBlocks; k++) r.aram[kBrrBase + 9 * k] = brr_header(rng);
  for (int srcn = 0; srcn < 64; srcn++) {
    uint16_t start = (uint16_t)(kBrrBase + 9 * rng.below(kBrrBlocks));
    uint16_t loop = (uint16_t)(kBrrBase + 9 * rng.below(kBrrBlocks));
    r.source(kDirPage, (uint8_t)srcn, start, loop);
  }
}

// ADSR or GAIN (direct, or one of the four gradual modes) at any rate.
void voice_envelope(DspRig &r, Rng &rng, int v) {
  // One draw per statement: the order of two draws in one expression
  // would be the compiler's choice.
  const uint8_t adsr1 = rng.byte();
  r.vw(v, 0x5, (uint8_t)(adsr1 | (rng.below(2) ? 0x80 : 0)));
  r.vw(v, 0x6, rng.byte());
  r.vw(v, 0x7, rng.below(4) ? (uint8_t)(0x80 | rng.byte()) : (uint8_t)(rng.byte() & 0x7F));
}

// Loud volumes half of the time, so that the sums clip.
uint8_t volume(Rng &rng) { return rng.below(2) ? (uint8_t)(rng.below(2) ? 0x7F - rng.below(8) : 0x80 + rng.below(8)) : rng.byte(); }

void voice_setup(DspRig &r, Rng &rng, int v) {
  r.vw(v, 0x0, volume(rng));
  r.vw(v, 0x1, volume(rng));
  r.vw(v, 0x2, rng.byte());
  r.vw(v, 0x3, (uint8_t)(rng.below(3) ? rng.below(0x14) : rng.byte()));
  r.vw(v, 0x4, (uint8_t)rng.below(64));
  voice_envelope(r, rng, v);
}

uint8_t fir_tap(Rng &rng) {
  switch (rng.below(4)) {
    case 0: return rng.below(2) ? 0x7F : 0x80;  // overflowing sums
    case 1: return 0;
    default: return rng.byte();
  }
}

// Now and then the echo is silent (no volume), fed back only, or filtered
// by all-zero taps.
void echo_setup(DspRig &r, Rng &rng) {
  bool no_taps = !rng.below(6);
  for (int k = 0; k < 8; k++) r.w((uint8_t)(k << 4 | 0xF), no_taps ? 0 : fir_tap(rng));
  r.w(0x0D, rng.below(4) ? rng.byte() : 0);
  bool silent = !rng.below(4);
  r.w(0x2C, silent ? 0 : rng.byte());
  r.w(0x3C, silent ? 0 : rng.byte());
  // The top pages make the buffer wrap the address space.
  r.w(0x6D, (uint8_t)(rng.below(3) ? 0x60 + rng.below(0x20) : 0xF0 + rng.below(16)));
  r.w(0x7D, (uint8_t)(rng.below(2) ? rng.below(3) : rng.below(16)));
}

// One event between frames: what a sound driver writes while music plays.
void random_event(DspRig &r, Rng &rng) {
  switch (rng.below(15)) {
    case 0:
    case 1:
    case 2: r.w(0x4C, rng.byte()); break;
    case 3: r.w(0x4C, 0); break;
    case 4: r.w(0x5C, (uint8_t)(rng.byte() & rng.byte())); break;
    case 5: r.w(0x5C, 0); break;
    case 6: voice_setup(r, rng, rng.below(8)); break;
    case 7: voice_envelope(r, rng, rng.below(8)); break;
    case 8: {
      // FLG: soft reset and mute now and then, echo writes and the noise
      // rate freely.
      uint8_t flg = (uint8_t)(rng.byte() & 0x3F);
      if (!rng.below(6)) flg |= 0x80;
      if (!rng.below(4)) flg |= 0x40;
      r.w(0x6C, flg);
      break;
    }
    case 9: echo_setup(r, rng); break;
    case 10: r.w(0x2D, rng.byte()); break;
    case 11: r.w(0x3D, (uint8_t)(rng.byte() & rng.byte())); break;
    case 12: r.w(0x4D, rng.byte()); break;
    case 13: {
      const uint8_t level = volume(rng);
      r.w((uint8_t)(rng.below(2) ? 0x0C : 0x1C), level);
      break;
    }
    default: {  // anything, ENVX/OUTX/ENDX too
      const uint8_t value = rng.byte();
      r.w((uint8_t)rng.below(0x80), value);
      break;
    }
  }
}

struct ProgramDigests {
  uint64_t output;  // frames and the registers read between them
  uint64_t state;   // saved state block and audio RAM at the end
};

ProgramDigests run_program(uint32_t seed, uint8_t voice_mask, bool drain, int frames) {
  Rng rng{seed * 0x2545F4914F6CDD1Dull + 1};
  DspRig r;
  if (voice_mask != 0xFF) {
    EXPECT_TRUE(dsp_set_output_voices(r.dsp, voice_mask));
  }
  lay_out_memory(r, rng);
  r.w(0x5D, kDirPage);
  for (int v = 0; v < 8; v++) voice_setup(r, rng, v);
  echo_setup(r, rng);
  r.w(0x0C, volume(rng));
  r.w(0x1C, volume(rng));
  r.w(0x2D, rng.byte());
  r.w(0x3D, (uint8_t)(rng.byte() & rng.byte()));
  r.w(0x4D, rng.byte());
  r.settle((uint8_t)(rng.byte() & 0x3F));
  r.w(0x4C, (uint8_t)(rng.byte() | 0x81));
  Digest out;
  int16_t block[256 * 2];
  for (int f = 0; f < frames; f++) {
    if (!rng.below(16)) random_event(r, rng);
    dsp_cycle(r.dsp);
    int v = f & 7;
    out.byte(dsp_read(r.dsp, 0x7C));
    out.byte(dsp_read(r.dsp, (uint8_t)(v << 4 | 8)));
    out.byte(dsp_read(r.dsp, (uint8_t)(v << 4 | 9)));
    if ((f & 255) == 255) {
      for (int reg = 0; reg < 0x80; reg++) out.byte(dsp_read(r.dsp, (uint8_t)reg));
      if (drain) {
        int got = dsp_getSamples(r.dsp, block, 256);
        out.bytes(block, (size_t)got * 4);
      }
    }
  }
  uint32_t fill = dsp_available(r.dsp);
  out.bytes(&fill, 4);
  out.bytes(r.dsp->st.ring, sizeof(r.dsp->st.ring));
  std::vector<uint8_t> saved = memory_stream_save([&](SaveLoadStream *s) { dsp_saveload(r.dsp, s); });
  EXPECT_EQ(saved.size(), (size_t)kDspStateSize);
  Digest state;
  state.bytes(saved.data(), saved.size());
  state.bytes(r.aram.data(), r.aram.size());
  return {out.h, state.h};
}

TEST(DspGolden, SeededProgramsKeepTheirOutputAndState) {
  struct Case {
    uint32_t seed;
    uint8_t voice_mask;  // $FF: no voice filter
    bool drain;          // else the ring fills and drops frames
    ProgramDigests expect;
  };
  const Case cases[] = {
      {1, 0xFF, true, {0x310B38CEE73A2B25ull, 0xCC293DE51F463C46ull}},
      {2, 0xFF, true, {0x344FE2799D975132ull, 0x4A306DE8E6E7C75Cull}},
      {3, 0xFF, true, {0x80B3FDF386AE2A8Cull, 0x5417AB269237015Dull}},
      {4, 0xFF, true, {0xBF732AEBE51FABF8ull, 0x6A966C662BF5AE8Aull}},
      {5, 0xFF, true, {0x38A56BECCC3653ADull, 0x23A09FBAE0DA72EDull}},
      {6, 0xFF, true, {0xD1442578B4983076ull, 0xD60E32B44D2D49A5ull}},
      {7, 0xFF, true, {0xD52E8E8F6A31BCEDull, 0x26700CC4EA0EF236ull}},
      {8, 0xFF, true, {0xDFDAD49F0C1C7ED8ull, 0x32F26D90C6095EF9ull}},
      {9, 0xFF, true, {0x078EDEF4322D58AFull, 0xD17D0505E92F0E80ull}},
      {10, 0xFF, true, {0xBB7F17FF59EF9BC5ull, 0x42F246E62F0101B4ull}},
      {11, 0xFF, true, {0x1652AC6EA209A6D6ull, 0x93DDC430C662FCB4ull}},
      {12, 0xFF, true, {0xDF479A51293D6298ull, 0x1937F11A880D20CFull}},
      {13, 0x5A, true, {0xE41B29E661DE2A68ull, 0x434F060217EF40BBull}},
      {14, 0x01, true, {0xB6C5E0082BEB2291ull, 0xB792861BD2519B8Cull}},
      {15, 0xFF, false, {0x9E99E6B3B552186Aull, 0x7700D55973A3D431ull}},
      {16, 0x00, false, {0x1933DA1C24CC9639ull, 0x22885D2EC3D5D307ull}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    ProgramDigests got = run_program(c.seed, c.voice_mask, c.drain, c.drain ? 6000 : 9000);
    EXPECT_EQ(got.output, c.expect.output) << std::hex << got.output;
    EXPECT_EQ(got.state, c.expect.state) << std::hex << got.state;
  }
}

}  // namespace
