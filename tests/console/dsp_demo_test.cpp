/*
 * Runs the demo DSP set-up for 600 video frames, drains every stereo frame the DSP produces, and
 * pins the result by its peak level and a 64-bit hash.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/dsp_rig.h"

namespace {

// FNV-1a over each sample's two bytes, low byte first, so the value doesn't depend on host byte
// order.
uint64_t fnv1a64(const int16_t *samples, size_t count) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < count; i++) {
    uint16_t s = (uint16_t)samples[i];
    for (int b = 0; b < 2; b++) {
      h ^= (uint8_t)(s >> (8 * b));
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

// 600 video frames of the demo set-up. Set HALVEX_DSP_DEMO_WAV to a path
// to listen to it.
TEST(DspDemo, SixHundredFramesGiveAFixedHash) {
  DspRig rig;
  dsp_demo_setup(rig);
  std::vector<int16_t> out;
  out.reserve(600 * 534 * 2 + 16);
  int16_t block[534 * 2 + 2];
  for (int frame = 0; frame < 600; frame++) {
    dsp_demo_video_frame(rig, frame);
    int got;
    while ((got = dsp_getSamples(rig.dsp, block, 534)) > 0) out.insert(out.end(), block, block + got * 2);
  }
  ASSERT_EQ(out.size(), (size_t)(600 * 534 + 1) * 2);  // plus the settling frame
  int peak = 0;
  for (int16_t s : out) peak = std::max(peak, std::abs((int)s));
  // A peak between 2000 and full scale shows the demo is audible and never reaches the clip limit.
  EXPECT_GT(peak, 2000);
  EXPECT_LT(peak, 32767);
  if (const char *path = std::getenv("HALVEX_DSP_DEMO_WAV")) {
    EXPECT_TRUE(wav_write(path, out.data(), (uint32_t)(out.size() / 2), 32040));
  }
  EXPECT_EQ(fnv1a64(out.data(), out.size()), 0x9B05A10F87C4EC12ull);
}

}  // namespace
