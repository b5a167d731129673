// Mod audio clips, voices, handles and the mixer.
#include "mods/mod_audio.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/apu_lock.h"
#include "mods/mod_runtime.h"

namespace {

// One registered clip: samples are interleaved and frames is counted per channel, so the buffer
// holds frames × channels values.
struct Clip {
  int16_t *samples;  // owned; null when the slot is free
  uint32_t frames;
  uint32_t rate;
  uint32_t channels;
};

// position's upper 32 bits are the frame index and its lower 32 bits the fraction. Only
// generation's low 27 bits go into a handle.
struct Voice {
  uint32_t clip;      // 0: free
  uint64_t position;  // 32.32 frames
  int32_t gain;       // percent, 0-200
  int32_t pitch;      // 1024 = the clip's own speed
  uint32_t loop;
  uint32_t loop_start;
  uint32_t loop_end;  // exclusive
  uint32_t generation;
};

Clip s_clips[kModAudioClips];
// Sum of frames × channels × 2 over the registered clips, kept within kModAudioBudgetBytes.
uint64_t s_clip_bytes = 0;
Voice s_voices[kModAudioVoices];
uint32_t s_voice_generation = 0;
// Where the next takeover search starts when every voice is busy.
uint32_t s_replace_cursor = 0;
// Read without the lock by whoever keeps handles.
std::atomic<uint32_t> s_reset_generation{0};

// Holds the APU lock for a scope; not copyable, so it unlocks exactly once.
struct ApuLockScope {
  ApuLockScope() { RtlApuLock(); }
  ~ApuLockScope() { RtlApuUnlock(); }
  ApuLockScope(const ApuLockScope &) = delete;
  ApuLockScope &operator=(const ApuLockScope &) = delete;
};

bool rate_ok(int64_t rate) { return rate >= 8000 && rate <= 192000; }

int32_t clamp_gain(int32_t gain) { return gain < 1 ? 0 : gain > 200 ? 200 : gain; }

// A handle is the generation's low 27 bits above the slot number 1-8 in the low 4 bits: generation
// 5 in slot index 2 gives (5 << 4) | 3 = 0x53. Restarting a slot gives it a new generation, so
// older handles to that slot stop matching until the 27 bits wrap.
Voice *voice_for(uint32_t handle) {
  // Rejects 0 and anything with bit 31 set, which start_voice does not produce.
  if ((int32_t)handle <= 0) return nullptr;
  const uint32_t slot = handle & 15;
  if (slot < 1 || slot > kModAudioVoices) return nullptr;
  Voice &v = s_voices[slot - 1];
  if (v.clip == 0 || (v.generation & 0x7FFFFFFu) != (handle >> 4)) return nullptr;
  return &v;
}

uint32_t start_voice(uint32_t clip_id, int32_t gain, bool loop, uint32_t loop_start, uint32_t loop_end) {
  ApuLockScope lock;
  if (clip_id < 1 || clip_id > kModAudioClips || !s_clips[clip_id - 1].samples) return 0;
  const Clip &clip = s_clips[clip_id - 1];
  uint32_t start = 0, end = 0;
  if (loop) {
    // loop_end 0 or not below frames means the clip's end; a start at or past end falls back to 0.
    // With 1000 frames, start 999 and end 0 leave one frame, which is refused.
    end = loop_end > 0 && loop_end < clip.frames ? loop_end : clip.frames;
    start = loop_start < end ? loop_start : 0;
    if (end - start < 2) return 0;
  }
  int chosen = -1;
  for (int i = 0; i < kModAudioVoices && chosen < 0; i++)
    if (s_voices[i].clip == 0) chosen = i;
  if (chosen < 0) {
    // All busy: take over the first one-shot voice from the cursor on, so a
    // looping ambience outlives short effects; with all looping, the cursor's.
    for (uint32_t k = 0; k < kModAudioVoices && chosen < 0; k++) {
      const uint32_t i = (s_replace_cursor + k) % kModAudioVoices;
      if (!s_voices[i].loop) chosen = (int)i;
    }
    if (chosen < 0) chosen = (int)s_replace_cursor;
    // Moves past the taken voice so the next takeover looks at the others first.
    s_replace_cursor = (uint32_t)(chosen + 1) % kModAudioVoices;
  }
  Voice &v = s_voices[chosen];
  // A new generation makes handles to this slot's earlier voice stop matching.
  v.generation = ++s_voice_generation;
  v.pitch = 1024;
  v.clip = clip_id;
  // Every voice starts at frame 0, a looping one too: it plays up to loop_end once, then repeats
  // from loop_start.
  v.position = 0;
  v.gain = gain < 0 ? 0 : gain > 200 ? 200 : gain;
  v.loop = loop ? 1 : 0;
  v.loop_start = start;
  v.loop_end = end;
  return ((v.generation << 4) & 0x7FFFFFF0u) | (uint32_t)(chosen + 1);
}

}  // namespace

uint32_t snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, uint32_t channels) {
  if ((channels != 1 && channels != 2) || !rate_ok(rate) || frames == 0 || !samples) return 0;
  const uint64_t count = (uint64_t)frames * channels;
  // The largest clip, 8388608 samples at 2 bytes each, alone fills the whole 16777216-byte budget.
  if (count > kModAudioMaxSamples) return 0;
  const uint64_t bytes = count * 2;
  // Copied before the lock: the audio thread never waits on a large copy.
  int16_t *copy = static_cast<int16_t *>(std::malloc((size_t)bytes));
  if (!copy) return 0;
  std::memcpy(copy, samples, (size_t)bytes);
  uint32_t id = 0;
  {
    ApuLockScope lock;
    // With 12 MiB already registered, a 5 MiB clip is refused even if a slot is free.
    if (s_clip_bytes + bytes <= kModAudioBudgetBytes) {
      for (uint32_t i = 0; i < kModAudioClips && !id; i++) {
        if (s_clips[i].samples) continue;
        s_clips[i] = Clip{copy, frames, rate, channels};
        s_clip_bytes += bytes;
        id = i + 1;
      }
    }
  }
  // Over budget or no free slot: the copy is released and 0 returned.
  if (!id) std::free(copy);
  return id;
}

void snes_mod_audio_unregister(uint32_t clip_id) {
  int16_t *samples = nullptr;
  {
    ApuLockScope lock;
    if (clip_id < 1 || clip_id > kModAudioClips || !s_clips[clip_id - 1].samples) return;
    // Voices on the clip are freed under the lock, so the mixer cannot reach the samples freed
    // below.
    for (Voice &v : s_voices)
      if (v.clip == clip_id) v = Voice{};
    Clip &clip = s_clips[clip_id - 1];
    s_clip_bytes -= (uint64_t)clip.frames * clip.channels * 2;
    samples = clip.samples;
    clip = Clip{};
  }
  std::free(samples);
}

// Reports only whether a voice started; the handle is dropped.
bool snes_mod_audio_play(uint32_t clip_id, int32_t gain) { return start_voice(clip_id, gain, false, 0, 0) != 0; }

uint32_t snes_mod_audio_play_voice(uint32_t clip_id, int32_t gain) { return start_voice(clip_id, gain, false, 0, 0); }

uint32_t snes_mod_audio_play_loop(uint32_t clip_id, int32_t gain, uint32_t loop_start, uint32_t loop_end) {
  return start_voice(clip_id, gain, true, loop_start, loop_end);
}

bool snes_mod_audio_set_voice_gain(uint32_t handle, int32_t gain) {
  ApuLockScope lock;
  Voice *v = voice_for(handle);
  if (v) v->gain = clamp_gain(gain);
  return v != nullptr;
}

bool snes_mod_audio_set_voice_pitch(uint32_t handle, int32_t pitch) {
  ApuLockScope lock;
  Voice *v = voice_for(handle);
  // Anything below 257 becomes 256, a quarter of the clip's speed; 2048 plays twice as fast.
  if (v) v->pitch = pitch < 257 ? 256 : pitch > 4096 ? 4096 : pitch;
  return v != nullptr;
}

void snes_mod_audio_stop_voice(uint32_t handle) {
  ApuLockScope lock;
  if (Voice *v = voice_for(handle)) *v = Voice{};
}

bool snes_mod_audio_voice_active(uint32_t handle) {
  ApuLockScope lock;
  return voice_for(handle) != nullptr;
}

void snes_mod_audio_stop_all(void) {
  ApuLockScope lock;
  for (Voice &v : s_voices) v = Voice{};
  // The cursor restarts so takeovers after a reset begin at the first slot.
  s_replace_cursor = 0;
  s_reset_generation.fetch_add(1, std::memory_order_relaxed);
}

uint32_t snes_mod_audio_reset_generation(void) { return s_reset_generation.load(std::memory_order_relaxed); }

namespace {

// One channel of a clip at 32.32 position, linearly interpolated toward the
// next frame (the last frame holds).
int64_t sample_at(const Clip &clip, uint64_t k, uint64_t f, uint32_t channel) {
  const int64_t s0 = clip.samples[k * clip.channels + channel];
  const int64_t s1 = k + 1 < clip.frames ? clip.samples[(k + 1) * clip.channels + channel] : s0;
  // f is a fraction of 2^32: s0 100, s1 200 and f 0x80000000 give 100 + 100 × 2^31 / 2^32 = 150.
  return s0 + (s1 - s0) * (int64_t)f / 4294967296LL;
}

int16_t saturate(int64_t v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

// Adds the playing voices onto buffer in place and advances them; it takes no lock and relies on
// its caller holding the APU lock.
void snes_mod_audio_mix(int16_t *buffer, int frames, int rate, int channels) {
  if (!buffer || frames <= 0 || !rate_ok(rate) || (channels != 1 && channels != 2)) return;
  bool any = false;
  for (const Voice &v : s_voices) any |= v.clip != 0;
  if (!any) return;  // nothing playing: leave the block as rendered
  const bool stereo = channels == 2;
  for (int i = 0; i < frames; i++) {
    int16_t *frame = buffer + (size_t)i * (size_t)channels;
    // Accumulated in 64 bits so many loud voices saturate once, at the end of the frame.
    int64_t left = frame[0];
    int64_t right = stereo ? frame[1] : 0;
    for (Voice &v : s_voices) {
      if (v.clip == 0) continue;
      // A voice whose clip is no longer registered is freed instead of read.
      if (v.clip > kModAudioClips || !s_clips[v.clip - 1].samples) {
        v = Voice{};
        continue;
      }
      const Clip &clip = s_clips[v.clip - 1];
      const uint64_t k = v.position >> 32, f = v.position & 0xFFFFFFFFu;
      if (k >= clip.frames) {
        v = Voice{};
        continue;
      }
      if (clip.channels == 2) {
        const int64_t sl = sample_at(clip, k, f, 0), sr = sample_at(clip, k, f, 1);
        if (stereo) {
          left += sl * v.gain / 100;
          right += sr * v.gain / 100;
        } else {
          // A stereo clip into mono output averages its two channels before the gain.
          left += ((sl + sr) / 2) * v.gain / 100;
        }
      } else {
        const int64_t s = sample_at(clip, k, f, 0) * v.gain / 100;
        left += s;
        if (stereo) right += s;
      }
      // Clip frames per output frame in 32.32: a 22050 Hz clip into 44100 Hz output gives
      // 0x80000000, half a frame; pitch 1024 leaves it as is, 2048 doubles it.
      const uint64_t step = ((uint64_t)clip.rate << 32) / (uint64_t)rate;
      const uint64_t pitch = v.pitch > 0 ? (uint64_t)v.pitch : 1024;
      const uint64_t before = v.position;
      v.position += (step * pitch) >> 10;
      // A wrapped 64-bit position ends the voice instead of restarting it.
      if (v.position < before) {
        v = Voice{};
        continue;
      }
      if (v.loop) {
        // Steps back by the loop length, keeping the fraction: loop 100-200 at 205.25 becomes
        // 105.25. When one step outruns the loop, as 101.5 + 3 in loop 100-102 giving 102.5 after
        // the step back, it snaps to loop_start.
        if ((v.position >> 32) >= v.loop_end) {
          v.position -= (uint64_t)(v.loop_end - v.loop_start) << 32;
          const uint64_t at = v.position >> 32;
          if (at < v.loop_start || at >= v.loop_end) v.position = (uint64_t)v.loop_start << 32;
        }
      } else if ((v.position >> 32) >= clip.frames) {
        v = Voice{};  // the frame just mixed was its last
      }
    }
    frame[0] = saturate(left);
    if (stereo) frame[1] = saturate(right);
  }
}
