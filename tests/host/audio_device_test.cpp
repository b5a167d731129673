#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <SDL.h>

#include "base/apu_lock.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "runtime/audio/audio_output.h"

namespace {

// A ring that renders a constant sample and shrinks by what it renders.
struct FakeRing {
  uint32_t available;
  int rendered_blocks = 0;
  int underflows = 0;
  uint32_t last_underflow_available = 0;
};

uint32_t fake_available(void *ctx) { return ((FakeRing *)ctx)->available; }
void fake_render(void *ctx, int16_t *out, int frames) {
  FakeRing *r = (FakeRing *)ctx;
  for (int i = 0; i < frames * 2; i++) out[i] = 1000;
  r->available = r->available > (uint32_t)frames ? r->available - frames : 0;
  r->rendered_blocks++;
}
void fake_underflow(void *ctx, uint32_t available, uint32_t) {
  FakeRing *r = (FakeRing *)ctx;
  r->underflows++;
  r->last_underflow_available = available;
}

struct Callback {
  FakeRing ring;
  AudioRingSource source{fake_available, fake_render, fake_underflow, &ring};
  std::vector<int16_t> block;
  AudioBlockState state{};
  explicit Callback(uint32_t available, int frames_per_block = 735) : block((size_t)frames_per_block * 2) {
    ring.available = available;
    state.block = block.data();
    state.frames_per_block = frames_per_block;
  }
  std::vector<int16_t> pull(int frames, int volume = 128) {
    std::vector<int16_t> out((size_t)frames * 2, 0x5555);
    audio_fill_request(&state, &source, (uint8_t *)out.data(), frames * 4, volume);
    return out;
  }
};

TEST(AudioCallback, PrimesOnlyAboveTheThresholdAndUnprimesWhenNearlyEmpty) {
  struct Case {
    uint32_t available;
    bool renders;
  } cases[] = {{0, false}, {2135, false}, {2136, true}, {8000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.available);
    Callback cb(c.available);
    auto out = cb.pull(735);
    EXPECT_EQ(cb.state.primed, c.renders && cb.ring.available > kAudioUnprimeAtMost);
    EXPECT_EQ(cb.ring.rendered_blocks, c.renders ? 1 : 0);
    EXPECT_EQ(cb.ring.underflows, c.renders ? 0 : 1);
    EXPECT_EQ(out[0], c.renders ? 1000 : 0);
    if (!c.renders) {
      EXPECT_EQ(cb.ring.last_underflow_available, c.available);
    }
  }
  // A render that leaves 3 frames unprimes; the next block is silence even
  // though frames remain.
  Callback cb(735 + 3);
  cb.state.primed = true;
  cb.pull(735);
  EXPECT_FALSE(cb.state.primed);
  auto out = cb.pull(735);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(cb.ring.underflows, 1);
  // Leaving 4 frames keeps rendering.
  Callback cb4(735 + 4);
  cb4.state.primed = true;
  cb4.pull(735);
  EXPECT_TRUE(cb4.state.primed);
}

TEST(AudioCallback, RequestsSpanBlocksAndVolumeScales) {
  Callback cb(8000, 100);
  // 250 frames: two whole blocks and half a third; the rest of the third is
  // served by the next request without another render.
  auto out = cb.pull(250);
  EXPECT_EQ(cb.ring.rendered_blocks, 3);
  for (int16_t s : out) ASSERT_EQ(s, 1000);
  cb.pull(50);
  EXPECT_EQ(cb.ring.rendered_blocks, 3);
  auto half = cb.pull(10, 64);
  EXPECT_EQ(half[0], 500);
  auto mute = cb.pull(10, 0);
  EXPECT_EQ(mute[0], 0);
}

TEST(AudioSettings, ValidationAndVolume) {
  struct Case {
    int freq, channels, samples, want_freq, want_channels, want_samples;
  } cases[] = {
      {8000, 2, 1000, 44100, 2, 2048}, {48000, 1, 512, 48000, 1, 512}, {48001, 3, 0, 44100, 2, 2048},
      {11025, 0, 4096, 11025, 2, 4096},
  };
  for (const Case &c : cases) {
    int f = c.freq, ch = c.channels, s = c.samples;
    audio_validate_settings(&f, &ch, &s);
    EXPECT_EQ(f, c.want_freq);
    EXPECT_EQ(ch, c.want_channels);
    EXPECT_EQ(s, c.want_samples);
  }
  EXPECT_EQ(audio_frames_per_block(44100), 735);
  EXPECT_EQ(audio_frames_per_block(48000), 800);
  EXPECT_EQ(audio_frames_per_block(32040), 534);
  EXPECT_EQ(audio_mixer_volume_for(100), 128);
  EXPECT_EQ(audio_mixer_volume_for(75), 96);
  EXPECT_EQ(audio_mixer_volume_for(50), 64);
  EXPECT_EQ(audio_mixer_volume_for(0), 0);
}

// The device opens as start-up asks, whatever the settings record holds by
// then: not at all with sound off, else at the rate asked for.
TEST(AudioDevice, OpensAsAskedAndNotAtAllWithSoundOff) {
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
  const double rate_before = RtlAudioOutputRate();
  g_config.enable_audio = 1;
  g_config.audio_freq = 44100;
  g_config.audio_samples = 512;

  ASSERT_TRUE(AudioDeviceOpen({false, 22050, 1024}));
  EXPECT_EQ(g_audio_device, 0u);
  EXPECT_EQ(g_audio_rate, 0);
  AudioDeviceClose();

  g_config.enable_audio = 0;
  ASSERT_TRUE(AudioDeviceOpen({true, 22050, 1024}));
  EXPECT_NE(g_audio_device, 0u);
  EXPECT_EQ(g_audio_rate, 22050);
  EXPECT_EQ(RtlAudioOutputRate(), 22050.0);
  AudioDeviceClose();
  EXPECT_EQ(g_audio_device, 0u);

  RtlSetAudioOutputRate(rate_before);
  g_config = Config{};
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The producer wait against a fake ring and a fake clock: the consumer
// takes `drain` frames per millisecond slept.
struct FakeConsumer {
  uint32_t available;
  uint32_t consumed = 0;
  uint32_t drain;
  uint32_t now_ms = 0;
  int sleeps = 0;
};
void consumer_read(void *ctx, uint32_t *available, uint32_t *consumed) {
  auto *c = (FakeConsumer *)ctx;
  *available = c->available;
  *consumed = c->consumed;
}
uint32_t consumer_ticks(void *ctx) { return ((FakeConsumer *)ctx)->now_ms; }
void consumer_delay(void *ctx, uint32_t ms) {
  auto *c = (FakeConsumer *)ctx;
  c->now_ms += ms;
  c->sleeps++;
  uint32_t take = c->drain * ms < c->available ? c->drain * ms : c->available;
  c->available -= take;
  c->consumed += take;
}

TEST(AudioProducerWait, WaitsForTheConsumerAndGivesUpOnAStalledDevice) {
  g_audio_consumer_stalled = false;
  struct Case {
    const char *name;
    uint32_t available, drain;
    int sleeps;
    bool stalled;
  } cases[] = {
      {"fill at the limit does not wait", 4096, 0, 0, false},
      {"draining consumer", 4196, 32, 4, false},
      {"stalled consumer times out", 6000, 0, 250, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_audio_consumer_stalled = false;
    FakeConsumer consumer{c.available, 0, c.drain};
    AudioWaitOps ops{consumer_read, consumer_ticks, consumer_delay, &consumer};
    audio_producer_wait(&ops);
    EXPECT_EQ(consumer.sleeps, c.sleeps);
    EXPECT_EQ(g_audio_consumer_stalled, c.stalled);
  }
  // After a timeout, later frames do not wait while the consumed count is
  // unchanged; once it moves, waiting resumes.
  g_audio_consumer_stalled = false;
  FakeConsumer stalled{6000, 0, 0};
  AudioWaitOps ops{consumer_read, consumer_ticks, consumer_delay, &stalled};
  audio_producer_wait(&ops);
  EXPECT_EQ(stalled.sleeps, 250);
  audio_producer_wait(&ops);
  audio_producer_wait(&ops);
  EXPECT_EQ(stalled.sleeps, 250);
  stalled.consumed = 10;
  audio_producer_wait(&ops);
  EXPECT_EQ(stalled.sleeps, 500);
  g_audio_consumer_stalled = false;
}

int g_waits;
void counting_wait(void) { g_waits++; }

TEST(ApuLock, OnlyTheOutermostUnlockOfTheProducerWaits) {
  g_waits = 0;
  RtlAudioSetProducerWait(counting_wait);
  g_audio_producer_active = true;
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(g_waits, 0);
  EXPECT_EQ(RtlApuLockDepth(), 1);
  RtlApuUnlock();
  EXPECT_EQ(g_waits, 1);
  // Not the producer (no paced frame): no wait.
  g_audio_producer_active = false;
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(g_waits, 1);
  // An unlock without a lock changes nothing.
  RtlApuUnlock();
  EXPECT_EQ(RtlApuLockDepth(), 0);
  RtlAudioSetProducerWait(nullptr);
}

}  // namespace

namespace {

// Whether the audio thread could take the lock now, asked from a thread of
// its own as the device's callback would. A taker still waiting after half
// a minute (a lock held for good, not a slow machine) is left to finish once
// the lock is free.
bool other_thread_gets_lock(void) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread taker([done] {
    apu_lock_raw_lock();
    apu_lock_raw_unlock();
    *done = true;
  });
  for (int k = 0; k < 30000 && !*done; k++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool got = *done;
  if (got)
    taker.join();
  else
    taker.detach();
  return got;
}

TEST(ApuLock, TakesTheMutexOnlyWhileAnotherThreadMayTakeIt) {
  ASSERT_FALSE(apu_lock_is_shared());
  // No audio device: the emulation's lock is its depth alone.
  RtlApuLock();
  RtlApuLock();
  EXPECT_FALSE(apu_lock_holds_mutex());
  EXPECT_TRUE(other_thread_gets_lock());
  // A device opens while the lock is held: the hold becomes a real one, and
  // the callback waits until the outermost unlock.
  apu_lock_set_shared(true);
  EXPECT_TRUE(apu_lock_holds_mutex());
  RtlApuUnlock();
  EXPECT_TRUE(apu_lock_holds_mutex());
  RtlApuUnlock();
  EXPECT_FALSE(apu_lock_holds_mutex());
  EXPECT_EQ(RtlApuLockDepth(), 0);
  // With the device open every outermost lock takes the mutex.
  RtlApuLock();
  EXPECT_TRUE(apu_lock_holds_mutex());
  apu_lock_release_quiet();
  EXPECT_FALSE(apu_lock_holds_mutex());
  apu_lock_set_shared(false);
  RtlApuLock();
  EXPECT_FALSE(apu_lock_holds_mutex());
  RtlApuUnlock();
}

}  // namespace
