// The audio device: SDL's audio thread pulls blocks from the S-DSP output
// ring through the resampler (RtlRenderAudio), with priming (silence until
// the ring holds more than 2135 frames), underflow silence, the master
// volume, pausing and flushing. Also the producer wait that throttles the
// emulation by the audio fill: after the outermost APU unlock of a paced
// frame the main thread sleeps in 1 ms steps while 4097 or more frames are
// buffered, at most 250 ms, and after a timeout not again until the consumer
// has moved.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/apu_lock.h"

constexpr uint32_t kAudioPrimeAbove = 2135;   // start rendering above this fill
constexpr uint32_t kAudioUnprimeAtMost = 3;   // stop rendering at or below this
constexpr uint32_t kAudioWaitAbove = 4096;    // producer waits above this fill
constexpr uint32_t kAudioWaitLimitMs = 250;

// Mixer volume 0..128 (128 copies samples unchanged); written by the main
// thread, read by the audio thread.
extern std::atomic<int> g_sdl_audio_mixer_volume;
extern uint32_t g_audio_device;      // SDL device id, 0 when none
extern int g_audio_rate;             // device rate in Hz, 0 without a device
extern thread_local bool g_audio_consumer_stalled;
extern thread_local int32_t g_audio_stalled_read;

// Where the callback gets its frames; the live source is the console's
// S-DSP ring and RtlRenderAudio, tests give a fake ring.
struct AudioRingSource {
  uint32_t (*available)(void *ctx);
  void (*render)(void *ctx, int16_t *out, int frames);
  void (*underflow)(void *ctx, uint32_t available, uint32_t frames);
  void *ctx;
};

// The block and priming state of the callback.
struct AudioBlockState {
  int16_t *block;
  int frames_per_block;
  int cursor;  // bytes of the block already handed out
  int end;     // bytes in the block
  bool primed;
  bool ever_primed;
  uint32_t underflows_after_priming;  // silent blocks once sound had started
};

// Fills len bytes of stereo s16 from the block, refilling it from the
// source as needed, at the given mixer volume. The caller holds the lock.
void audio_fill_request(AudioBlockState *state, const AudioRingSource *source, uint8_t *out,
                        int len, int volume);

// Stereo frames per device block: the device-rate equivalent of one
// 534-frame S-DSP frame, rounded.
int audio_frames_per_block(int rate);
// Settings check before SDL starts.
void audio_validate_settings(int *freq, int *channels, int *samples);
int audio_mixer_volume_for(int volume_percent);

// What the producer wait reads and how it sleeps; the live form reads the
// S-DSP ring under the APU lock and uses SDL's clock.
struct AudioWaitOps {
  void (*read)(void *ctx, uint32_t *available, uint32_t *consumed);
  uint32_t (*ticks_ms)(void *ctx);
  void (*delay_ms)(void *ctx, uint32_t ms);
  void *ctx;
};
void audio_producer_wait(const AudioWaitOps *ops);

// What the device is opened with: the [Sound] settings as start-up
// accepted them (audio_validate_settings).
struct AudioDeviceRequest {
  bool enabled;  // EnableAudio = 1; otherwise no device opens, and that is no failure
  int freq;      // the rate asked for, in Hz (the device may give another)
  int samples;   // SDL's buffer, in frames
};
// Host start-up and shutdown. Opening fails only when audio is enabled and no
// device opens (start-up then ends with exit code 1).
bool AudioDeviceOpen(const AudioDeviceRequest &request);
void AudioDeviceClose(void);
void HostWaitForAudioProducer(void);
void ResetAudioTimeline(void);
void SetAudioPaused(bool paused);
// Silent blocks the device played after it had first started rendering
// (the benchmark's underrun figure).
uint32_t audio_device_underflows_after_priming(void);
// Bytes the device has taken since it opened (its real consumption rate).
uint64_t audio_device_bytes_consumed(void);
