/*
 * Checks the output stage between the DSP's sample ring and the device. push writes frames
 * straight into the ring, and render asks rtl_render_audio_dsp for stereo frames. The tests cover
 * the start fill with its fade-in, the fade-outs on reset and underflow, device rate limits, rate
 * steering, the cut after fast forward, speculative frames and the producer cursor. SetUp and
 * TearDown reset the shared output state around each test, and the steering test also calls them
 * itself between its cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "console/dsp.h"
#include "console/snes.h"
#include "runtime/audio/audio_output.h"

namespace {

struct AudioOutput : testing::Test {
  std::vector<uint8_t> aram = std::vector<uint8_t>(0x10000);
  Dsp *dsp = nullptr;

  void SetUp() override {
    dsp = dsp_init(aram.data());
    rtl_audio_output_reset_all();
    RtlSetAudioOutputRate(32040);
    render(kAudioFadeSteps);  // let the reset's fade-out run out on an empty ring
  }
  void TearDown() override {
    // Clearing the wait hook and speculative mode before the reset keeps them from reaching the
    // next test.
    RtlAudioSetProducerWait(nullptr);
    rtl_set_speculative_frame_dsp(dsp, false);
    rtl_audio_output_reset_all();
    dsp_free(dsp);
  }
  void push(int count, int16_t l, int16_t r) {
    for (int i = 0; i < count; i++) {
      // Writes interleaved left-right pairs straight into the ring, with the write index wrapping
      // through kDspRingMask, without running the DSP.
      uint32_t slot = dsp->st.ring_write++ & kDspRingMask;
      dsp->st.ring[slot * 2] = l;
      dsp->st.ring[slot * 2 + 1] = r;
    }
  }
  std::vector<int16_t> render(int n) {
    // The buffer is filled with 0x5555 so that any frame the renderer leaves unwritten would show;
    // the checks expect every frame to be written, with silence as 0.
    std::vector<int16_t> out(n * 2, 0x5555);
    rtl_render_audio_dsp(dsp, out.data(), n, 2);
    return out;
  }
};

// This is the expected fade-in: frame k of a start is scaled by k/64 until k reaches 64, so at
// k=32 a value of 6400 becomes 3200.
int fade_in(int v, int k) { return k < 64 ? v * k / 64 : v; }

TEST_F(AudioOutput, RenderingStartsAtTheTargetFillWithAFadeIn) {
  push(2135, 6400, -6400);
  std::vector<int16_t> out = render(100);
  // With 2135 frames queued the fill is still below the start fill, so the output stays silent and
  // nothing is taken from the ring.
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(dsp_available(dsp), 2135u);
  push(1, 6400, -6400);
  out = render(100);
  for (int k = 0; k < 100; k++) {
    ASSERT_EQ(out[k * 2], fade_in(6400, k)) << k;
    ASSERT_EQ(out[k * 2 + 1], fade_in(-6400, k)) << k;
  }
  // At 32040 Hz one ring frame is used per output frame, so 2136 - 100 leaves 2036.
  EXPECT_EQ(dsp_available(dsp), 2036u);
}

TEST_F(AudioOutput, ResetFadesOutBeforeRenderingAgain) {
  push(3000, 1000, 1000);
  render(200);
  rtl_audio_output_reset_renderer();
  std::vector<int16_t> out = render(70);
  // After a reset the last frame fades out at once: the first frame is 1000 * 63/64 = 984, output
  // is zero from frame 63 on, and the ring keeps its 2800 frames.
  EXPECT_EQ(out[0], 1000 * 63 / 64);
  EXPECT_EQ(out[63 * 2], 0);
  EXPECT_EQ(out[69 * 2], 0);
  EXPECT_EQ(dsp_available(dsp), 2800u);
  out = render(3);
  EXPECT_EQ(out[2], 1000 / 64);  // rendering again, fading in
}

TEST_F(AudioOutput, UnderflowFadesTheLastFrameOutAndPrimesAgain) {
  push(2136, 1000, -1000);
  std::vector<int16_t> out = render(3000);
  // Only 2135 of the 2136 frames are played and one stays in the ring; from frame 2135 the last
  // value fades out over 64 frames.
  EXPECT_EQ(out[2134 * 2], 1000);
  for (int j = 0; j < 64; j++) {
    ASSERT_EQ(out[(2135 + j) * 2], 1000 * (63 - j) / 64) << j;
    ASSERT_EQ(out[(2135 + j) * 2 + 1], -1000 * (63 - j) / 64) << j;  // toward zero
  }
  // For the right channel at j=0, -1000 * 63 / 64 = -984.375, which truncates toward zero to -984.
  EXPECT_EQ(out[2135 * 2 + 1], -984);
  for (int i = 2135 + 64; i < 3000; i++) ASSERT_EQ(out[i * 2], 0) << i;
  EXPECT_EQ(dsp_available(dsp), 1u);
  out = render(10);
  EXPECT_EQ(dsp_available(dsp), 1u);
  push(2135, 1000, -1000);
  out = render(3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 1000 / 64);
}

TEST_F(AudioOutput, DeviceRateBounds) {
  struct Case {
    double rate, expect;
  } cases[] = {{7999, 32040}, {192001, 32040}, {48000, 48000}, {8000, 8000}, {192000, 192000},
               {NAN, 192000}};
  // Rates from 8000 to 192000 Hz inclusive are kept and all others fall back to 32040, while NaN
  // is expected to come out as 192000.
  for (const Case &c : cases) {
    RtlSetAudioOutputRate(c.rate);
    EXPECT_EQ(RtlAudioOutputRate(), c.expect) << c.rate;
  }
}

// A producer at `speed` times the nominal 32040 Hz against a 48 kHz device:
// every block consumes within the steering bounds, and the fill settles
// where the steered step matches the producer.
TEST_F(AudioOutput, SteeringKeepsTheStepInBoundsAndTheFillNearTarget) {
  struct Case {
    double speed;
    int blocks;
    double settle_low, settle_high;  // fill over the last 500 blocks
  } cases[] = {
      {1.0, 4000, 2100, 2170},
      {1.003, 4000, 2230, 2300},
      {0.998, 4000, 2020, 2090},
      {1.02, 300, 0, 1e9},  // beyond the steering range: the step stays pinned
  };
  const int n = 480;
  // One block is 480 device frames, so at the nominal ratio it uses 32040/48000 * 480 = 320.4 ring
  // frames; the bounds below then allow floor(318.798) = 318 up to ceil(322.002) = 323.
  const double nominal = 32040.0 / 48000.0 * n;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.speed);
    TearDown();
    SetUp();
    RtlSetAudioOutputRate(48000);
    push(3000, 0, 0);
    double owed = 0;
    double low = 1e9, high = -1e9;
    for (int b = 0; b < c.blocks; b++) {
      // The fraction left over carries into the next block, so over many blocks the producer adds
      // exactly nominal * speed frames per block.
      owed += nominal * c.speed;
      push((int)owed, 0, 0);
      owed -= (int)owed;
      uint32_t before = dsp->st.ring_read;
      double fill = dsp_available(dsp);  // what the steering sees
      render(n);
      uint32_t consumed = dsp->st.ring_read - before;
      ASSERT_GE(consumed, (uint32_t)std::floor(nominal * 0.995)) << "block " << b;
      ASSERT_LE(consumed, (uint32_t)std::ceil(nominal * 1.005)) << "block " << b;
      if (b >= c.blocks - 500) {
        low = std::min(low, fill);
        high = std::max(high, fill);
      }
    }
    EXPECT_GE(low, c.settle_low);
    EXPECT_LE(high, c.settle_high);
  }
}

TEST_F(AudioOutput, FastForwardEndCutsTheRingAndCrossfades) {
  push(2136, 1000, 1000);
  render(200);
  ASSERT_EQ(g_audio_last_output_l, 1000);
  dsp_trimSamples(dsp, 0);
  push(6000, -2000, -2000);
  rtl_audio_set_fast_forward_dsp(dsp, true);
  EXPECT_EQ(dsp_available(dsp), 6000u);
  rtl_audio_set_fast_forward_dsp(dsp, false);
  // Leaving fast forward cuts the ring down to the target fill and opens the recovery window.
  EXPECT_EQ(dsp_available(dsp), (uint32_t)kAudioTargetFill);
  EXPECT_EQ(g_audio_recovery_frames, kAudioRecoveryWindow);
  std::vector<int16_t> out = render(200);
  for (int j = 0; j < 200; j++) {
    // The crossfade runs over 128 frames, from the last output 1000 to the new -2000: at j=0 it
    // gives (-2000 + 127000)/128 = 976 after truncation.
    int expect = j < 128 ? (-2000 * (1 + j) + 1000 * (127 - j)) / 128 : -2000;
    ASSERT_EQ(out[j * 2], expect) << j;
    ASSERT_EQ(out[j * 2 + 1], expect) << j;
  }
  // Within the window a ring that fills up again is cut again; a quiet
  // frame only shrinks the window.
  rtl_audio_set_fast_forward_dsp(dsp, false);
  EXPECT_EQ(g_audio_recovery_frames, kAudioRecoveryWindow - 1);
  push(3000, -2000, -2000);
  rtl_audio_set_fast_forward_dsp(dsp, false);
  EXPECT_EQ(dsp_available(dsp), (uint32_t)kAudioTargetFill);
  EXPECT_EQ(g_audio_recovery_frames, kAudioRecoveryWindow);
  EXPECT_EQ(g_audio_recovery_remaining, kAudioCrossfadeFrames);
  rtl_audio_set_fast_forward_dsp(dsp, true);
  EXPECT_EQ(g_audio_recovery_frames, 0);
  EXPECT_EQ(g_audio_recovery_remaining, 0);
}

int g_waits;
// Counts how often the output stage calls the producer wait hook. The inner call does not reach
// this hook again, so a normal frame counts exactly 1.
void counting_wait() {
  g_waits++;
  RtlAudioWaitForConsumer();  // never re-entered on the same thread
}

TEST_F(AudioOutput, SpeculativeFramesAreSilentAndNeverWait) {
  RtlAudioSetProducerWait(counting_wait);
  struct Case {
    bool speculative, fast_forward;
    int waits;
    uint32_t frames_written;
  } cases[] = {{false, false, 1, 10}, {true, false, 0, 0}, {false, true, 0, 10}};
  // Speculative frames write nothing and never wait, while fast-forward frames write their 10
  // frames but skip the wait.
  for (const Case &c : cases) {
    g_waits = 0;
    rtl_set_speculative_frame_dsp(dsp, c.speculative);
    if (c.fast_forward) rtl_audio_set_fast_forward_dsp(dsp, true);
    EXPECT_EQ(RtlSpeculativeFrame(), c.speculative);
    uint32_t before = dsp_output_ring_write(dsp);
    for (int i = 0; i < 10; i++) dsp_cycle(dsp);
    RtlAudioWaitForConsumer();
    EXPECT_EQ(g_waits, c.waits);
    EXPECT_EQ(dsp_output_ring_write(dsp) - before, c.frames_written);
    rtl_audio_set_fast_forward_dsp(dsp, false);
  }
}

TEST_F(AudioOutput, ProducerCursorRewindsWithinTheRing) {
  push(100, 1, 1);
  dsp_advance(dsp, 50);
  uint32_t cursor = rtl_audio_producer_cursor_dsp(dsp);
  EXPECT_EQ(cursor, 100u);
  push(500, 2, 2);
  rtl_audio_rewind_producer_dsp(dsp, cursor);
  // The cursor is the ring's write index, 100. Rewinding to it takes back the 500 newer frames and
  // leaves 50 unread past the read index at 50, and a cursor behind the read index gives an empty
  // ring.
  EXPECT_EQ(dsp_available(dsp), 50u);
  rtl_audio_rewind_producer_dsp(dsp, 10);
  EXPECT_EQ(dsp_available(dsp), 0u);
  // Without a console the live cursor is 0. The process's console may be
  // up after an earlier test built it; it is set aside for the check.
  Snes *const console = g_snes;
  g_snes = nullptr;
  EXPECT_EQ(RtlAudioProducerCursor(), 0u);
  g_snes = console;
}

}  // namespace
