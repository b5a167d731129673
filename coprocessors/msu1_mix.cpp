// The MSU-1 mixer: resamples the playing 44.1 kHz track to the output rate
// with linear interpolation and adds it into the rendered block. The file is
// read once, sequentially: each block reads only the source frames it needs
// plus at most two, and carries the unconsumed tail into the next block.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coprocessors/msu1_internal.h"

namespace {

// The audio renderer's output rate, handed down with every change.
double s_output_rate = 32040.0;

bool grow_scratch(uint32_t frames) {
  if (g_msu1_mix.buf_cap >= frames) return true;
  void *p = std::realloc(g_msu1_mix.buf, (size_t)frames * 2 * sizeof(int16_t));
  if (!p) return false;
  g_msu1_mix.buf = (int16_t *)p;
  g_msu1_mix.buf_cap = frames;
  return true;
}

// Reads whole stereo frames from the track into dst; returns the count.
uint32_t read_frames(int16_t *dst, uint32_t frames) {
  uint8_t *bytes = (uint8_t *)dst;
  const size_t got = std::fread(bytes, 1, (size_t)frames * 4, g_msu1.track_file);
  const uint32_t whole = (uint32_t)(got / 4);
  // Little-endian samples; converted in place front to back.
  for (uint32_t k = 0; k < whole * 2; k++) dst[k] = (int16_t)(uint16_t)(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return whole;
}

// Fills want frames from the file, looping at the end when repeat is set; a
// loop section shorter than the block is read as often as it takes.
uint32_t fill_from_track(int16_t *dst, uint32_t want) {
  uint32_t got = read_frames(dst, want);
  while (got < want) {
    if (!g_msu1.repeat) {
      g_msu1.playing = 0;
      break;
    }
    const uint64_t loop = (uint64_t)g_msu1.data_offset + 4ull * g_msu1.loop_point;
    if (!msu1_file_seek(g_msu1.track_file, loop)) {
      g_msu1.playing = 0;
      break;
    }
    const uint32_t more = read_frames(dst + 2 * got, want - got);
    if (more == 0) {  // the loop point lies at or past the end
      g_msu1.playing = 0;
      break;
    }
    got += more;
  }
  return got;
}

inline int16_t saturate(int v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void msu1_set_output_rate(double rate) { s_output_rate = rate; }

void msu1_mix(int16_t *out, int count) {
  if (count <= 0 || !out || !msu1_active() || !g_msu1.playing || !g_msu1.track_file) return;
  const double rate = s_output_rate;
  const double step = rate < 1 ? 1.0 : 44100.0 / rate;
  const double phase = g_msu1_mix.phase;
  const double last_pos = (count - 1) * step + phase;
  const uint32_t last = last_pos > 0 ? (uint32_t)last_pos : 0;
  const double end_pos = count * step + phase;
  const uint32_t end = (uint32_t)end_pos;
  // Below 22,050 Hz a block steps over more source frames than it
  // interpolates between; they are read and dropped so that the phase stays
  // below one frame and the playback record stays valid.
  const uint32_t need = last + 2 > end ? last + 2 : end;
  if (!grow_scratch(need)) return;
  int16_t *src = g_msu1_mix.buf;

  uint32_t from_carry = g_msu1_mix.carry_count < need ? g_msu1_mix.carry_count : need;
  std::memcpy(src, g_msu1_mix.carry, (size_t)from_carry * 4);
  const uint32_t got = from_carry + fill_from_track(src + 2 * from_carry, need - from_carry);
  if (got < need) std::memset(src + 2 * got, 0, (size_t)(need - got) * 4);

  if (g_msu1.volume != 0) {
    const int volume = g_msu1.volume;
    for (int i = 0; i < count; i++) {
      const double p = i * step + phase;
      const uint32_t k = (uint32_t)p;
      const double f = p - k;
      const uint32_t i0 = k < last + 1 ? k : last + 1;
      const uint32_t i1 = k + 1 < last + 1 ? k + 1 : last + 1;
      for (int ch = 0; ch < 2; ch++) {
        const int a = src[2 * i0 + ch], b = src[2 * i1 + ch];
        const int v = (int)((b - a) * f + a);
        out[2 * i + ch] = saturate(out[2 * i + ch] + v * volume / 255);
      }
    }
  }

  const uint32_t consumed = end < need ? end : need;
  if (need > end) {
    uint32_t carry = need - consumed;
    if (carry > kMsu1CarryFrames) carry = kMsu1CarryFrames;
    std::memmove(g_msu1_mix.carry, src + 2 * consumed, (size_t)carry * 4);
    g_msu1_mix.carry_count = carry;
  } else {
    g_msu1_mix.carry_count = 0;
  }
  g_msu1_mix.phase = end_pos - consumed;
  g_msu1_mix.consumed += consumed;
}
