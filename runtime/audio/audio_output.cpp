/*
 * Turns the S-DSP's output ring into device-rate frames for the audio callback, and holds the
 * state that steering, fading, fast-forward recovery and speculative frames share. resample reads
 * the ring by linear interpolation, at a step nudged by a smoothed fill level, and holds and fades
 * the last frame when the ring runs dry. rtl_render_audio_dsp then mixes MSU-1 and mod audio on
 * top and applies any pending recovery crossfade. When fast-forward ends, the ring is trimmed back
 * toward the target, with a crossfade from the last frame heard. The reset functions return the
 * renderer to waiting for the ring to fill.
 */
#include "runtime/audio/audio_output.h"

#include <cmath>

#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "coprocessors/msu1.h"
#include "base/apu_lock.h"
#include "host/audio_trace.h"
#include "mods/mod_runtime.h"

// All of this is guarded by the APU lock.
static double s_render_output_rate = 32040.0;
static uint8_t s_render_priming;         // 0 waiting for the ring to fill, 1 rendering
static double s_render_occ_ema = -1.0;   // negative: unset
static double s_render_phase;
static uint8_t s_render_starved;         // a fade-in is due
static int s_render_fade_pos;
static int s_render_fade_out;
static int16_t s_render_hold_l, s_render_hold_r;

uint8_t g_audio_fast_forward;
int g_audio_recovery_frames;
int g_audio_recovery_remaining;
int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
int16_t g_audio_last_output_l, g_audio_last_output_r;
uint8_t g_rtl_speculative_frame;
RtlAudioProducerWaitFn *g_audio_producer_wait;
thread_local uint8_t g_audio_producer_wait_active;

static Dsp *live_dsp(void) { return g_snes && g_snes->apu ? apu_dsp(g_snes->apu) : nullptr; }

static int16_t sat16(double v) {
  if (v < -32768.0) return -32768;
  if (v > 32767.0) return 32767;
  return (int16_t)v;
}

// The held frame faded out one step per output frame; once the fade has
// run out the held frame is forgotten, so a later starvation stays silent.
static void fill_faded_hold(int16_t *out, int frames) {
  // The counter steps down before the frame is written, so the first held frame already plays at
  // 63/64 and the 64th at zero.
  for (int i = 0; i < frames; i++) {
    if (s_render_fade_out > 0) s_render_fade_out--;
    int f = s_render_fade_out;
    out[i * 2] = (int16_t)(s_render_hold_l * f / kAudioFadeSteps);
    out[i * 2 + 1] = (int16_t)(s_render_hold_r * f / kAudioFadeSteps);
    if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
  }
}

static void resample(Dsp *dsp, int16_t *out, int n) {
  int avail = (int)dsp_available(dsp);
  if (!s_render_priming) {
    // Rendering restarts only once the ring holds the target and any running fade-out has reached
    // zero, so a refill never cuts a fade short.
    if (avail < kAudioTargetFill || s_render_fade_out > 0) {
      fill_faded_hold(out, n);
      audio_trace_on_output_priming((uint32_t)avail);
      return;
    }
    s_render_priming = 1;
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_occ_ema = avail;
  }
  // An exponential average with weight 0.05 per call; it is this average, not the raw fill, that
  // steers the rate.
  if (s_render_occ_ema < 0)
    s_render_occ_ema = avail;
  else
    s_render_occ_ema += 0.05 * (avail - s_render_occ_ema);
  // A fill 10% over target (average 2349.6) gives 1.005, the clamp's edge, so consuming faster
  // drains the ring back toward 2136. A low fill slows consumption by up to 0.5%.
  double ratio = 1.0 + 0.05 * (s_render_occ_ema - kAudioTargetFill) / kAudioTargetFill;
  ratio = ratio < 0.995 ? 0.995 : (ratio > 1.005 ? 1.005 : ratio);
  // Ring frames consumed per output frame: at 48000 Hz and ratio 1, 32040/48000 = 0.6675.
  double step = 32040.0 / s_render_output_rate * ratio;
  double phase = s_render_phase;

  int m = n;
  // Each output frame reads ring frames k and k+1, so the last one needs floor((n-1)*step+phase)+2
  // frames. When fewer are there, m counts only the frames whose position stays at or below
  // avail-2.
  if (avail < (int)((n - 1) * step + phase) + 2) {
    if (avail < 2) {
      m = 0;
    } else {
      double room = avail - 2 - phase;
      int h = room > 0 ? (int)(room / step) + 1 : 0;
      m = h < n ? h : n;
    }
  }
  for (int i = 0; i < m; i++) {
    double pos = i * step + phase;
    int k = (int)pos;
    double t = pos - k;
    int16_t l0, r0, l1, r1;
    dsp_peek(dsp, (uint32_t)k, &l0, &r0);
    dsp_peek(dsp, (uint32_t)k + 1, &l1, &r1);
    int l = sat16(l0 + t * (l1 - l0));
    int r = sat16(r0 + t * (r1 - r0));
    // Fade-in after a start or an underflow: gains run from 0/64 to 63/64 over 64 frames, then the
    // flag clears.
    if (s_render_starved) {
      int gain = s_render_fade_pos < kAudioFadeSteps ? s_render_fade_pos : kAudioFadeSteps;
      l = l * gain / kAudioFadeSteps;
      r = r * gain / kAudioFadeSteps;
      if (s_render_fade_pos >= kAudioFadeSteps - 1) s_render_starved = 0;
      s_render_fade_pos++;
    }
    out[i * 2] = (int16_t)l;
    out[i * 2 + 1] = (int16_t)r;
  }
  if (m > 0) {
    s_render_hold_l = out[(m - 1) * 2];
    s_render_hold_r = out[(m - 1) * 2 + 1];
  }
  // Only whole ring frames are advanced and the fraction carries over. With m=512, step 0.6675 and
  // phase 0, end is 341.76: 341 frames go and the phase becomes 0.76.
  double end = m * step + phase;
  int consumed = (int)end;
  dsp_advance(dsp, (uint32_t)consumed);
  s_render_phase = end - consumed;

  // On underflow the renderer goes back to waiting for a full ring. The gap is filled by fading
  // the held frame out, and a fade-in is due when rendering resumes.
  if (m < n) {
    s_render_starved = 1;
    s_render_fade_pos = 0;
    s_render_priming = 0;
    s_render_phase = 0;
    s_render_fade_out = kAudioFadeSteps;
    audio_trace_on_output_underflow((uint32_t)avail, (uint32_t)(n - m));
    fill_faded_hold(out + m * 2, n - m);
  }
}

static void recovery_crossfade(int16_t *out, int n) {
  for (int i = 0; i < n && g_audio_recovery_remaining > 0; i++) {
    // r runs from 128 down to 1, so the first frame is 127/128 anchor and the last is the fresh
    // output alone.
    int r = g_audio_recovery_remaining--;
    out[i * 2] = (int16_t)((out[i * 2] * (129 - r) + g_audio_recovery_anchor_l * (r - 1)) / 128);
    out[i * 2 + 1] =
        (int16_t)((out[i * 2 + 1] * (129 - r) + g_audio_recovery_anchor_r * (r - 1)) / 128);
  }
}

void rtl_render_audio_dsp(Dsp *dsp, int16_t *out, int n, int channels) {
  RtlApuLock();
  if (n > 0) resample(dsp, out, n);
  // Mixed after resampling, so the fade, hold and steering act on the S-DSP alone; the crossfade
  // after it covers the whole mix.
  msu1_mix(out, n);
  snes_mod_audio_mix(out, n, (int)std::lround(s_render_output_rate), channels);
  if (n > 0) {
    recovery_crossfade(out, n);
    g_audio_last_output_l = out[(n - 1) * 2];
    g_audio_last_output_r = out[(n - 1) * 2 + 1];
  }
  RtlApuUnlock();
}

void RtlRenderAudio(int16_t *out, int frames, int channels) {
  RtlApuLock();
  rtl_render_audio_dsp(live_dsp(), out, frames, channels);
  RtlApuUnlock();
}

void RtlSetAudioOutputRate(double rate) {
  // Written as a negation so that NaN is refused too; an out-of-range rate keeps the previous one.
  if (!(rate >= 8000.0 && rate <= 192000.0)) return;
  RtlApuLock();
  s_render_output_rate = rate;
  RtlApuUnlock();
}

double RtlAudioOutputRate(void) { return s_render_output_rate; }

void rtl_set_speculative_frame_dsp(Dsp *dsp, bool on) {
  msu1_speculative_frame(on);
  // With no S-DSP only the flag is set, without the lock.
  if (!dsp) {
    g_rtl_speculative_frame = on;
    return;
  }
  RtlApuLock();
  g_rtl_speculative_frame = on;
  dsp_set_output_suppressed(dsp, on);
  RtlApuUnlock();
}

void RtlSetSpeculativeFrame(bool on) {
  RtlApuLock();
  rtl_set_speculative_frame_dsp(live_dsp(), on);
  RtlApuUnlock();
}

bool RtlSpeculativeFrame(void) { return g_rtl_speculative_frame != 0; }

void RtlAudioSetProducerWait(RtlAudioProducerWaitFn *wait) { g_audio_producer_wait = wait; }

void RtlAudioWaitForConsumer(void) {
  // Skipped while fast-forwarding, on a speculative frame, and while this thread is already inside
  // the wait, so a wait that calls back here never nests.
  if (!g_audio_producer_wait || g_audio_fast_forward || g_rtl_speculative_frame ||
      g_audio_producer_wait_active)
    return;
  g_audio_producer_wait_active = 1;
  g_audio_producer_wait();
  g_audio_producer_wait_active = 0;
}

static void arm_crossfade(void) {
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
  g_audio_recovery_remaining = kAudioCrossfadeFrames;
}

// After fast-forward the ring holds far more than the steering target; cut
// it back so the delay does not linger, and crossfade over the jump.
static void recovery_trim(Dsp *dsp) {
  // A trim that drops frames restarts the 30-frame window and arms a crossfade over the jump; a
  // trim that drops none counts the window down.
  uint32_t dropped = dsp_trimSamples(dsp, kAudioTargetFill);
  if (dropped > 0) {
    audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
    arm_crossfade();
    g_audio_recovery_frames = kAudioRecoveryWindow;
  } else {
    g_audio_recovery_frames--;
  }
}

void rtl_audio_set_fast_forward_dsp(Dsp *dsp, bool on) {
  if (!on && !g_audio_fast_forward && g_audio_recovery_frames <= 0) return;
  RtlApuLock();
  if (on) {
    if (!g_audio_fast_forward) {
      g_audio_recovery_frames = 0;
      g_audio_recovery_remaining = 0;
    }
  } else {
    // Leaving fast-forward arms the window and a crossfade from the last frame heard. Each later
    // call with on false trims again until the window runs out.
    if (g_audio_fast_forward) {
      g_audio_recovery_frames = kAudioRecoveryWindow;
      arm_crossfade();
    }
    if (g_audio_recovery_frames > 0) recovery_trim(dsp);
  }
  g_audio_fast_forward = on;
  RtlApuUnlock();
}

void RtlAudioSetFastForward(bool on) {
  if (!on && !g_audio_fast_forward && g_audio_recovery_frames <= 0) return;
  RtlApuLock();
  rtl_audio_set_fast_forward_dsp(live_dsp(), on);
  RtlApuUnlock();
}

uint32_t rtl_audio_producer_cursor_dsp(Dsp *dsp) {
  RtlApuLock();
  uint32_t cursor = dsp_output_ring_write(dsp);
  RtlApuUnlock();
  return cursor;
}

void rtl_audio_rewind_producer_dsp(Dsp *dsp, uint32_t cursor) {
  RtlApuLock();
  dsp_output_ring_set_write(dsp, cursor);
  RtlApuUnlock();
}

uint32_t RtlAudioProducerCursor(void) {
  RtlApuLock();
  uint32_t cursor = rtl_audio_producer_cursor_dsp(live_dsp());
  RtlApuUnlock();
  return cursor;
}

void RtlAudioRewindProducer(uint32_t cursor) {
  RtlApuLock();
  rtl_audio_rewind_producer_dsp(live_dsp(), cursor);
  RtlApuUnlock();
}

void rtl_audio_output_reset_renderer(void) {
  RtlApuLock();
  s_render_priming = 0;
  s_render_occ_ema = -1.0;
  s_render_phase = 0;
  s_render_starved = 1;
  s_render_fade_pos = 0;
  // A full fade-out counter makes resample fade the held frame out before it waits for the refill.
  s_render_fade_out = kAudioFadeSteps;
  RtlApuUnlock();
}

void rtl_audio_output_reset_all(void) {
  RtlApuLock();
  g_audio_fast_forward = 0;
  rtl_audio_output_reset_renderer();
  g_audio_recovery_frames = 0;
  g_audio_recovery_remaining = 0;
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  RtlApuUnlock();
}
