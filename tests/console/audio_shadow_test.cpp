/*
 * Checks a verifier that compares a shadow audio stream with the hardware stream one window at a
 * time and decides whether the shadow may replace the dry mix. ShadowEnv scopes the environment
 * variable that dsp_shadow_create and dsp_init read. fresh_verifier builds a zeroed, initialised
 * DspShadow without that variable. feed_window returns the last verdict of a whole window: 0 means
 * not judged, 1 a matching window and 2 a failing one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/audio_shadow.h"
#include "console/dsp.h"
#include "support/dsp_rig.h"

namespace {

// The destructor always unsets the variable, so each case and each later test starts without it.
struct ShadowEnv {
  explicit ShadowEnv(const char *value) {
    if (value)
      setenv("HALVEX_AUDIO_SHADOW", value, 1);
    else
      unsetenv("HALVEX_AUDIO_SHADOW");
  }
  ~ShadowEnv() { unsetenv("HALVEX_AUDIO_SHADOW"); }
};

TEST(AudioShadow, SwitchedByTheEnvironment) {
  struct Case {
    const char *value;
    bool created;
  } cases[] = {{nullptr, false}, {"0", false}, {"00", true}, {"1", true}};
  for (const Case &c : cases) {
    ShadowEnv env(c.value);
    DspShadow *s = dsp_shadow_create();
    EXPECT_EQ(s != nullptr, c.created) << (c.value ? c.value : "unset");
    if (s) {
      EXPECT_EQ(s->gain, 1.0f);
      EXPECT_EQ(s->windows_needed, 1u);
      EXPECT_EQ(s->enabled, 1u);
    }
    dsp_shadow_free(s);
    Dsp *dsp = dsp_init(nullptr);
    EXPECT_EQ(dsp->shadow != nullptr, c.created);
    dsp_free(dsp);
  }
}

// One window (65536 frames) of a slowly swelling level; the shadow side is
// the hardware level times `ratio`, or an unrelated swell when `unrelated`.
int feed_window(DspShadow *s, float level, float ratio, bool unrelated = false) {
  int result = 0;
  for (int i = 0; i < kShadowPoints * kShadowFramesPerPoint; i++) {
    // The hardware sample is level times an envelope between 0.5 and 1.5, negated on every even
    // frame. The right channel passed below is always the negation of the left.
    float hw = level * (1.0f + 0.5f * std::sin(i * 0.0004f)) * (i & 1 ? 1 : -1);
    float sh = unrelated ? level * (1.0f + 0.5f * std::sin(i * 0.0031f + 1.0f)) : hw * ratio;
    int r = shadow_verifier_judge(s, hw, -hw, sh, -sh);
    // Every frame but the last must return 0, so a verdict appears only once the window is
    // complete.
    if (i + 1 < kShadowPoints * kShadowFramesPerPoint) {
      EXPECT_EQ(r, 0) << "judged before the window was full";
    }
    result = r;
  }
  return result;
}

DspShadow *fresh_verifier() {
  DspShadow *s = (DspShadow *)std::calloc(1, sizeof(DspShadow));
  shadow_verifier_init(s);
  s->enabled = 1;
  return s;
}

TEST(AudioShadow, SilenceIsNeverJudged) {
  DspShadow *s = fresh_verifier();
  // A level of 0.001 counts as silence. Neither a matching ratio nor a ratio of 0.1 changes
  // shadow_in_use, in either direction.
  for (int w = 0; w < 3; w++) EXPECT_EQ(feed_window(s, 0.001f, 1.0f), 0);
  EXPECT_EQ(s->shadow_in_use, 0);
  s->shadow_in_use = 1;
  for (int w = 0; w < 4; w++) EXPECT_EQ(feed_window(s, 0.001f, 0.1f), 0);
  EXPECT_EQ(s->shadow_in_use, 1);
  dsp_shadow_free(s);
}

TEST(AudioShadow, SwitchesOnAndBacksOffAfterDegrading) {
  DspShadow *s = fresh_verifier();
  EXPECT_EQ(feed_window(s, 0.2f, 1.0f), 1);
  EXPECT_EQ(s->shadow_in_use, 1);
  // windows_needed doubles after each degradation, going 2, 4, 8 and 16, then stays at 16.
  const uint32_t needed_after[] = {2, 4, 8, 16, 16};
  for (uint32_t needed : needed_after) {
    SCOPED_TRACE(needed);
    for (int bad = 0; bad < 3; bad++) EXPECT_EQ(feed_window(s, 0.2f, 0.1f), 2);
    EXPECT_EQ(s->shadow_in_use, 0);
    EXPECT_EQ(s->windows_needed, needed);
    EXPECT_NE(std::string(s->message).find("shadow/canon correlation"), std::string::npos);
    s->message[0] = 0;
    // The shadow comes back only on the needed-th matching window in a row, for example the fourth
    // when needed is 4.
    for (uint32_t good = 1; good <= needed; good++) {
      EXPECT_EQ(feed_window(s, 0.2f, 1.0f), 1);
      EXPECT_EQ(s->shadow_in_use, good == needed);
    }
  }
  EXPECT_EQ(s->degradations, 5u);
  // A bad window in between restarts the count of good ones.
  for (int bad = 0; bad < 3; bad++) feed_window(s, 0.2f, 0.1f);
  feed_window(s, 0.2f, 1.0f);
  EXPECT_EQ(feed_window(s, 0.2f, 1.0f, true), 2);
  EXPECT_EQ(s->good_windows, 0u);
  dsp_shadow_free(s);
}

TEST(AudioShadow, CalibratesASteadyLevelOffset) {
  DspShadow *s = fresh_verifier();
  // A steady ratio of 0.5 is learned as an offset. Three windows return 0, gain becomes 1 / 0.5 =
  // 2, and the shadow stays off.
  for (int w = 0; w < 3; w++) EXPECT_EQ(feed_window(s, 0.2f, 0.5f), 0);
  EXPECT_EQ(s->calibrated, 1);
  EXPECT_NEAR(s->gain, 2.0f, 0.01f);
  EXPECT_EQ(s->shadow_in_use, 0);
  dsp_shadow_free(s);
}

// A constant noise voice with an echo buffer that always reads 1000: the
// shadow replaces only the dry mix, the echo is still added after it.
TEST(AudioShadow, EchoIsAddedAfterTheShadowMix) {
  ShadowEnv env("1");
  for (int in_use = 0; in_use < 2; in_use++) {
    DspRig r;
    ASSERT_NE(r.dsp->shadow, nullptr);
    r.dsp->shadow->shadow_in_use = (uint8_t)in_use;
    r.dsp->shadow->gain = 0.5f;
    r.aram[0x4000] = r.aram[0x4002] = 2000 & 0xFF;
    r.aram[0x4001] = r.aram[0x4003] = 2000 >> 8;
    r.w(0x3D, 0x01);
    r.vw(0, 0x0, 64);
    r.gain(0, 0x7F);
    r.w(0x0C, 127);
    r.w(0x2C, 127);
    r.w(0x7F, 64);
    r.w(0x6D, 0x40);
    r.settle(0x20);
    r.w(0x4C, 0x01);
    uint32_t at = dsp_output_ring_write(r.dsp);
    r.cycles(2);
    // Without the shadow the dry part is -16129, and gain 0.5 halves it to -8064. The same 992
    // from the echo is added in both cases.
    EXPECT_EQ(r.ring_l(at + 1), in_use ? -8064 + 992 : -16129 + 992);
  }
}

}  // namespace
