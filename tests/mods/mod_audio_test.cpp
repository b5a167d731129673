/*
 * Tests the mod audio layer from outside, through its C calls. Clips are registered from 16-bit
 * PCM and get ids, and voices started on a clip return handles. snes_mod_audio_mix then adds every
 * live voice into the caller's interleaved buffer, applying gain, pitch, rate conversion, channel
 * folding and saturation. Each case registers, plays and mixes, then checks both the buffer
 * contents and whether the voice is still active. The fixture empties the voice and clip tables
 * around every test, so clip ids and voice slots start from the lowest numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_audio.h"
#include "mods/mod_runtime.h"

namespace {

// Stopping voices before unregistering, and sweeping every id from 1 to kModAudioClips, keeps id
// expectations independent of test order, such as the first clip getting id 1.
struct ModAudio : testing::Test {
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    snes_mod_audio_stop_all();
    for (uint32_t id = 1; id <= kModAudioClips; id++) snes_mod_audio_unregister(id);
  }
};

struct MixCase {
  const char *name;
  std::vector<int16_t> clip;
  uint32_t clip_channels;
  uint32_t clip_rate;
  int out_channels;
  int out_rate;
  int32_t gain;
  int32_t pitch;  // 0: leave at 1024
  std::vector<int16_t> buffer;  // mixed into; its length sets the frames
  std::vector<int16_t> want;
  bool active_after;
};

TEST_F(ModAudio, MixerOnKnownBuffers) {
  // Gain is a percentage where 100 is unity, capped at 200 and silent below zero. A stereo clip
  // folds to mono by averaging and truncating toward zero, so (101 + -2) / 2 = 49.5 gives 49. At
  // half rate the steps are 0, 0.5, 1 and 1.5, and the position past the last frame repeats that
  // frame before the voice ends.
  const MixCase cases[] = {
      {"mono into mono", {100, -200, 300}, 1, 32000, 1, 32000, 100, 0, {1, 1, 1, 1}, {101, -199, 301, 1}, false},
      {"mono into stereo", {100, -200}, 1, 32000, 2, 32000, 100, 0, {0, 5, 0, 5, 7, 7}, {100, 105, -200, -195, 7, 7},
       false},
      {"stereo into mono, truncated", {101, -2, -101, 2}, 2, 32000, 1, 32000, 100, 0, {0, 0}, {49, -49}, false},
      {"stereo into stereo", {100, -200, 300, -400}, 2, 32000, 2, 32000, 100, 0, {0, 0, 0, 0}, {100, -200, 300, -400},
       false},
      {"gain 250 plays at 200 %", {1000, -1000}, 1, 32000, 1, 32000, 250, 0, {0, 0}, {2000, -2000}, false},
      {"gain -5 is silent and still ends", {1000, 1000}, 1, 32000, 1, 32000, -5, 0, {3, 3}, {3, 3}, false},
      {"gain 50 truncates", {-3, 3}, 1, 32000, 1, 32000, 50, 0, {0, 0}, {-1, 1}, false},
      {"pitch 2048 skips frames", {0, 100, 200, 300, 400, 500}, 1, 32000, 1, 32000, 100, 2048, {0, 0, 0, 0},
       {0, 200, 400, 0}, false},
      {"half rate interpolates, the last frame holds", {0, 100}, 1, 16000, 1, 32000, 100, 0, {0, 0, 0, 0, 0},
       {0, 50, 100, 100, 0}, false},
      {"equal rates stop after the clip", {7, 7, 7}, 1, 48000, 1, 48000, 100, 0, {0, 0, 0}, {7, 7, 7}, false},
      {"saturation both ways", {30000, -30000}, 1, 32000, 1, 32000, 100, 0, {10000, -10000}, {32767, -32768},
       false},
      {"still playing after the block", {1, 2, 3, 4}, 1, 32000, 1, 32000, 100, 0, {0, 0}, {1, 2}, true},
  };
  for (const MixCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Registration takes frames, not samples, so an interleaved stereo clip of four samples is two
    // frames.
    const uint32_t frames = (uint32_t)(c.clip.size() / c.clip_channels);
    const uint32_t id = snes_mod_audio_register_pcm_s16(c.clip.data(), frames, c.clip_rate, c.clip_channels);
    ASSERT_NE(id, 0u);
    const uint32_t handle = snes_mod_audio_play_voice(id, c.gain);
    ASSERT_NE(handle, 0u);
    // Pitch is in 1024ths of normal speed, so 2048 reads frames 0, 2 and 4, and the fourth output
    // frame gets nothing.
    if (c.pitch) {
      ASSERT_TRUE(snes_mod_audio_set_voice_pitch(handle, c.pitch));
    }
    std::vector<int16_t> buffer = c.buffer;
    // The mixer's length is also in frames. The buffer's existing content stays and the voice is
    // added to it, clamped to the int16 range, so 10000 + 30000 gives 32767.
    snes_mod_audio_mix(buffer.data(), (int)(buffer.size() / (size_t)c.out_channels), c.out_rate, c.out_channels);
    EXPECT_EQ(buffer, c.want);
    EXPECT_EQ(snes_mod_audio_voice_active(handle), c.active_after);
    snes_mod_audio_stop_all();
    snes_mod_audio_unregister(id);
  }
}

TEST_F(ModAudio, LoopsWrapAndRefuseTooShortRanges) {
  const std::vector<int16_t> clip = {10, 20, 30, 40};
  const uint32_t id = snes_mod_audio_register_pcm_s16(clip.data(), 4, 32000, 1);
  struct Case {
    uint32_t start, end;
    std::vector<int16_t> want;
  } cases[] = {
      {1, 3, {10, 20, 30, 20, 30, 20, 30}},
      {0, 0, {10, 20, 30, 40, 10, 20, 30}},   // end 0: the whole clip
      {9, 3, {10, 20, 30, 10, 20, 30, 10}},   // start past the end: from frame 0
      {2, 99, {10, 20, 30, 40, 30, 40, 30}},  // end past the clip: its end
  };
  for (const Case &c : cases) {
    std::vector<int16_t> out(7, 0);
    // Playback runs from frame 0 into the loop and then repeats [start, end) with end exclusive,
    // so 1..3 gives 10, 20, 30 followed by 20, 30 pairs.
    const uint32_t handle = snes_mod_audio_play_loop(id, 100, c.start, c.end);
    ASSERT_NE(handle, 0u);
    snes_mod_audio_mix(out.data(), 7, 32000, 1);
    EXPECT_EQ(out, c.want) << c.start << ".." << c.end;
    // A looping voice never ends by itself; only stop_voice makes its handle inactive.
    EXPECT_TRUE(snes_mod_audio_voice_active(handle));
    snes_mod_audio_stop_voice(handle);
    EXPECT_FALSE(snes_mod_audio_voice_active(handle));
  }
  EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 3, 4), 0u);  // one frame cannot loop
  const int16_t one = 5;
  const uint32_t single = snes_mod_audio_register_pcm_s16(&one, 1, 32000, 1);
  // A one-frame clip cannot loop as a whole, yet the one-shot call still plays it.
  EXPECT_EQ(snes_mod_audio_play_loop(single, 100, 0, 0), 0u);
  EXPECT_TRUE(snes_mod_audio_play(single, 100));
}

TEST_F(ModAudio, HandlesTakeOverAndStopAll) {
  const std::vector<int16_t> clip(64, 1);
  const uint32_t id = snes_mod_audio_register_pcm_s16(clip.data(), 64, 32000, 1);
  uint32_t handles[8];
  for (int i = 0; i < 8; i++) handles[i] = snes_mod_audio_play_loop(id, 100, 0, 0);
  // The low four bits of a handle are the voice slot plus one, so eight voices fill slots 1
  // through 8.
  EXPECT_EQ(handles[0] & 15, 1u);
  EXPECT_EQ(handles[7] & 15, 8u);
  // All looping: the voice at the cursor (0) goes, the cursor moves to 1.
  const uint32_t ninth = snes_mod_audio_play_loop(id, 100, 0, 0);
  EXPECT_EQ(ninth & 15, 1u);
  EXPECT_FALSE(snes_mod_audio_voice_active(handles[0]));
  // A taken-over handle is dead for the setters as well as for the active check.
  EXPECT_FALSE(snes_mod_audio_set_voice_gain(handles[0], 50));
  EXPECT_FALSE(snes_mod_audio_set_voice_pitch(handles[0], 512));
  EXPECT_TRUE(snes_mod_audio_set_voice_gain(ninth, 50));
  // The cursor moved to slot 1, so the next take-over lands in slot 2.
  EXPECT_EQ(snes_mod_audio_play_loop(id, 100, 0, 0) & 15, 2u);

  // Seven looping and one one-shot: the one-shot goes, wherever the cursor is.
  snes_mod_audio_stop_all();
  for (int i = 0; i < 8; i++)
    handles[i] = i == 5 ? snes_mod_audio_play_voice(id, 100) : snes_mod_audio_play_loop(id, 100, 0, 0);
  const uint32_t taker = snes_mod_audio_play_voice(id, 100);
  // The one-shot sat at index 5, so the new voice takes slot 6 and the looping voice at index 4
  // survives.
  EXPECT_EQ(taker & 15, 6u);
  EXPECT_FALSE(snes_mod_audio_voice_active(handles[5]));
  EXPECT_TRUE(snes_mod_audio_voice_active(handles[4]));

  // Refused handles are zero, slot 1 with the top bit set, slot nibble 0, slot nibble 9 beyond the
  // eight voices, and a live handle with its upper bits changed.
  for (uint32_t bad : {0u, 0x80000001u, 0x10u, 0x19u, handles[4] + 16}) EXPECT_FALSE(snes_mod_audio_voice_active(bad));

  // Every stop_all raises the reset generation by one, even with no voice playing, so two calls
  // give +2.
  const uint32_t generation = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_FALSE(snes_mod_audio_voice_active(taker));
  snes_mod_audio_stop_all();  // nothing playing still counts
  EXPECT_EQ(snes_mod_audio_reset_generation(), generation + 2);

  // Unregistering a clip silences its voices.
  const uint32_t h = snes_mod_audio_play_voice(id, 100);
  // Unregistering stops the clip's voices, and the id cannot be played until it is registered
  // again.
  snes_mod_audio_unregister(id);
  EXPECT_FALSE(snes_mod_audio_voice_active(h));
  EXPECT_EQ(snes_mod_audio_play_voice(id, 100), 0u);
}

TEST_F(ModAudio, ClipLimits) {
  const int16_t sample[2] = {1, 2};
  struct Case {
    const int16_t *samples;
    uint32_t frames, rate, channels;
  } refused[] = {
      {nullptr, 1, 32000, 1}, {sample, 0, 32000, 1}, {sample, 1, 7999, 1},
      {sample, 1, 192001, 1}, {sample, 1, 32000, 3}, {sample, 1, 32000, 0},
      {sample, 8388609, 32000, 1},
      {sample, 0x80000001u, 32000, 2},  // frames x channels wraps in 32 bits
  };
  // Registration refuses null samples, zero frames, rates outside 8000 to 192000, channel counts
  // other than 1 or 2, and more than 8388608 frames. It also refuses a frames-times-channels
  // product that wraps, here 0x80000001 × 2 becoming 2.
  for (const Case &c : refused) EXPECT_EQ(snes_mod_audio_register_pcm_s16(c.samples, c.frames, c.rate, c.channels), 0u);

  // 16 MiB in one clip: only while nothing else holds memory.
  std::vector<int16_t> big(8388608, 3);
  const uint32_t small = snes_mod_audio_register_pcm_s16(sample, 1, 32000, 1);
  // 8388608 int16 frames are 16 MiB, so with the one-frame clip still held the request is refused
  // until that clip is unregistered.
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(big.data(), 8388608, 32000, 1), 0u);
  snes_mod_audio_unregister(small);
  const uint32_t whole = snes_mod_audio_register_pcm_s16(big.data(), 8388608, 32000, 1);
  // With the table empty again, the big clip gets the lowest id.
  EXPECT_EQ(whole, 1u);
  big.assign(big.size(), 0);  // the clip is a copy
  std::vector<int16_t> out(1, 0);
  snes_mod_audio_play(whole, 100);
  snes_mod_audio_mix(out.data(), 1, 32000, 1);
  EXPECT_EQ(out[0], 3);
  snes_mod_audio_unregister(whole);

  // Ids are handed out from 1 to 64 and the 65th registration is refused; an unregistered id is
  // the next one given out.
  for (uint32_t i = 1; i <= 64; i++) EXPECT_EQ(snes_mod_audio_register_pcm_s16(sample, 1, 32000, 1), i);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(sample, 1, 32000, 1), 0u);
  snes_mod_audio_unregister(5);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(sample, 1, 32000, 1), 5u);
}

TEST_F(ModAudio, MixerIgnoresBadBlocks) {
  const int16_t clip[2] = {100, 100};
  const uint32_t id = snes_mod_audio_register_pcm_s16(clip, 2, 32000, 1);
  const uint32_t handle = snes_mod_audio_play_voice(id, 100);
  std::vector<int16_t> out(4, 0);
  // Each call breaks one rule: a null buffer, zero frames, a rate below 8000, or three output
  // channels. The mixer returns without touching the buffer or any voice position.
  snes_mod_audio_mix(nullptr, 2, 32000, 2);
  snes_mod_audio_mix(out.data(), 0, 32000, 2);
  snes_mod_audio_mix(out.data(), 2, 7999, 2);
  snes_mod_audio_mix(out.data(), 2, 32000, 3);
  EXPECT_EQ(out, std::vector<int16_t>(4, 0));
  EXPECT_TRUE(snes_mod_audio_voice_active(handle));  // nothing advanced
}

}  // namespace
