// Mod audio voices: PCM clips that mods and plugins register once and play on
// eight voices with gain, pitch and optional looping, mixed into the host's
// output after the S-DSP and the MSU-1. Every reset, state load and pacing
// reset silences the voices (snes_mod_audio_stop_all); clips survive.
//
// Everything but the mixer and the reset generation takes the APU lock; the
// mixer runs inside the audio renderer, which holds it.
#pragma once
#include <cstdint>

enum {
  kModAudioClips = 64,
  kModAudioVoices = 8,
  kModAudioMaxSamples = 8388608,      // per clip, frames x channels
  kModAudioBudgetBytes = 16777216,    // all clips together
};

// Copies the caller's interleaved samples; returns the clip id 1-64, or 0.
uint32_t snes_mod_audio_register_pcm_s16(const int16_t *samples, uint32_t frames, uint32_t rate, uint32_t channels);
void snes_mod_audio_unregister(uint32_t clip_id);
// Gain in percent, clamped to 0-200.
bool snes_mod_audio_play(uint32_t clip_id, int32_t gain);
uint32_t snes_mod_audio_play_voice(uint32_t clip_id, int32_t gain);
// Loops frames [loop_start, loop_end); loop_end 0 or past the clip: its end.
uint32_t snes_mod_audio_play_loop(uint32_t clip_id, int32_t gain, uint32_t loop_start, uint32_t loop_end);
bool snes_mod_audio_set_voice_gain(uint32_t handle, int32_t gain);
// 1024 plays at the clip's own speed; clamped to 256-4096.
bool snes_mod_audio_set_voice_pitch(uint32_t handle, int32_t pitch);
void snes_mod_audio_stop_voice(uint32_t handle);
bool snes_mod_audio_voice_active(uint32_t handle);
// Advanced by every stop-all: holders of handles learn their voices are gone.
uint32_t snes_mod_audio_reset_generation(void);
// snes_mod_audio_stop_all and snes_mod_audio_mix are in mods/mod_runtime.h.
