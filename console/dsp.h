// The S-DSP: eight BRR voices with pitch modulation, Gaussian interpolation,
// ADSR/GAIN envelopes and noise, the echo unit with its 8-tap FIR filter in
// audio RAM, and the 8192-frame output ring that the audio thread drains.
//
// One call of dsp_cycle makes one 32040 Hz stereo frame. The whole state
// block is laid out byte for byte as the console state block stores it
// (little-endian host), so saveload transfers it in one piece.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct DspShadow;
struct DspVoiceFilter;

enum {
  kDspRingFrames = 8192,
  kDspRingMask = kDspRingFrames - 1,
  kDspStateSize = 33664,
  kDspRingImageSize = kDspRingFrames * 4 + 8,  // frames, write and read counts
  kDspFilterCopyBytes = 852,                   // registers, voices, globals to the FIR taps
};

enum DspEnvelopeMode : uint8_t {
  kDspEnvAttack = 0,
  kDspEnvDecay = 1,
  kDspEnvSustain = 2,
  kDspEnvRelease = 4,
};

struct DspVoice {
  uint16_t pitch;               // 14 bits
  uint16_t pitch_counter;       // 4.12 position inside the 16-sample block
  uint8_t pitch_mod;
  uint8_t reserved5;
  int16_t decode_buffer[19];    // last 3 of the previous block, then 16
  uint8_t srcn;
  uint8_t reserved45;
  uint16_t brr_address;
  uint8_t brr_flags;            // end (bit 0) and loop (bit 1) of the last header
  uint8_t reserved49;
  int16_t last_sample;
  int16_t prev_sample;
  uint8_t noise_on;
  uint8_t reserved55;
  uint16_t attack_period;
  uint16_t decay_period;
  uint16_t sustain_period;
  uint16_t gain_period;
  uint16_t rate_counter;
  uint8_t env_mode;             // DspEnvelopeMode
  uint8_t reserved67;
  uint16_t sustain_boundary;    // (SL + 1) * 256
  uint8_t use_gain;
  uint8_t gain_mode;
  uint8_t direct_gain;
  uint8_t reserved73;
  uint16_t direct_gain_level;
  uint16_t envelope;            // 0-2047
  uint8_t key_on;
  uint8_t key_off;
  int16_t output;
  int8_t volume_l;
  int8_t volume_r;
  uint8_t echo_on;
  uint8_t reserved85;
};

struct DspState {
  uint8_t regs[0x80];
  DspVoice voice[8];
  uint16_t dir_address;
  uint8_t sample_parity;
  uint8_t mute;
  uint8_t soft_reset;
  int8_t main_volume_l;
  int8_t main_volume_r;
  uint8_t reserved823;
  int16_t noise;
  uint16_t noise_period;
  uint16_t noise_counter;
  uint8_t echo_writes;
  int8_t echo_volume_l;
  int8_t echo_volume_r;
  int8_t echo_feedback;
  uint16_t echo_start;
  uint16_t echo_length;
  uint16_t echo_frames_left;
  uint16_t echo_index;
  uint8_t fir_position;
  int8_t fir_coeff[8];
  uint8_t reserved851;
  int16_t fir_history_l[8];
  int16_t fir_history_r[8];
  int16_t ring[kDspRingFrames * 2];
  uint32_t ring_write;
  uint32_t ring_read;
  uint32_t reserved33660;
};

static_assert(sizeof(DspVoice) == 86);
static_assert(offsetof(DspVoice, envelope) == 76 && offsetof(DspVoice, echo_on) == 84);
static_assert(offsetof(DspState, dir_address) == 816 && offsetof(DspState, noise) == 824);
static_assert(offsetof(DspState, echo_index) == 840 && offsetof(DspState, fir_coeff) == 843);
static_assert(offsetof(DspState, fir_history_l) == kDspFilterCopyBytes);
static_assert(offsetof(DspState, ring) == 884 && offsetof(DspState, ring_write) == 33652);
static_assert(sizeof(DspState) == kDspStateSize);

struct Dsp {
  uint8_t *aram;                // the APU's audio RAM, not owned
  uint8_t output_suppressed;
  DspShadow *shadow;            // owned, null unless switched on
  DspVoiceFilter *filter;       // owned, may be null
  DspState st;
};

// The voice-mask output filter: a private S-DSP that remixes only the
// selected voices and runs its own echo in its own echo RAM.
struct DspVoiceFilter {
  Dsp dsp;
  uint8_t echo_ram[0x10000];
  uint8_t mask;                 // $FF: all voices, filter off
  uint8_t suspended;
};

extern const uint16_t gaussValues[512];
struct alignas(8) DspGaussRow {
  int16_t tap[4];  // for samples oldest to newest: 255 - f, 511 - f, 256 + f, f
};
struct DspGaussRows {
  DspGaussRow row[256];
};
extern const DspGaussRows dspGaussRows;
extern const uint16_t rateValues[32];

Dsp *dsp_init(uint8_t *aram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
uint8_t dsp_read(Dsp *dsp, uint8_t reg);
void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value);
void dsp_cycle(Dsp *dsp);
void dsp_handleEcho(Dsp *dsp, int *left, int *right);
int16_t dsp_getSample(Dsp *dsp, int voice, int offset, int fraction);
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream);
// Whether the echo unit may write any of the `size` bytes of audio RAM at
// `address` in the frames to come, as long as no register changes: a
// conservative answer (true when unsure).
bool dsp_echoMayWrite(const Dsp *dsp, uint16_t address, uint32_t size);

// Output ring. Counts are free-running; the slot is count & 8191. The audio
// thread calls these under the APU lock. A null DSP reads as an empty ring.
uint32_t dsp_available(Dsp *dsp);
void dsp_peek(Dsp *dsp, uint32_t k, int16_t *left, int16_t *right);
void dsp_advance(Dsp *dsp, uint32_t n);
int dsp_getSamples(Dsp *dsp, int16_t *buffer, int n);
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);
bool dsp_output_ring_save(Dsp *dsp, uint8_t *image);
bool dsp_output_ring_restore(Dsp *dsp, const uint8_t *image);
uint32_t dsp_output_ring_write(Dsp *dsp);
void dsp_output_ring_set_write(Dsp *dsp, uint32_t count);
void dsp_set_output_suppressed(Dsp *dsp, bool flag);

bool dsp_set_output_voices(Dsp *dsp, uint8_t mask);
void dsp_suspend_output_filter(Dsp *dsp, bool flag);
