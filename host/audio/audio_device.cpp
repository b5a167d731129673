/*
 * Connects SDL 2's audio thread to the emulated console. AudioDeviceOpen opens a stereo s16
 * device. Its callback fills a scratch buffer through audio_fill_request from the live S-DSP ring
 * source under the raw APU lock, then copies the result to SDL. The main thread sets up and
 * flushes the shared block state g_block under the same lock and frees it only after the device is
 * closed. On the producer side, HostWaitForAudioProducer is installed as the producer-wait hook
 * and sleeps the main thread while the ring is too full.
 */
#include "host/audio/audio_device.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "host/audio/audio_trace.h"
#include "host/flight_recorder.h"
#include "host/message_box.h"
#include "runtime/audio/audio_output.h"
#include "runtime/console_globals.h"

std::atomic<int> g_sdl_audio_mixer_volume{128};
uint32_t g_audio_device;
int g_audio_rate;
// Per thread: set when this thread's last producer wait timed out, together with the ring read
// position seen then, so later waits can tell whether the consumer has moved.
thread_local bool g_audio_consumer_stalled;
thread_local int32_t g_audio_stalled_read;

// The callback's current device block and priming state; allocated in AudioDeviceOpen, freed in
// AudioDeviceClose.
static AudioBlockState g_block;
// Scratch buffer the callback fills under the lock before copying to SDL's stream; it grows to the
// largest request and is freed on close.
static uint8_t *g_audio_stream_buffer;
static int g_audio_stream_buffer_size;
// Only the first callback swaps this from 0 to 1, so its breadcrumb is reported once.
static std::atomic<int> g_first_callback{0};
static std::atomic<uint64_t> g_bytes_consumed{0};

uint64_t audio_device_bytes_consumed(void) { return g_bytes_consumed.load(); }

// Rounds rate * 534 / 32040 to the nearest integer, 16020 being half the divisor: 48000 Hz gives
// 800 frames, 44100 Hz gives 735.
int audio_frames_per_block(int rate) { return (rate * 534 + 16020) / 32040; }

// Replaces each bad value with a default instead of failing: a rate outside 11025..48000 becomes
// 44100, anything but 1 or 2 channels becomes 2, and a buffer size that is not a positive power of
// two, such as 1000, becomes 2048.
void audio_validate_settings(int *freq, int *channels, int *samples) {
  if (*freq < 11025 || *freq > 48000) *freq = 44100;
  if (*channels != 1 && *channels != 2) *channels = 2;
  if (*samples <= 0 || (*samples & (*samples - 1)) != 0) *samples = 2048;
}

// Maps 0..100 percent onto 0..128: 100 gives 128, 50 gives 64, 1 gives 1.
int audio_mixer_volume_for(int volume_percent) { return (volume_percent * 128 + 48) / 100; }

void audio_fill_request(AudioBlockState *s, const AudioRingSource *src, uint8_t *out, int len,
                        int volume) {
  // Four bytes per stereo frame of two 16-bit samples.
  int block_bytes = s->frames_per_block * 4;
  while (len > 0) {
    // The block is used up, so it is refilled whole, either rendered from the source or silent.
    if (s->cursor >= s->end) {
      uint32_t avail = src->available(src->ctx);
      // Rendering starts once the ring holds more than kAudioPrimeAbove frames and continues while
      // primed. If a render leaves 3 or fewer frames, priming is lost and later blocks are silent
      // until the ring refills.
      if (s->primed || avail > kAudioPrimeAbove) {
        s->primed = true;
        s->ever_primed = true;
        src->render(src->ctx, s->block, s->frames_per_block);
        if (src->available(src->ctx) <= kAudioUnprimeAtMost) s->primed = false;
      } else {
        std::memset(s->block, 0, (size_t)block_bytes);
        // Silence before the first render is start-up, so only silence after priming counts as an
        // underflow.
        if (s->ever_primed) s->underflows_after_priming++;
        if (src->underflow) src->underflow(src->ctx, avail, (uint32_t)s->frames_per_block);
      }
      s->cursor = 0;
      s->end = block_bytes;
    }
    int n = s->end - s->cursor;
    if (n > len) n = len;
    const uint8_t *from = (const uint8_t *)s->block + s->cursor;
    // Full volume copies the bytes; a lower volume mixes into a zeroed buffer, which scales the
    // samples by volume/128.
    if (volume >= 128) {
      std::memcpy(out, from, (size_t)n);
    } else {
      std::memset(out, 0, (size_t)n);
      SDL_MixAudioFormat(out, from, AUDIO_S16LSB, (Uint32)n, volume);
    }
    out += n;
    len -= n;
    s->cursor += n;
  }
}

static Dsp *live_dsp(void) { return g_snes && g_snes->apu ? apu_dsp(g_snes->apu) : nullptr; }

static uint32_t live_available(void *) { return dsp_available(live_dsp()); }
static void live_render(void *, int16_t *out, int frames) { RtlRenderAudio(out, frames, 2); }
static void live_underflow(void *, uint32_t available, uint32_t frames) {
  audio_trace_on_output_underflow(available, frames);
}
static const AudioRingSource kLiveSource = {live_available, live_render, live_underflow, nullptr};

// SDL 2 feeds the device through a callback that fills SDL's own buffer; it
// plays the part of the stream's get-callback.
static void AudioStreamCallback(void *, Uint8 *stream, int len) {
  if (len <= 0) return;
  // A request larger than any before grows the scratch. If that fails, the request plays silence
  // and neither the block state nor the byte count changes.
  if (len > g_audio_stream_buffer_size) {
    uint8_t *grown = (uint8_t *)std::realloc(g_audio_stream_buffer, (size_t)len);
    if (!grown) {
      std::memset(stream, 0, (size_t)len);
      return;
    }
    g_audio_stream_buffer = grown;
    g_audio_stream_buffer_size = len;
  }
  g_bytes_consumed.fetch_add((uint64_t)len, std::memory_order_relaxed);
  int expected = 0;
  if (g_first_callback.compare_exchange_strong(expected, 1))
    host_report_breadcrumb("first audio callback (len=%d)", len);
  // Only the fill runs under the lock; the copy to SDL's stream happens after it is released.
  apu_lock_raw_lock();
  audio_fill_request(&g_block, &kLiveSource, g_audio_stream_buffer, len,
                     g_sdl_audio_mixer_volume.load(std::memory_order_relaxed));
  apu_lock_raw_unlock();
  std::memcpy(stream, g_audio_stream_buffer, (size_t)len);
}

bool AudioDeviceOpen(const AudioDeviceRequest &request) {
  if (!request.enabled) {
    host_report_breadcrumb("audio disabled in config");
    return true;
  }
  // Lists at most eight outputs for diagnostics; the device actually opened is SDL's default,
  // chosen by the null name.
  int count = SDL_GetNumAudioDevices(0);
  host_report_breadcrumb("audio outputs: %d device(s)", count);
  for (int i = 0; i < count && i < 8; i++) {
    const char *name = SDL_GetAudioDeviceName(i, 0);
    host_report_breadcrumb("audio output[%d]: %s", i, name ? name : "(null)");
  }
  // Always stereo s16, which audio_fill_request's 4-byte frames assume; only the rate may differ
  // from the request.
  SDL_AudioSpec want = {}, have = {};
  want.freq = request.freq;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = (Uint16)request.samples;
  want.callback = AudioStreamCallback;
  // From here on the device's callback may take the APU lock on its own
  // thread.
  apu_lock_set_shared(true);
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!dev) {
    // No callback will run, so the lock goes back to unshared.
    apu_lock_set_shared(false);
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    char text[512];
    std::snprintf(text, sizeof text,
                  "Failed to open audio device: %s\n\nTo play without sound, set EnableAudio = 0 under [Sound] in "
                  "config.ini.",
                  SDL_GetError());
    std::printf("Failed to open audio device: %s\n", SDL_GetError());
    std::printf("(To play without sound, set EnableAudio = 0 under [Sound] in config.ini.)\n");
    std::fflush(stdout);
    // Started from a desktop there is no terminal to read the lines above.
    halvex_message_box("No audio device", text);
    return false;
  }
  // The granted rate, not the requested one, sets the output rate and the block size.
  g_audio_device = dev;
  g_audio_rate = have.freq;
  RtlAudioSetProducerWait(HostWaitForAudioProducer);
  RtlSetAudioOutputRate(have.freq);
  // Set up under the same lock the callback takes to read it.
  apu_lock_raw_lock();
  g_block.frames_per_block = audio_frames_per_block(have.freq);
  g_block.block = (int16_t *)std::calloc((size_t)g_block.frames_per_block, 4);
  g_block.cursor = g_block.end = 0;
  g_block.primed = false;
  apu_lock_raw_unlock();
  // Without a block the callback has nothing to render into, so the device is closed and the
  // globals reverted as on an open failure.
  if (!g_block.block) {
    SDL_CloseAudioDevice(dev);
    apu_lock_set_shared(false);
    g_audio_device = 0;
    g_audio_rate = 0;
    std::printf("Failed to open audio device: out of memory\n");
    return false;
  }
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d",
                         have.freq, request.freq, (int)have.channels, request.samples,
                         g_block.frames_per_block);
  return true;
}

uint32_t audio_device_underflows_after_priming(void) {
  // Read under the lock because the callback increments it.
  apu_lock_raw_lock();
  uint32_t n = g_block.underflows_after_priming;
  apu_lock_raw_unlock();
  return n;
}

void AudioDeviceClose(void) {
  if (g_audio_device) {
    // Pausing and then closing ensures the callback has finished before g_block and the scratch
    // buffer are freed below.
    SDL_PauseAudioDevice(g_audio_device, 1);
    SDL_CloseAudioDevice(g_audio_device);
    g_audio_device = 0;
    // The callback has returned for good.
    apu_lock_set_shared(false);
  }
  RtlAudioSetProducerWait(nullptr);
  std::free(g_block.block);
  // The underflow count survives closing, so audio_device_underflows_after_priming still reports
  // it after shutdown.
  uint32_t underflows = g_block.underflows_after_priming;
  g_block = AudioBlockState{};
  g_block.underflows_after_priming = underflows;
  std::free(g_audio_stream_buffer);
  g_audio_stream_buffer = nullptr;
  g_audio_stream_buffer_size = 0;
  g_audio_rate = 0;
}

void audio_producer_wait(const AudioWaitOps *ops) {
  // Sleeps in 1 ms steps until the ring drains to kAudioWaitAbove frames or fewer, or
  // kAudioWaitLimitMs passes. The unsigned subtraction keeps elapsed time right across a wrapping
  // millisecond clock.
  uint32_t start = ops->ticks_ms(ops->ctx);
  for (;;) {
    uint32_t available = 0, consumed = 0;
    ops->read(ops->ctx, &available, &consumed);
    if (available <= kAudioWaitAbove) {
      g_audio_consumer_stalled = false;
      return;
    }
    // A consumer that timed out before and has not moved since is not
    // waited for again: a stalled device must not cost 250 ms every frame.
    if (g_audio_consumer_stalled && (int32_t)consumed == g_audio_stalled_read) return;
    // The consumer moved, so a fresh timeout is allowed.
    g_audio_consumer_stalled = false;
    if (ops->ticks_ms(ops->ctx) - start >= kAudioWaitLimitMs) {
      // Example: a timeout seen with ring_read 1000 makes later calls return at once while the
      // ring stays above 4096 frames and ring_read is still 1000.
      g_audio_consumer_stalled = true;
      g_audio_stalled_read = (int32_t)consumed;
      return;
    }
    ops->delay_ms(ops->ctx, 1);
  }
}

static void live_wait_read(void *, uint32_t *available, uint32_t *consumed) {
  RtlApuLock();
  Dsp *dsp = live_dsp();
  *available = dsp_available(dsp);
  *consumed = dsp ? dsp->st.ring_read : 0;
  // Released without the unlock's own producer-wait hook: this is the wait.
  apu_lock_release_quiet();
}
static uint32_t live_ticks(void *) { return SDL_GetTicks(); }
static void live_delay(void *, uint32_t ms) { SDL_Delay(ms); }

void HostWaitForAudioProducer(void) {
  // No waiting without a console, an APU or an active producer.
  if (!g_snes || !g_snes->apu || !g_audio_producer_active) return;
  static const AudioWaitOps ops = {live_wait_read, live_ticks, live_delay, nullptr};
  audio_producer_wait(&ops);
}

void ResetAudioTimeline(void) {
  RtlApuLock();
  // Marking the block consumed drops its remaining bytes; with priming cleared, output stays
  // silent until the ring again holds more than kAudioPrimeAbove frames.
  g_block.cursor = g_block.end;
  g_block.primed = false;
  apu_lock_release_quiet();
}

void SetAudioPaused(bool paused) {
  // Has no effect when no device is open.
  if (g_audio_device) SDL_PauseAudioDevice(g_audio_device, paused ? 1 : 0);
}
