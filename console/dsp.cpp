#include "console/dsp.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "console/audio_shadow.h"
#include "console/console_hooks.h"
#include "base/state/saveload.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DSP_SSE2 1
#endif

// The state block is saved as it lies in memory and is little-endian.
static_assert(std::endian::native == std::endian::little);
// A voice's envelope and pending key-on are read as one word.
static_assert(offsetof(DspVoice, key_on) == offsetof(DspVoice, envelope) + 2);
// The envelope step picks a period by its index among these four.
static_assert(offsetof(DspVoice, decay_period) == offsetof(DspVoice, attack_period) + 2 &&
              offsetof(DspVoice, sustain_period) == offsetof(DspVoice, attack_period) + 4 &&
              offsetof(DspVoice, gain_period) == offsetof(DspVoice, attack_period) + 6);
static_assert(kDspEnvAttack == 0 && kDspEnvDecay == 1 && kDspEnvSustain == 2);

__attribute__((noinline, cold)) static int clamp16_clipped(int v) { return (v >> 31) ^ 0x7FFF; }

// Sums leave 16 bits only when the mix clips, which is rare, so the test is
// one compare of the value with its own low half and the clamp sits out of
// the way (a select would cost every sum three more instructions).
static inline int clamp16(int v) {
  if (__builtin_expect((int16_t)v != v, 0)) v = clamp16_clipped(v);
  return v;
}

static inline uint16_t read_word(const uint8_t *aram, uint16_t address) {
  return (uint16_t)(aram[address] | aram[(uint16_t)(address + 1)] << 8);
}

static void write_word(uint8_t *aram, uint16_t address, int value) {
  aram[address] = (uint8_t)value;
  aram[(uint16_t)(address + 1)] = (uint8_t)(value >> 8);
}

// A ring whose counts came from outside (a state load, a ring image) may
// claim more than the ring holds; keep the fill within the capacity.
static void clamp_ring_fill(DspState *st) {
  if (st->ring_write - st->ring_read > kDspRingFrames) {
    // A write count behind the read count shows up as a huge fill too.
    if ((int32_t)(st->ring_write - st->ring_read) < 0)
      st->ring_write = st->ring_read;
    else
      st->ring_write = st->ring_read + kDspRingFrames;
  }
}

static void filter_clear(DspVoiceFilter *filter) {
  uint8_t mask = filter->mask;
  std::memset(filter, 0, sizeof(*filter));
  filter->dsp.aram = filter->echo_ram;
  filter->mask = mask;
}

Dsp *dsp_init(uint8_t *aram) {
  Dsp *dsp = (Dsp *)std::calloc(1, sizeof(Dsp));
  if (!dsp) return nullptr;
  dsp->aram = aram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  std::free(dsp->filter);
  std::free(dsp);
}

void dsp_reset(Dsp *dsp) {
  dsp->output_suppressed = 0;
  if (dsp->filter) filter_clear(dsp->filter);
  DspState *st = &dsp->st;
  std::memset(st, 0, sizeof(*st));
  st->regs[0x7C] = 0xFF;
  st->mute = 1;
  st->soft_reset = 1;
  st->noise = (int16_t)0xC000;
  st->echo_length = 1;
  st->echo_frames_left = 1;
}

uint8_t dsp_read(Dsp *dsp, uint8_t reg) { return dsp->st.regs[reg & 0x7F]; }

static void write_voice_reg(DspVoice *v, int reg, uint8_t value) {
  switch (reg) {
    case 0x0: v->volume_l = (int8_t)value; break;
    case 0x1: v->volume_r = (int8_t)value; break;
    case 0x2: v->pitch = (uint16_t)((v->pitch & 0x3F00) | value); break;
    case 0x3: v->pitch = (uint16_t)((v->pitch & 0x00FF) | (value & 0x3F) << 8); break;
    case 0x4: v->srcn = value; break;
    case 0x5:
      v->attack_period = rateValues[(value & 15) * 2 + 1];
      v->decay_period = rateValues[((value >> 4) & 7) * 2 + 16];
      v->use_gain = !(value & 0x80);
      break;
    case 0x6:
      v->sustain_period = rateValues[value & 31];
      v->sustain_boundary = (uint16_t)((value & 0xE0) * 8 + 256);
      break;
    case 0x7:
      v->direct_gain = !(value & 0x80);
      if (value & 0x80) {
        v->gain_mode = (value >> 5) & 3;
        v->gain_period = rateValues[value & 31];
      } else {
        v->direct_gain_level = (uint16_t)(value * 16);
      }
      break;
    default: break;
  }
}

static void write_global_reg(DspState *st, uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0x0C: st->main_volume_l = (int8_t)value; break;
    case 0x1C: st->main_volume_r = (int8_t)value; break;
    case 0x2C: st->echo_volume_l = (int8_t)value; break;
    case 0x3C: st->echo_volume_r = (int8_t)value; break;
    case 0x0D: st->echo_feedback = (int8_t)value; break;
    case 0x2D:
      for (int v = 0; v < 8; v++) st->voice[v].pitch_mod = value >> v & 1;
      break;
    case 0x3D:
      for (int v = 0; v < 8; v++) st->voice[v].noise_on = value >> v & 1;
      break;
    case 0x4D:
      for (int v = 0; v < 8; v++) st->voice[v].echo_on = value >> v & 1;
      break;
    case 0x4C:
      for (int v = 0; v < 8; v++) st->voice[v].key_on = value >> v & 1;
      break;
    case 0x5C:
      for (int v = 0; v < 8; v++) st->voice[v].key_off = value >> v & 1;
      break;
    case 0x5D: st->dir_address = (uint16_t)(value << 8); break;
    case 0x6C:
      st->soft_reset = value >> 7 & 1;
      st->mute = value >> 6 & 1;
      st->echo_writes = !(value & 0x20);
      st->noise_period = rateValues[value & 31];
      break;
    case 0x6D: st->echo_start = (uint16_t)(value << 8); break;
    case 0x7D: st->echo_length = (value & 15) ? (uint16_t)((value & 15) * 512) : 1; break;
    default: break;
  }
}

void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value) {
  reg &= 0x7F;
  if (g_console_hooks.trace_dsp_reg_write) g_console_hooks.trace_dsp_reg_write(reg, value);
  DspState *st = &dsp->st;
  int low = reg & 15;
  if (low <= 7)
    write_voice_reg(&st->voice[reg >> 4], low, value);
  else if (low == 0xF)
    st->fir_coeff[reg >> 4] = (int8_t)value;
  else
    write_global_reg(st, reg, value);
  st->regs[reg] = reg == 0x7C ? 0 : value;
}

static inline int brr_filter(int s, int filter, int p1, int p2) {
  switch (filter) {
    case 1: return s + p1 + (-p1 >> 4);
    case 2: return s + 2 * p1 + (-3 * p1 >> 5) - p2 + (p2 >> 4);
    case 3: return s + 2 * p1 + (-13 * p1 >> 6) - p2 + (3 * p2 >> 4);
    default: return s;
  }
}

// The 16 samples of one block through prediction filter F, one template per
// filter so that the loop carries no switch. `scaled` holds each nibble's
// value for the block's shift, indexed by the nibble's 4 bits.
template <int F>
static void brr_samples(int16_t *out, const uint8_t *aram, uint16_t data, const int16_t scaled[16], int *p1_io,
                        int *p2_io) {
  int p1 = *p1_io, p2 = *p2_io;
  for (int i = 0; i < 8; i++) {
    uint8_t byte = aram[(uint16_t)(data + i)];
    int nibbles[2] = {scaled[byte >> 4], scaled[byte & 15]};
    for (int half = 0; half < 2; half++) {
      int s = clamp16(brr_filter(nibbles[half], F, p1, p2));
      s = (int16_t)(uint16_t)(s << 1) >> 1;
      p2 = p1;
      p1 = s;
      out[i * 2 + half] = (int16_t)s;
    }
  }
  *p1_io = p1;
  *p2_io = p2;
}

__attribute__((noinline)) static void decode_brr_block(Dsp *dsp, int vi) {
  DspState *st = &dsp->st;
  DspVoice *v = &st->voice[vi];
  const uint8_t *aram = dsp->aram;
  v->decode_buffer[0] = v->decode_buffer[16];
  v->decode_buffer[1] = v->decode_buffer[17];
  v->decode_buffer[2] = v->decode_buffer[18];
  if (v->brr_flags & 1) {
    v->brr_address = read_word(aram, (uint16_t)(st->dir_address + v->srcn * 4 + 2));
    st->regs[0x7C] |= (uint8_t)(1 << vi);
    if ((v->brr_flags & 3) == 1) {
      v->env_mode = kDspEnvRelease;
      v->envelope = 0;
    }
  }
  uint16_t address = v->brr_address;
  uint8_t header = aram[address];
  v->brr_flags = header & 3;
  // A nibble n is scaled to (n << shift) >> 1; shifts 13-15 give -2048 for
  // a negative nibble and 0 otherwise, which is the same formula on n >> 3
  // with shift 12.
  int shift = header >> 4;
  int low_bits = shift <= 12 ? 0 : 3;
  int scale = 1 << (shift <= 12 ? shift : 12);
  int16_t scaled[16];
  for (int bits = 0; bits < 16; bits++) scaled[bits] = (int16_t)((((bits ^ 8) - 8) >> low_bits) * scale >> 1);
  int p1 = v->last_sample, p2 = v->prev_sample;
  int16_t *out = &v->decode_buffer[3];
  uint16_t data = (uint16_t)(address + 1);
  switch ((header >> 2) & 3) {
    case 0: brr_samples<0>(out, aram, data, scaled, &p1, &p2); break;
    case 1: brr_samples<1>(out, aram, data, scaled, &p1, &p2); break;
    case 2: brr_samples<2>(out, aram, data, scaled, &p1, &p2); break;
    default: brr_samples<3>(out, aram, data, scaled, &p1, &p2); break;
  }
  v->last_sample = (int16_t)p1;
  v->prev_sample = (int16_t)p2;
  v->brr_address = (uint16_t)(address + 9);
}

// Each of the four products is shifted before the sum, and the sum of the
// first three wraps to 16 bits before the newest sample's tap joins it.
static inline int gauss_interpolate(const int16_t *b, int f) {
  const int16_t *tap = dspGaussRows.row[f].tap;
#ifdef DSP_SSE2
  // The four products to 32 bits at once (low and high halves), each
  // shifted there as the hardware does before it adds them.
  __m128i samples = _mm_loadl_epi64((const __m128i *)b);
  __m128i taps = _mm_loadl_epi64((const __m128i *)tap);
  __m128i products = _mm_srai_epi32(
      _mm_unpacklo_epi16(_mm_mullo_epi16(samples, taps), _mm_mulhi_epi16(samples, taps)), 10);
  int first_two = _mm_cvtsi128_si32(_mm_add_epi32(products, _mm_srli_si128(products, 4)));
  int third = _mm_cvtsi128_si32(_mm_srli_si128(products, 8));
  int newest = _mm_cvtsi128_si32(_mm_srli_si128(products, 12));
  int out = (int16_t)(first_two + third) + newest;
#else
  int out = (b[0] * tap[0]) >> 10;
  out += (b[1] * tap[1]) >> 10;
  out += (b[2] * tap[2]) >> 10;
  out = (int16_t)out;
  out += (b[3] * tap[3]) >> 10;
#endif
  return clamp16(out) >> 1;
}

int16_t dsp_getSample(Dsp *dsp, int voice, int offset, int fraction) {
  if (!dsp || voice < 0 || voice > 7 || offset < 0 || offset > 15) return 0;
  return (int16_t)gauss_interpolate(&dsp->st.voice[voice].decode_buffer[offset], fraction & 255);
}

static inline int voice_sample(const DspVoice *v) {
  return gauss_interpolate(&v->decode_buffer[v->pitch_counter >> 12], (v->pitch_counter >> 4) & 255);
}

static void key_on(Dsp *dsp, int vi) {
  DspState *st = &dsp->st;
  DspVoice *v = &st->voice[vi];
  v->key_on = 0;
  st->regs[0x7C] &= (uint8_t)~(1 << vi);
  v->brr_flags = 0;
  v->brr_address = read_word(dsp->aram, (uint16_t)(st->dir_address + v->srcn * 4));
  std::memset(v->decode_buffer, 0, sizeof(v->decode_buffer));
  v->envelope = 0;
  v->env_mode = kDspEnvAttack;
}

static int decay_step(int env) { return env - (((env - 1) >> 8) + 1); }

__attribute__((always_inline)) static inline void step_envelope(DspState *st, DspVoice *v) {
  if (st->soft_reset) {
    v->env_mode = kDspEnvRelease;
    v->envelope = 0;
    return;
  }
  int env = v->envelope;
  if (v->env_mode == kDspEnvRelease) {
    env -= 8;
    v->envelope = (uint16_t)(env < 0 ? 0 : env);
    return;
  }
  if (v->use_gain && v->direct_gain) {
    v->envelope = v->direct_gain_level;
    return;
  }
  // The attack, decay, sustain and gain periods lie in that order: the
  // mode (any other than attack and decay counts as sustain, as a loaded
  // state may hold any value) or 3 for gain picks one.
  const int index = v->use_gain ? 3 : v->env_mode < kDspEnvSustain ? (int)v->env_mode : (int)kDspEnvSustain;
  uint16_t period;
  std::memcpy(&period, (const uint8_t *)v + offsetof(DspVoice, attack_period) + 2 * index, sizeof(period));
  if (period == 0) return;
  if (++v->rate_counter < period) return;
  v->rate_counter = 0;
  if (!v->use_gain) {
    if (v->env_mode == kDspEnvAttack)
      env += v->attack_period == 1 ? 1024 : 32;
    else
      env = decay_step(env);
  } else {
    switch (v->gain_mode) {
      case 0: env -= 32; break;
      case 1: env = decay_step(env); break;
      case 2: env += 32; break;
      default: env += env < 1536 ? 32 : 8; break;
    }
  }
  if (env < 0) env = 0;
  if (env > 2047) env = 2047;
  if (v->env_mode == kDspEnvDecay && env < v->sustain_boundary) v->env_mode = kDspEnvSustain;
  if (v->env_mode == kDspEnvAttack && env >= 2016) v->env_mode = kDspEnvDecay;
  v->envelope = (uint16_t)env;
}

// Only -32768 * -128 overflows 16 bits here, so the test rarely passes.
static void main_volume(int *sum, int volume) {
  int product = *sum * volume;
  *sum = __builtin_expect(product > 4194175, 0) ? clamp16_clipped(product) : product >> 7;
}

// The 8-tap filter over both channels' histories, the newest sample at
// `pos`: taps 0-6 take the older samples oldest first, their sum wraps to
// 16 bits, then tap 7 takes the newest and the result is clamped.
__attribute__((always_inline)) static inline void fir_filter(const DspState *st, int pos, int fir[2]) {
#ifdef DSP_SSE2
  // History slot j meets coefficient (j - pos - 1) & 7, which is slot
  // j + 7 - pos of the coefficients written out twice. Every tap is shifted
  // before the sum, so the products are taken to 32 bits and shifted there;
  // the sum of all eight minus tap 7 is the sum of taps 0-6.
  alignas(16) int16_t doubled[16];
  __m128i bytes = _mm_loadl_epi64((const __m128i *)st->fir_coeff);
  __m128i coeff = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
  _mm_store_si128((__m128i *)doubled, coeff);
  _mm_store_si128((__m128i *)(doubled + 8), coeff);
  __m128i rotated = _mm_loadu_si128((const __m128i *)(doubled + 7 - pos));
  __m128i sums[2];
  const int16_t *hist[2] = {st->fir_history_l, st->fir_history_r};
  for (int side = 0; side < 2; side++) {
    __m128i h = _mm_loadu_si128((const __m128i *)hist[side]);
    __m128i lo = _mm_mullo_epi16(h, rotated);
    __m128i hi = _mm_mulhi_epi16(h, rotated);
    sums[side] = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 6),
                               _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 6));
  }
  __m128i pairs = _mm_add_epi32(_mm_unpacklo_epi32(sums[0], sums[1]), _mm_unpackhi_epi32(sums[0], sums[1]));
  __m128i totals = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
  const int total[2] = {_mm_cvtsi128_si32(totals), _mm_cvtsi128_si32(_mm_srli_si128(totals, 4))};
  for (int side = 0; side < 2; side++) {
    int newest = (st->fir_coeff[7] * hist[side][pos]) >> 6;
    int sum = (int16_t)(total[side] - newest) + newest;
    fir[side] = clamp16(sum) & ~1;
  }
#else
  const int16_t *hist[2] = {st->fir_history_l, st->fir_history_r};
  for (int side = 0; side < 2; side++) {
    int sum = 0;
    for (int k = 0; k < 7; k++) sum += (st->fir_coeff[k] * hist[side][(pos + 1 + k) & 7]) >> 6;
    sum = (int16_t)sum;
    sum += (st->fir_coeff[7] * hist[side][pos]) >> 6;
    fir[side] = clamp16(sum) & ~1;
  }
#endif
}

// One frame of the echo buffer's 4 bytes (left, right) at `a`; only the
// last frame before the end of audio RAM wraps byte by byte.
static inline void echo_read(const uint8_t *aram, uint16_t a, int16_t *l, int16_t *r) {
  if (a <= 0xFFFC) {
    uint32_t frame;
    std::memcpy(&frame, aram + a, 4);
    *l = (int16_t)(uint16_t)frame;
    *r = (int16_t)(uint16_t)(frame >> 16);
  } else {
    *l = (int16_t)read_word(aram, a);
    *r = (int16_t)read_word(aram, (uint16_t)(a + 2));
  }
}

static inline void echo_write(uint8_t *aram, uint16_t a, int l, int r) {
  if (a <= 0xFFFC) {
    uint32_t frame = (uint16_t)l | (uint32_t)(uint16_t)r << 16;
    std::memcpy(aram + a, &frame, 4);
  } else {
    write_word(aram, a, l);
    write_word(aram, (uint16_t)(a + 2), r);
  }
}

// The echo unit for one frame, the voices' echo input (the EON voices'
// outputs by their volumes, summed with clamps) already taken.
static inline void echo_frame(Dsp *dsp, int *left, int *right, int in_l, int in_r) {
  DspState *st = &dsp->st;
  uint8_t *aram = dsp->aram;
  uint16_t a = (uint16_t)(st->echo_start + st->echo_index * 4);
  int pos = st->fir_position & 7;
  int16_t old_l, old_r;
  echo_read(aram, a, &old_l, &old_r);
  st->fir_history_l[pos] = (int16_t)(old_l >> 1);
  st->fir_history_r[pos] = (int16_t)(old_r >> 1);
  int fir[2] = {0, 0};
  // The filter's output only reaches the mix through the echo volumes and
  // the echo buffer through the feedback; with those all off, or with every
  // coefficient 0, it is 0 or unused, and the 16 taps are skipped.
  uint64_t coefficients;
  std::memcpy(&coefficients, st->fir_coeff, sizeof(coefficients));
  if (coefficients != 0 && (st->echo_volume_l || st->echo_volume_r || (st->echo_writes && st->echo_feedback)))
    fir_filter(st, pos, fir);
  *left = clamp16(*left + ((st->echo_volume_l * fir[0]) >> 7));
  *right = clamp16(*right + ((st->echo_volume_r * fir[1]) >> 7));
  if (st->echo_writes)
    echo_write(aram, a, clamp16(in_l + ((fir[0] * st->echo_feedback) >> 7)) & ~1,
               clamp16(in_r + ((fir[1] * st->echo_feedback) >> 7)) & ~1);
  st->fir_position = (uint8_t)((pos + 1) & 7);
  st->echo_frames_left--;
  st->echo_index++;
  if (st->echo_frames_left == 0) {
    st->echo_frames_left = st->echo_length;
    st->echo_index = 0;
  }
}

void dsp_handleEcho(Dsp *dsp, int *left, int *right) {
  const DspState *st = &dsp->st;
  int in_l = 0, in_r = 0;
  for (int v = 0; v < 8; v++) {
    const DspVoice *voice = &st->voice[v];
    if (!voice->echo_on || !voice->output) continue;  // the sums stay within 16 bits
    in_l = clamp16(in_l + ((voice->output * voice->volume_l) >> 6));
    in_r = clamp16(in_r + ((voice->output * voice->volume_r) >> 6));
  }
  echo_frame(dsp, left, right, in_l, in_r);
}

struct DspStereo {
  int l, r;
};

// The voice-mask filter's private copy remixes only the selected voices and
// runs its own echo, so that muted voices leave no echo tail either.
static DspStereo filter_mix(Dsp *dsp) {
  DspVoiceFilter *filter = dsp->filter;
  Dsp *copy = &filter->dsp;
  std::memcpy(&copy->st, &dsp->st, kDspFilterCopyBytes);
  int l = 0, r = 0;
  for (int v = 0; v < 8; v++) {
    DspVoice *voice = &copy->st.voice[v];
    if (!(filter->mask >> v & 1)) voice->output = 0;
    l = clamp16(l + ((voice->output * voice->volume_l) >> 6));
    r = clamp16(r + ((voice->output * voice->volume_r) >> 6));
  }
  main_volume(&l, copy->st.main_volume_l);
  main_volume(&r, copy->st.main_volume_r);
  dsp_handleEcho(copy, &l, &r);
  return {l, r};
}

// With the voice filter on, its mix replaces the frame's; the console's own
// echo unit still runs so that its buffer and history move on.
__attribute__((noinline)) static DspStereo filtered_frame(Dsp *dsp, int sum_l, int sum_r, int echo_l, int echo_r) {
  DspStereo out = filter_mix(dsp);
  echo_frame(dsp, &sum_l, &sum_r, echo_l, echo_r);
  return out;
}

static void step_noise(DspState *st) {
  if (st->noise_period == 0) return;
  if (++st->noise_counter < st->noise_period) return;
  st->noise_counter = 0;
  int n = st->noise;
  int feedback = ((n >> 1) ^ n) & 1;
  st->noise = (int16_t)((int16_t)(uint16_t)((n & 0x7FFE) | feedback << 15) >> 1);
}

// A voice that sounds or may start to: key-on and key-off on the even
// frames, the envelope step, then the noise or interpolated sample scaled
// by the envelope. Returns the scaled sample (OUTX is its bits 18 and up,
// the output its bits 11 and up).
__attribute__((always_inline)) static inline int voice_sounding(Dsp *dsp, DspVoice *v, int vi) {
  DspState *st = &dsp->st;
  // Key-on and key-off act on even frames only; most frames have neither.
  // The interpolated sample only matters scaled by the envelope, so a
  // silent voice skips the filter. A key-on clears the decode buffer, so
  // its sample is taken before.
  bool keying_on = false;
  int keyed_sample = 0;
  if (st->sample_parity && (v->key_on | v->key_off)) {
    keying_on = !v->key_off;
    if (keying_on) {
      if (!v->noise_on) keyed_sample = voice_sample(v);
      key_on(dsp, vi);
    } else {
      v->env_mode = kDspEnvRelease;
    }
  }
  step_envelope(st, v);
  int sample;
  if (v->noise_on)
    sample = st->noise;
  else if (keying_on)
    sample = keyed_sample;
  else
    sample = v->envelope ? voice_sample(v) : 0;
  return sample * v->envelope;
}

// The sums of one frame: the dry mix, and the echo input, which adds the
// EON voices in voice order with the same clamps as the dry mix.
struct DspFrameSums {
  int l, r, echo_l, echo_r;
  int previous;  // the output of the voice before, which pitch modulation follows
};

// Voice `vi`'s share of a frame, one copy per voice so that every field
// sits at a fixed offset.
template <int vi>
__attribute__((always_inline)) static inline void voice_frame(Dsp *dsp, DspFrameSums &sums) {
  DspState *st = &dsp->st;
  DspVoice *v = &st->voice[vi];
  int p = v->pitch;
  if (vi > 0 && v->pitch_mod) {
    int q = ((sums.previous >> 4) + 1024) * p;
    p = (q & 0x3000000) ? 0x3FFF : q >> 10;
  }
  uint32_t counter = v->pitch_counter + (uint32_t)p;
  if (counter > 0xFFFF) decode_brr_block(dsp, vi);
  v->pitch_counter = (uint16_t)counter;
  uint8_t *envx = &st->regs[vi << 4 | 8];
  // The envelope and the pending key-on in one load (key-off above them).
  uint32_t envelope_and_key_on;
  std::memcpy(&envelope_and_key_on, &v->envelope, 4);
  if (__builtin_expect(v->env_mode == kDspEnvRelease && !(envelope_and_key_on & 0xFFFFFF), 1)) {
    // Released and silent with no key-on waiting (most voices, most of
    // the time): key-off, soft reset and the release step all leave it
    // so, and its output, ENVX and OUTX stay 0.
    v->output = 0;
    sums.previous = 0;
    std::memset(envx, 0, 2);
    return;
  }
  int scaled = voice_sounding(dsp, v, vi);
  int o = scaled >> 11;
  v->output = (int16_t)o;
  sums.previous = (int16_t)o;
  int volume_l = v->volume_l, volume_r = v->volume_r;
  bool echo_on = v->echo_on;
  envx[0] = (uint8_t)(v->envelope >> 4);
  envx[1] = (uint8_t)(scaled >> 18);
  // The sums stay within 16 bits, so a silent voice leaves them as they are.
  if (o) {
    int part_l = (o * volume_l) >> 6, part_r = (o * volume_r) >> 6;
    sums.l = clamp16(sums.l + part_l);
    sums.r = clamp16(sums.r + part_r);
    if (echo_on) {
      sums.echo_l = clamp16(sums.echo_l + part_l);
      sums.echo_r = clamp16(sums.echo_r + part_r);
    }
  }
}

void dsp_cycle(Dsp *dsp) {
  DspState *st = &dsp->st;
  DspFrameSums sums = {0, 0, 0, 0, 0};
  voice_frame<0>(dsp, sums);
  voice_frame<1>(dsp, sums);
  voice_frame<2>(dsp, sums);
  voice_frame<3>(dsp, sums);
  voice_frame<4>(dsp, sums);
  voice_frame<5>(dsp, sums);
  voice_frame<6>(dsp, sums);
  voice_frame<7>(dsp, sums);
  int sum_l = sums.l, sum_r = sums.r;
  main_volume(&sum_l, st->main_volume_l);
  main_volume(&sum_r, st->main_volume_r);
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, sum_l, sum_r, &sum_l, &sum_r);
  if (__builtin_expect(dsp->filter && dsp->filter->mask != 0xFF && !dsp->filter->suspended, 0)) {
    DspStereo out = filtered_frame(dsp, sum_l, sum_r, sums.echo_l, sums.echo_r);
    sum_l = out.l;
    sum_r = out.r;
  } else {
    echo_frame(dsp, &sum_l, &sum_r, sums.echo_l, sums.echo_r);
  }
  if (st->mute) sum_l = sum_r = 0;
  step_noise(st);
  if (!dsp->output_suppressed) {
    uint32_t fill = st->ring_write - st->ring_read;
    int dropped = fill >= kDspRingFrames;
    if (!dropped) {
      uint32_t slot = st->ring_write & kDspRingMask;
      uint32_t frame = (uint16_t)sum_l | (uint32_t)(uint16_t)sum_r << 16;
      std::memcpy(&st->ring[slot * 2], &frame, 4);
      st->ring_write++;
    }
    if (g_console_hooks.trace_dsp_sample)
      g_console_hooks.trace_dsp_sample((int16_t)sum_l, (int16_t)sum_r, dropped, st->ring_write - st->ring_read);
  }
  st->sample_parity = st->sample_parity ? 0 : 1;
}

bool dsp_echoMayWrite(const Dsp *dsp, uint16_t address, uint32_t size) {
  const DspState *st = &dsp->st;
  if (!st->echo_writes) return false;
  // Frames write at echo_start + 4 * index: this pass's indices run up to
  // echo_index + echo_frames_left (a count of 0 wraps to 65536), every later
  // pass's up to echo_length.
  uint32_t this_pass = (uint32_t)st->echo_index + (st->echo_frames_left ? st->echo_frames_left : 65536u);
  uint32_t frames = this_pass > st->echo_length ? this_pass : st->echo_length;
  uint32_t reach = 4 * frames;
  uint32_t offset = (uint16_t)(address - st->echo_start);
  return !(reach <= offset && offset + size <= 0x10000);
}

void dsp_saveload(Dsp *dsp, SaveLoadStream *stream) {
  sl_transfer(stream, &dsp->st, sizeof(dsp->st));
  if (!sl_saving(stream)) clamp_ring_fill(&dsp->st);
}

uint32_t dsp_available(Dsp *dsp) { return dsp ? dsp->st.ring_write - dsp->st.ring_read : 0; }

void dsp_peek(Dsp *dsp, uint32_t k, int16_t *left, int16_t *right) {
  if (!dsp) {
    *left = *right = 0;
    return;
  }
  uint32_t slot = (dsp->st.ring_read + k) & kDspRingMask;
  *left = dsp->st.ring[slot * 2];
  *right = dsp->st.ring[slot * 2 + 1];
}

static void consume(DspState *st, uint32_t n) {
  uint32_t old = st->ring_read;
  st->ring_read += n;
  if (g_console_hooks.trace_dsp_consume) g_console_hooks.trace_dsp_consume(old, n, st->ring_write - st->ring_read);
}

void dsp_advance(Dsp *dsp, uint32_t n) {
  uint32_t fill = dsp_available(dsp);
  if (n > fill) n = fill;
  if (n) consume(&dsp->st, n);
}

int dsp_getSamples(Dsp *dsp, int16_t *buffer, int n) {
  if (n < 1 || !dsp || !buffer) return 0;
  uint32_t count = dsp_available(dsp);
  if ((uint32_t)n < count) count = (uint32_t)n;
  // The frames lie in the ring as they go out (left, right): at most two
  // pieces, the second where the first reaches the ring's end.
  const uint32_t slot = dsp->st.ring_read & kDspRingMask;
  const uint32_t first = count < kDspRingFrames - slot ? count : kDspRingFrames - slot;
  std::memcpy(buffer, &dsp->st.ring[slot * 2], first * 2 * sizeof(int16_t));
  std::memcpy(buffer + first * 2, dsp->st.ring, (count - first) * 2 * sizeof(int16_t));
  if (count) consume(&dsp->st, count);
  return (int)count;
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  uint32_t fill = dsp_available(dsp);
  if (fill <= keep) return 0;
  dsp->st.ring_read += fill - keep;
  return fill - keep;
}

bool dsp_output_ring_save(Dsp *dsp, uint8_t *image) {
  if (!dsp || !image) return false;
  std::memcpy(image, dsp->st.ring, sizeof(dsp->st.ring));
  std::memcpy(image + sizeof(dsp->st.ring), &dsp->st.ring_write, 4);
  std::memcpy(image + sizeof(dsp->st.ring) + 4, &dsp->st.ring_read, 4);
  return true;
}

bool dsp_output_ring_restore(Dsp *dsp, const uint8_t *image) {
  if (!dsp || !image) return false;
  std::memcpy(dsp->st.ring, image, sizeof(dsp->st.ring));
  std::memcpy(&dsp->st.ring_write, image + sizeof(dsp->st.ring), 4);
  std::memcpy(&dsp->st.ring_read, image + sizeof(dsp->st.ring) + 4, 4);
  clamp_ring_fill(&dsp->st);
  return true;
}

uint32_t dsp_output_ring_write(Dsp *dsp) { return dsp ? dsp->st.ring_write : 0; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t count) {
  if (!dsp) return;
  dsp->st.ring_write = count;
  clamp_ring_fill(&dsp->st);
}

void dsp_set_output_suppressed(Dsp *dsp, bool flag) {
  if (dsp) dsp->output_suppressed = flag;
}

bool dsp_set_output_voices(Dsp *dsp, uint8_t mask) {
  if (!dsp) return false;
  if (!dsp->filter) {
    if (mask == 0xFF) return true;
    dsp->filter = (DspVoiceFilter *)std::calloc(1, sizeof(DspVoiceFilter));
    if (!dsp->filter) return false;
    dsp->filter->mask = 0xFF;
    filter_clear(dsp->filter);
  }
  if (dsp->filter->mask != mask) {
    dsp->filter->mask = mask;
    filter_clear(dsp->filter);
  }
  return true;
}

void dsp_suspend_output_filter(Dsp *dsp, bool flag) {
  if (dsp && dsp->filter) dsp->filter->suspended = flag;
}
