/*
 * Unit tests for the S-DSP model, each on a fresh DspRig that writes registers, lays out BRR
 * blocks and echo buffers in audio RAM and runs a given number of DSP cycles; each cycle adds one
 * stereo frame to the output ring, as the ring tests show. The tests then read voice fields,
 * registers, audio RAM or ring slots and compare them with values traced by hand. The ring tests
 * build whole ring images with ring_image() and load them through dsp_output_ring_restore, so read
 * and write counts can be set anywhere, even near the top of 32 bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/dsp.h"
#include "base/state/saveload.h"
#include "support/dsp_rig.h"

namespace {

// The sixteen signed 4-bit samples of one BRR block, each expected in -8..7, handed to r.brr with
// a header byte.
struct Nibbles {
  int8_t n[16];
};

Nibbles fill(int8_t v) {
  Nibbles r;
  std::memset(r.n, v, sizeof(r.n));
  return r;
}

// Voice 0 with pitch 0x1000 decodes a block on every 16th frame after the
// key-on frame (the counter starts at 0 and moves one sample per frame).
void key_on_voice0(DspRig &r, uint16_t start, uint16_t loop) {
  // Source 0 is placed in the directory at page 0x02, which DIR (0x5D) then selects.
  r.source(0x02, 0, start, loop);
  r.w(0x5D, 0x02);
  // FLG 0x20: out of reset and unmuted, with echo writes off and the noise clock stopped; direct
  // GAIN 0x7F then gives envelope 2032.
  r.settle(0x20);
  r.gain(0, 0x7F);
  r.vw(0, 0x3, 0x10);
  r.w(0x4C, 0x01);
}

struct BrrCase {
  const char *name;
  uint8_t header_a;
  Nibbles a;
  uint8_t header_b;  // 0xFF: only block A
  Nibbles b;
  int16_t expect[4];  // first four samples of the last block decoded
};

Nibbles with_tail(int8_t body, int8_t n14, int8_t n15) {
  Nibbles r = fill(body);
  r.n[14] = n14;
  r.n[15] = n15;
  return r;
}

TEST(DspBrr, BlocksDecodeByShiftAndFilter) {
  // With shift 0 each nibble is halved: 7, -8, 1, -1 give 3, -4, 0, -1; with shift 12, 7 << 12 >>
  // 1 = 14336. Shifts 13 to 15 keep only the sign: 0 for non-negative nibbles, -2048 for negative
  // ones.
  const Nibbles mixed = {{7, -8, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  const BrrCase cases[] = {
      {"shift 0", 0x00, mixed, 0xFF, {}, {3, -4, 0, -1}},
      {"shift 12", 0xC0, mixed, 0xFF, {}, {14336, -16384, 2048, -2048}},
      {"shift 13", 0xD0, mixed, 0xFF, {}, {0, -2048, 0, -2048}},
      {"shift 15", 0xF0, mixed, 0xFF, {}, {0, -2048, 0, -2048}},
      {"filter 1", 0xC0, fill(1), 0x04, fill(0), {1920, 1800, 1687, 1581}},
      {"filter 2", 0xC0, fill(1), 0x08, fill(0), {1984, 1862, 1689, 1473}},
      {"filter 3", 0xC0, fill(1), 0x0C, fill(0), {2016, 1958, 1880, 1787}},
      {"15-bit wrap", 0xC0, fill(7), 0xC4, fill(7), {-4992, 9656, 0, 0}},
      {"clamp low", 0xC0, with_tail(0, 7, -8), 0xC8, fill(-8), {0, -1024, 0, 0}},
      {"clamp high", 0xC0, with_tail(0, -8, 7), 0xC8, fill(7), {-1, 894, 0, 0}},
  };
  for (const BrrCase &c : cases) {
    SCOPED_TRACE(c.name);
    DspRig r;
    r.brr(0x3000, c.header_a, c.a.n);
    if (c.header_b != 0xFF) r.brr(0x3009, c.header_b, c.b.n);
    key_on_voice0(r, 0x3000, 0x3000);
    // Block A is decoded by frame 16, block B by frame 32.
    r.cycles(c.header_b == 0xFF ? 16 : 32);
    const int16_t *buf = r.voice(0).decode_buffer;
    // Cases with a second block and zero third and fourth samples check only the first two.
    int checked = c.expect[2] || c.expect[3] || c.header_b == 0xFF ? 4 : 2;
    for (int i = 0; i < checked; i++) EXPECT_EQ(buf[3 + i], c.expect[i]) << "sample " << i;
  }
}

TEST(DspBrr, EndAndLoopFlags) {
  // Flags 0 and 2 run on into the next block; 3 (end and loop) jumps to the loop block at 0x3100
  // and sets the voice's ENDX bit; 1 (end only) jumps too, sets ENDX and releases the voice
  // straight to envelope 0.
  struct Case {
    uint8_t flags;
    uint16_t address_after;
    bool endx, released;
  } cases[] = {
      {0, 0x3012, false, false},
      {2, 0x3012, false, false},
      {3, 0x3109, true, false},
      {1, 0x3109, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    DspRig r;
    r.brr(0x3000, (uint8_t)(0xB0 | c.flags), fill(3).n);
    r.brr(0x3009, 0xB0, fill(2).n);
    r.brr(0x3100, 0xB0, fill(1).n);
    key_on_voice0(r, 0x3000, 0x3100);
    r.cycles(16);
    EXPECT_EQ(dsp_read(r.dsp, 0x7C) & 1, 0);
    r.cycles(16);
    // 0x3012 is two blocks past the start, 0x3109 one block past the loop start.
    EXPECT_EQ(r.voice(0).brr_address, c.address_after);
    EXPECT_EQ(dsp_read(r.dsp, 0x7C) & 1, c.endx ? 1 : 0);
    EXPECT_EQ(r.voice(0).env_mode == kDspEnvRelease, c.released);
    EXPECT_EQ(r.voice(0).envelope, c.released ? 0 : 2032);
  }
}

struct EnvCase {
  uint8_t adsr1, adsr2, gain_first;
  int gain_then;  // -1: keep
  int cycles;     // after the key-on frame
  uint16_t env;
  uint8_t mode;
};

TEST(DspEnvelope, AdsrAndGainModes) {
  const EnvCase cases[] = {
      // ADSR: attack rate 15 jumps by 1024, decay falls to the sustain level
      {0x8F, 0xE0, 0, -1, 0, 1024, kDspEnvAttack},
      {0x8F, 0xE0, 0, -1, 1, 2047, kDspEnvDecay},
      {0x8F, 0xE0, 0, -1, 64, 2047, kDspEnvDecay},
      {0x8F, 0xE0, 0, -1, 65, 2039, kDspEnvSustain},
      {0x8F, 0xE0, 0, -1, 500, 2039, kDspEnvSustain},  // sustain rate 0 holds
      {0x8E, 0xE0, 0, -1, 1, 0, kDspEnvAttack},         // attack 14: +32 every 3rd
      {0x8E, 0xE0, 0, -1, 2, 32, kDspEnvAttack},
      {0x80, 0xE0, 0, -1, 10, 0, kDspEnvAttack},        // attack 0: every 2048th
      {0xFF, 0x1F, 0, -1, 3000, 0, kDspEnvSustain},     // sustain rate 31 to silence
      // GAIN
      {0x00, 0x00, 0x40, -1, 0, 1024, kDspEnvAttack},   // direct
      {0x00, 0x00, 0x7F, -1, 3, 2032, kDspEnvAttack},   // direct never leaves attack
      {0x00, 0x00, 0x7F, 0x9F, 3, 1936, kDspEnvAttack}, // linear decrease
      {0x00, 0x00, 0x7F, 0xBF, 3, 2008, kDspEnvDecay},  // exponential decrease
      {0x00, 0xE0, 0x7F, 0xBF, 3, 2008, kDspEnvSustain},// ... with the sustain boundary
      {0x00, 0x00, 0x00, 0xDF, 3, 96, kDspEnvAttack},   // linear increase
      {0x00, 0x00, 0x00, 0xDF, 63, 2016, kDspEnvDecay},
      {0x00, 0x00, 0x00, 0xDF, 80, 2047, kDspEnvDecay},
      {0x00, 0x00, 0x5F, 0xFF, 3, 1568, kDspEnvAttack}, // bent: +32 then +8 from 1536
      {0x00, 0x00, 0x00, 0xDC, 8, 64, kDspEnvAttack},   // period 4
  };
  for (const EnvCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "ADSR " << (int)c.adsr1 << " " << (int)c.adsr2
                                    << " GAIN " << (int)c.gain_first << " then " << c.gain_then
                                    << std::dec << " after " << c.cycles);
    DspRig r;
    r.brr(0x3000, 0x03, fill(0).n);  // silent loop
    r.source(0x02, 0, 0x3000, 0x3000);
    r.w(0x5D, 0x02);
    r.settle(0x20);
    r.vw(0, 0x5, c.adsr1);
    r.vw(0, 0x6, c.adsr2);
    r.vw(0, 0x7, c.gain_first);
    r.w(0x4C, 0x01);
    r.cycles(1);
    // gain_then replaces the first GAIN after the key-on frame, so the gradual modes start from
    // the envelope that frame left.
    if (c.gain_then >= 0) r.vw(0, 0x7, (uint8_t)c.gain_then);
    r.cycles(c.cycles);
    EXPECT_EQ(r.voice(0).envelope, c.env);
    EXPECT_EQ(r.voice(0).env_mode, c.mode);
    // ENVX holds the envelope's top bits, e.g. 2032 reads 127.
    EXPECT_EQ(dsp_read(r.dsp, 0x08), c.env >> 4);
  }
}

TEST(DspEnvelope, KeyOffHoldsPendingKeyOnUntilCleared) {
  DspRig r;
  r.settle(0x20);
  r.gain(0, 0x7F);
  r.w(0x4C, 0x01);
  r.cycles(1);
  ASSERT_EQ(r.voice(0).envelope, 2032);
  // KON is written again while KOFF is held, so the key-on stays pending through the steps below.
  r.w(0x5C, 0x01);
  r.w(0x4C, 0x01);
  struct Step {
    int cycles;
    uint8_t koff;
    uint16_t env;
    uint8_t mode;
  } steps[] = {
      {1, 1, 2032, kDspEnvAttack},   // parity 0: nothing yet
      {1, 1, 2024, kDspEnvRelease},  // parity 1: release, -8 per frame
      {2, 1, 2008, kDspEnvRelease},  // the key-on keeps waiting
      {1, 0, 2000, kDspEnvRelease},  // KOFF cleared on a parity-0 frame
      {1, 0, 2032, kDspEnvAttack},   // next parity-1 frame keys on
  };
  for (const Step &s : steps) {
    r.w(0x5C, s.koff);
    r.cycles(s.cycles);
    EXPECT_EQ(r.voice(0).envelope, s.env);
    EXPECT_EQ(r.voice(0).env_mode, s.mode);
  }
  EXPECT_EQ(r.voice(0).key_on, 0);
}

TEST(DspNoise, StepsAtTheNoiseRate) {
  // The noise value starts as 0x4000, read sign-extended as 0xC000, and shifts right one bit per
  // step; FLG 0x3F steps every frame, reaching 0x0002 after 13 steps, and the 14th feeds a 1 into
  // bit 14, giving 0xC001. FLG 0x3C steps every fourth frame, so 8 frames make 0x1000; FLG 0x20
  // never steps.
  struct Case {
    uint8_t flg;
    int cycles;
    int16_t noise;
  } cases[] = {
      {0x3F, 1, 0x2000}, {0x3F, 2, 0x1000},          {0x3F, 13, 0x0002},
      {0x3F, 14, (int16_t)0xC001}, {0x3C, 8, 0x1000}, {0x20, 50, (int16_t)0xC000},
  };
  for (const Case &c : cases) {
    DspRig r;
    r.settle(c.flg);
    r.cycles(c.cycles);
    EXPECT_EQ(r.dsp->st.noise, c.noise) << "FLG " << (int)c.flg << " after " << c.cycles;
  }
}

// Voice 0 plays the constant noise value -16384 at envelope 2032, so its
// output sample is -16256; voice 1 follows it with pitch modulation.
TEST(DspPitch, ModulationScalesByThePreviousVoice) {
  struct Case {
    uint8_t flg;
    uint16_t pitch;
    int cycles;
    uint16_t counter;
  } cases[] = {
      {0x20, 0x1000, 3, 96},     // (-1016 + 1024) * 4096 >> 10 = 32 a frame
      {0x3F, 0x2000, 2, 12320},  // 64, then noise 0x2000: 1532 * 8192 >> 10
      {0x3F, 0x3FFF, 2, 16510},  // 127, then past bit 24: 0x3FFF
  };
  for (const Case &c : cases) {
    DspRig r;
    r.settle(c.flg);
    // Voice 0 plays noise (NON bit 0) and voice 1 takes pitch modulation (PMON bit 1) from it.
    r.w(0x3D, 0x01);
    r.w(0x2D, 0x02);
    r.gain(0, 0x7F);
    r.vw(1, 0x2, (uint8_t)c.pitch);
    r.vw(1, 0x3, (uint8_t)(c.pitch >> 8));
    r.w(0x4C, 0x01);
    r.cycles(c.cycles);
    EXPECT_EQ(r.voice(1).pitch_counter, c.counter) << "pitch " << c.pitch;
  }
  // Checks the voice 0 figures the cases rely on: output -16256 and OUTX (0x09) equal to -16384 *
  // 2032 >> 18 = -127.
  DspRig r;
  r.settle(0x20);
  r.w(0x3D, 0x01);
  r.gain(0, 0x7F);
  r.w(0x4C, 0x01);
  r.cycles(1);
  EXPECT_EQ(r.voice(0).output, -16256);
  EXPECT_EQ(dsp_read(r.dsp, 0x09), (uint8_t)((-16384 * 2032) >> 18));
}

// Two noise voices at volume 127 saturate the dry mix before the main volume.
TEST(DspMix, MainVolumeSaturates) {
  struct Case {
    uint8_t voices;
    int8_t main_volume;
    int16_t left;
  } cases[] = {{0x03, -128, 32767}, {0x03, 127, -32512}, {0x01, -128, 32258}, {0x01, 0, 0}};
  for (const Case &c : cases) {
    DspRig r;
    r.settle(0x20);
    r.w(0x3D, c.voices);
    for (int v = 0; v < 2; v++) {
      r.vw(v, 0x0, 127);
      r.gain(v, 0x7F);
    }
    r.w(0x0C, (uint8_t)c.main_volume);
    r.w(0x4C, c.voices);
    uint32_t at = dsp_output_ring_write(r.dsp);
    r.cycles(1);
    EXPECT_EQ(r.ring_l(at), c.left) << "voices " << (int)c.voices << " main " << (int)c.main_volume;
    EXPECT_EQ(r.ring_r(at), 0);
  }
}

TEST(DspReset, MutedAndEchoWritesOffUntilFlg) {
  DspRig r;
  EXPECT_EQ(dsp_read(r.dsp, 0x7C), 0xFF);
  for (int i = 0; i < 16; i++) r.aram[i] = 0x40;  // an echo buffer at ESA 0
  std::vector<uint8_t> before = r.aram;
  // Echo volume and FIR tap 7 are set, but until FLG is written the output stays silent and the
  // echo buffer unwritten.
  r.w(0x2C, 127);
  r.w(0x7F, 64);
  r.cycles(20);
  EXPECT_EQ(r.aram, before);
  for (uint32_t k = 0; k < 20; k++) EXPECT_EQ(r.ring_l(k), 0);
  // FLG 0 leaves reset and mute and turns echo writes on.
  r.w(0x6C, 0x00);
  r.cycles(8);
  EXPECT_NE(r.aram, before);
  EXPECT_NE(r.ring_l(20), 0);  // the echo read just before the first write
}

// Voice 0 feeds -16256 per frame into the echo; the dry mix is off and the
// FIR passes the newest sample through (C7 = 64).
void echo_rig(DspRig &r, uint8_t edl) {
  // Voice 0 plays noise (NON) into the echo (EON); ESA 0x40 puts the buffer at 0x4000, and FLG 0
  // turns echo writes on before key-on.
  r.w(0x3D, 0x01);
  r.w(0x4D, 0x01);
  r.vw(0, 0x0, 64);
  r.vw(0, 0x1, 64);
  r.gain(0, 0x7F);
  r.w(0x2C, 127);
  r.w(0x3C, 127);
  r.w(0x0D, 64);
  r.w(0x7F, 64);
  r.w(0x6D, 0x40);
  r.w(0x7D, edl);
  r.settle(0x00);
  r.w(0x4C, 0x01);
}

TEST(DspEcho, DelayAndFeedback) {
  DspRig r;
  echo_rig(r, 1);
  uint32_t base = dsp_output_ring_write(r.dsp);
  r.cycles(1100);
  // EDL 1 is 2048 bytes, 512 frames of four bytes, so the first echo comes back at frame 512; with
  // feedback EFB 64 the second pass at frame 1024 is louder.
  struct Row {
    uint32_t frame;
    int16_t left;
  } rows[] = {{511, 0}, {512, -8065}, {1023, -8065}, {1024, -10081}};
  for (const Row &row : rows) {
    EXPECT_EQ(r.ring_l(base + row.frame), row.left) << "frame " << row.frame;
    EXPECT_EQ(r.ring_r(base + row.frame), row.left) << "frame " << row.frame;
  }
}

TEST(DspEcho, ZeroDelayReusesOneFrame) {
  DspRig r;
  echo_rig(r, 0);
  std::vector<uint8_t> before = r.aram;
  r.cycles(50);
  // EDL 0 uses only the four bytes at 0x4000, one frame reused every cycle, so no other byte of
  // audio RAM may change; left and right come out equal.
  for (uint32_t a = 0; a < 0x10000; a++) {
    if (a >= 0x4000 && a < 0x4004) continue;
    ASSERT_EQ(r.aram[a], before[a]) << "address " << a;
  }
  EXPECT_NE(r.aram[0x4001], 0);
  EXPECT_EQ(r.aram[0x4000], r.aram[0x4002]);
  EXPECT_EQ(r.aram[0x4001], r.aram[0x4003]);
}

TEST(DspEcho, FirTaps) {
  struct Case {
    const char *name;
    int8_t c[8];
    int16_t h[8];  // echo samples oldest first, as read (word >> 1)
    int16_t left;  // echo volume -128: the negated FIR output
  } cases[] = {
      {"newest tap", {0, 0, 0, 0, 0, 0, 0, 64}, {0, 0, 0, 0, 0, 0, 0, 1000}, -1000},
      {"oldest tap", {64, 0, 0, 0, 0, 0, 0, 0}, {1000, 0, 0, 0, 0, 0, 0, 0}, -1000},
      {"first seven wrap",
       {127, 127, 127, 127, 127, 127, 127, 0},
       {16383, 16383, 16383, 16383, 16383, 16383, 16383, 0},
       -30962},
      {"last tap clamps", {0, 0, 0, 0, 0, 0, 127, 127}, {0, 0, 0, 0, 0, 0, 16383, 16383}, -32766},
      {"bit 0 cleared", {0, 0, 0, 0, 0, 0, 0, 64}, {0, 0, 0, 0, 0, 0, 0, -3}, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DspRig r;
    // Tap k goes to register k << 4 | 0xF and history sample k to frame k of the buffer at 0x4000,
    // stored doubled on both sides.
    for (int k = 0; k < 8; k++) {
      r.w((uint8_t)(k << 4 | 0xF), (uint8_t)c.c[k]);
      uint16_t word = (uint16_t)(c.h[k] * 2);
      for (int side = 0; side < 2; side++) {
        r.aram[0x4000 + k * 4 + side * 2] = (uint8_t)word;
        r.aram[0x4001 + k * 4 + side * 2] = (uint8_t)(word >> 8);
      }
    }
    r.w(0x2C, 0x80);
    r.w(0x6D, 0x40);
    r.w(0x7D, 1);
    r.settle(0x20);
    uint32_t base = dsp_output_ring_write(r.dsp);
    // Eight frames with echo writes off read all eight history frames, and the last one filters
    // them all. E.g. 16383 * 127 >> 6 = 32510; seven of them sum to 227570, which wraps to 30962;
    // two clamp to 32767 and lose bit 0 to 32766; -3 * 64 >> 6 = -3 loses bit 0 to -4.
    r.cycles(8);
    EXPECT_EQ(r.ring_l(base + 7), c.left);
  }
}

// A ring image whose frame i is (i, -i).
std::vector<uint8_t> ring_image(uint32_t write, uint32_t read) {
  // The image holds kDspRingFrames frames of four bytes, then the write and read counts as 32-bit
  // values.
  std::vector<uint8_t> image(kDspRingImageSize);
  for (uint32_t i = 0; i < kDspRingFrames; i++) {
    int16_t f[2] = {(int16_t)i, (int16_t)-(int)i};
    std::memcpy(&image[i * 4], f, 4);
  }
  std::memcpy(&image[kDspRingFrames * 4], &write, 4);
  std::memcpy(&image[kDspRingFrames * 4 + 4], &read, 4);
  return image;
}

TEST(DspRing, FullRingDropsNewFrames) {
  DspRig r;
  r.cycles(kDspRingFrames);
  EXPECT_EQ(dsp_available(r.dsp), (uint32_t)kDspRingFrames);
  // Once full, further frames are dropped and the write count stays put; advancing the read count
  // by 10 frees slots that the next 20 frames fill again.
  r.cycles(3);
  EXPECT_EQ(dsp_output_ring_write(r.dsp), (uint32_t)kDspRingFrames);
  dsp_advance(r.dsp, 10);
  r.cycles(20);
  EXPECT_EQ(dsp_available(r.dsp), (uint32_t)kDspRingFrames);
}

TEST(DspRing, TrimAdvanceAndCopy) {
  DspRig r;
  std::vector<uint8_t> image = ring_image(534, 0);
  ASSERT_TRUE(dsp_output_ring_restore(r.dsp, image.data()));
  // 534 frames waiting, trimmed to the newest 100: the 434 oldest are dropped and slot 434 becomes
  // the first readable frame.
  EXPECT_EQ(dsp_trimSamples(r.dsp, 100), 434u);
  int16_t l, rr;
  dsp_peek(r.dsp, 0, &l, &rr);
  EXPECT_EQ(l, 434);
  EXPECT_EQ(rr, -434);
  EXPECT_EQ(dsp_trimSamples(r.dsp, 100), 0u);
  dsp_advance(r.dsp, 30);
  EXPECT_EQ(dsp_available(r.dsp), 70u);
  int16_t out[2 * 100];
  EXPECT_EQ(dsp_getSamples(r.dsp, out, 0), 0);
  // After advancing 30, 70 remain and all are copied: the first is frame 464, and the right sample
  // of the 70th is -(464 + 69) = -533.
  EXPECT_EQ(dsp_getSamples(r.dsp, out, 100), 70);
  EXPECT_EQ(out[0], 464);
  EXPECT_EQ(out[139], -533);
  // Advancing past the last frame stops at the write count.
  dsp_advance(r.dsp, 5);
  EXPECT_EQ(dsp_output_ring_write(r.dsp) - r.dsp->st.ring_read, 0u);
}

// A copy whose frames run past the last slot continues at slot 0, in order,
// whatever the counts' wrap (read counts near the top of 32 bits included).
TEST(DspRing, CopyRunsOnAcrossTheRingEnd) {
  struct Case {
    uint32_t read, fill;
    int ask;
  } cases[] = {
      {kDspRingFrames - 3, 10, 10},  {kDspRingFrames - 1, 2, 5},          {kDspRingFrames, 4, 4},
      {0xFFFFFFFEu, 6, 6},           {3 * kDspRingFrames - 100, 300, 250},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read);
    DspRig r;
    // Restore puts the read count at c.read with c.fill frames after it; the copy returns at most
    // c.fill frames, each the slot read + i taken modulo the ring size.
    std::vector<uint8_t> image = ring_image(c.read + c.fill, c.read);
    ASSERT_TRUE(dsp_output_ring_restore(r.dsp, image.data()));
    std::vector<int16_t> out(2 * (size_t)c.ask + 2, 0x5A5A);
    const int want = c.ask < (int)c.fill ? c.ask : (int)c.fill;
    ASSERT_EQ(dsp_getSamples(r.dsp, out.data(), c.ask), want);
    for (int i = 0; i < want; i++) {
      const int16_t slot = (int16_t)((c.read + (uint32_t)i) & kDspRingMask);
      EXPECT_EQ(out[2 * i], slot) << i;
      EXPECT_EQ(out[2 * i + 1], (int16_t)-slot) << i;
    }
    EXPECT_EQ(out[2 * want], 0x5A5A);  // nothing past the frames taken
    EXPECT_EQ(dsp_available(r.dsp), c.fill - (uint32_t)want);
  }
}

TEST(DspRing, WriteCountStaysWithinTheRing) {
  struct Case {
    uint32_t read, set, expect;
  } cases[] = {
      {1000, 500, 1000},     {1000, 1000, 1000},          {1000, 5000, 5000},
      {1000, 9192, 9192},    {1000, 9193, 9192},          {0xFFFFFF00u, 0x10, 0x10},
      {0x10, 0xFFFFFFF0u, 0x10},
  };
  // A write count behind the read count is ignored, one past a full ring ahead is clamped (9193 to
  // 9192), and counts compare across 32-bit wrap: 0x10 is 0x110 ahead of 0xFFFFFF00, while
  // 0xFFFFFFF0 is behind 0x10.
  for (const Case &c : cases) {
    DspRig r;
    std::vector<uint8_t> image = ring_image(c.read, c.read);
    dsp_output_ring_restore(r.dsp, image.data());
    dsp_output_ring_set_write(r.dsp, c.set);
    EXPECT_EQ(dsp_output_ring_write(r.dsp), c.expect) << c.read << " " << c.set;
  }
  DspRig r;
  // A restored image with 49990 frames waiting loads clamped to a full ring.
  std::vector<uint8_t> image = ring_image(50000, 10);
  ASSERT_TRUE(dsp_output_ring_restore(r.dsp, image.data()));
  EXPECT_EQ(dsp_available(r.dsp), (uint32_t)kDspRingFrames);
}

TEST(DspRing, SaveRestoreAndMissingParts) {
  DspRig r;
  std::vector<uint8_t> image = ring_image(300, 20), saved(kDspRingImageSize);
  ASSERT_TRUE(dsp_output_ring_restore(r.dsp, image.data()));
  ASSERT_TRUE(dsp_output_ring_save(r.dsp, saved.data()));
  EXPECT_EQ(saved, image);
  // A null state or null buffer makes save and restore return false, and the queries return 0.
  EXPECT_FALSE(dsp_output_ring_save(nullptr, saved.data()));
  EXPECT_FALSE(dsp_output_ring_restore(nullptr, saved.data()));
  EXPECT_FALSE(dsp_output_ring_save(r.dsp, nullptr));
  EXPECT_FALSE(dsp_output_ring_restore(r.dsp, nullptr));
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);
  EXPECT_EQ(dsp_available(nullptr), 0u);
}

TEST(DspRing, SuppressedFramesStayOutOfTheRing) {
  DspRig r;
  dsp_set_output_suppressed(r.dsp, true);
  r.cycles(100);
  EXPECT_EQ(dsp_output_ring_write(r.dsp), 0u);
  dsp_set_output_suppressed(r.dsp, false);
  r.cycles(3);
  EXPECT_EQ(dsp_output_ring_write(r.dsp), 3u);
}

// A SaveLoadStream over a byte vector: direction 1 appends what is transferred, any other
// direction copies out from position, and both advance position. s is the first member, so
// transfer casts the stream pointer back to the MemStream.
struct MemStream {
  SaveLoadStream s{};
  std::vector<uint8_t> bytes;
  static void transfer(SaveLoadStream *s, void *data, uint64_t length) {
    MemStream *m = (MemStream *)s;
    if (s->direction == 1) {
      const uint8_t *p = (const uint8_t *)data;
      m->bytes.insert(m->bytes.end(), p, p + length);
    } else {
      std::memcpy(data, m->bytes.data() + s->position, length);
    }
    s->position += length;
  }
  MemStream(uint8_t dir) {
    s.transfer = transfer;
    s.direction = dir;
  }
};

TEST(DspState, SaveloadRoundTripsTheStateBlock) {
  DspRig a;
  dsp_demo_setup(a);
  a.cycles(2000);
  MemStream out(1);
  dsp_saveload(a.dsp, &out.s);
  ASSERT_EQ(out.bytes.size(), (size_t)kDspStateSize);
  DspRig b;
  MemStream in(0);
  in.bytes = out.bytes;
  // b gets a's audio RAM so both continue from the same memory; after 1000 more cycles each, the
  // whole DspState must match.
  b.aram = a.aram;
  dsp_saveload(b.dsp, &in.s);
  a.cycles(1000);
  b.cycles(1000);
  EXPECT_EQ(std::memcmp(&a.dsp->st, &b.dsp->st, sizeof(DspState)), 0);
  // A block that claims more than the ring holds loads clamped.
  uint32_t huge = 0x7000000;
  std::memcpy(&in.bytes[33652], &huge, 4);
  in.s.position = 0;
  dsp_saveload(b.dsp, &in.s);
  EXPECT_EQ(dsp_available(b.dsp), (uint32_t)kDspRingFrames);
}

// The filter keeps only voice 0: the output equals a run in which voice 1
// is silent, echo included.
TEST(DspVoiceMask, FilterMatchesARunWithoutTheOtherVoices) {
  EXPECT_FALSE(dsp_set_output_voices(nullptr, 0x01));
  DspRig all, alone;
  EXPECT_TRUE(dsp_set_output_voices(all.dsp, 0xFF));
  EXPECT_EQ(all.dsp->filter, nullptr);
  ASSERT_TRUE(dsp_set_output_voices(all.dsp, 0x01));
  for (DspRig *r : {&all, &alone}) {
    r->w(0x3D, 0x03);
    r->w(0x4D, 0x03);
    r->vw(0, 0x0, 20);
    r->gain(0, 0x7F);
    // The only difference is voice 1's volume, 0 in alone. Both voices are in EON, so the filter
    // must drop voice 1 from the echo input as well.
    r->vw(1, 0x0, r == &alone ? 0 : 90);
    r->gain(1, 0x5F);
    r->w(0x0C, 100);
    r->w(0x2C, 60);
    r->w(0x0D, 40);
    r->w(0x7F, 64);
    r->w(0x6D, 0x40);
    r->w(0x7D, 1);
    r->settle(0x3E);
    r->w(0x4C, 0x03);
    r->cycles(1500);
  }
  for (uint32_t k = 0; k < 1501; k++) ASSERT_EQ(all.ring_l(k), alone.ring_l(k)) << "frame " << k;
  // Frame 1200 is non-zero, so the match isn't two silent runs.
  EXPECT_NE(all.ring_l(1200), 0);
  // With the filter suspended voice 1 is heard again and the next frame differs.
  dsp_suspend_output_filter(all.dsp, true);
  uint32_t at = dsp_output_ring_write(all.dsp);
  all.cycles(1);
  alone.cycles(1);
  EXPECT_NE(all.ring_l(at), alone.ring_l(at));
}

}  // namespace
