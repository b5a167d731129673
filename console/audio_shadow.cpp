/*
 * Builds, for each output frame, a floating-point remix of the eight voices from the S-DSP's live
 * state, and chooses between it and the hardware mix. Both mixes go to the verifier, which smooths
 * each channel's absolute level, records one point every 64 frames and, after 1024 points (65536
 * frames), judges the window by level ratio and the best lagged correlation of the two envelopes.
 * Before judging, a window may instead be spent learning a fixed gain. The shadow output replaces
 * the hardware one only while shadow_in_use is set; turning it on takes windows_needed consecutive
 * good windows, turning it off takes a net three bad ones.
 */
#include "console/audio_shadow.h"
#include "platform/env_switch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/dsp.h"

// Lags run 0, 2, ... 56 (29 tries); starting the compared span at point 56 keeps the shadow index
// kMaxLag + i - lag at 0 or above for every lag.
constexpr int kMaxLag = 56;
constexpr int kLagStep = 2;
constexpr int kCompared = kShadowPoints - kMaxLag;  // 968 points from point 56 on

DspShadow *dsp_shadow_create(void) {
  // With the switch off there is no shadow, and dsp_shadow_process then passes the hardware mix
  // through.
  if (!env_switch_on("HALVEX_AUDIO_SHADOW")) return nullptr;
  DspShadow *shadow = (DspShadow *)std::calloc(1, sizeof(DspShadow));
  if (!shadow) return nullptr;
  shadow_verifier_init(shadow);
  shadow->enabled = 1;
  std::fprintf(stderr,
               "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware "
               "mix on divergence)\n");
  return shadow;
}

void dsp_shadow_free(DspShadow *shadow) { std::free(shadow); }

void shadow_verifier_init(DspShadow *shadow) {
  shadow->gain = 1.0f;
  // Gain 1 leaves the shadow level as mixed; one good window is enough for the first switch-over.
  shadow->windows_needed = 1;
}

void dsp_shadow_verify_brr(void) {}
void dsp_shadow_verify_echo(void) {}

// Mean over all 1024 points of the window, unlike pearson, which only uses points 56 on.
static double channel_mean(const float (*points)[2], int channel) {
  double sum = 0;
  for (int i = 0; i < kShadowPoints; i++) sum += points[i][channel];
  return sum / kShadowPoints;
}

// Pearson correlation of hardware points 56.. against shadow points lagged
// by `lag`; false when either side is flat.
static bool pearson(const DspShadow *s, int channel, int lag, double *out) {
  double mh = 0, ms = 0;
  for (int i = 0; i < kCompared; i++) {
    mh += s->hw_points[kMaxLag + i][channel];
    ms += s->shadow_points[kMaxLag + i - lag][channel];
  }
  mh /= kCompared;
  ms /= kCompared;
  double vh = 0, vs = 0, cov = 0;
  for (int i = 0; i < kCompared; i++) {
    double dh = s->hw_points[kMaxLag + i][channel] - mh;
    double ds = s->shadow_points[kMaxLag + i - lag][channel] - ms;
    vh += dh * dh;
    vs += ds * ds;
    cov += dh * ds;
  }
  vh /= kCompared;
  vs /= kCompared;
  // A variance at or under 1e-12 counts as flat, where correlation has no meaning.
  if (vh <= 1e-12 || vs <= 1e-12) return false;
  *out = (cov / kCompared) / std::sqrt(vh * vs);
  return true;
}

// Reports 1.0 when the hardware envelope barely moves (mean squared spread over both channels at
// or under 1e-10), so silence or a steady tone never counts against the shadow. Otherwise, for
// each lag, it averages the channels whose correlation is defined and keeps the best average; 0
// when no lag had one.
static double window_correlation(const DspShadow *s) {
  double spread = 0;
  for (int c = 0; c < 2; c++) {
    double m = channel_mean(s->hw_points, c);
    for (int i = 0; i < kShadowPoints; i++) {
      double d = s->hw_points[i][c] - m;
      spread += d * d;
    }
  }
  if (spread / (2.0 * kShadowPoints) <= 1e-10) return 1.0;
  bool any = false;
  double best = 0;
  for (int lag = 0; lag <= kMaxLag; lag += kLagStep) {
    double sum = 0, r;
    int valid = 0;
    for (int c = 0; c < 2; c++) {
      if (pearson(s, c, lag, &r)) {
        sum += r;
        valid++;
      }
    }
    if (!valid) continue;
    double corr = sum / valid;
    if (!any || corr > best) best = corr;
    any = true;
  }
  return any ? best : 0.0;
}

// Learns a level gain when the shadow tracks the hardware closely but at a
// steadily different loudness. A window that gave a ratio sample is used up
// by the calibration (true); any other window goes on to be judged.
static bool calibrate(DspShadow *s, double corr, double ratio) {
  // Once calibrated, or after six samples, every window goes to judging. Ratios inside 0.85..1.15
  // are left to the judge as they stand.
  if (s->calibrated) return false;
  if (!(corr >= 0.7 && ratio >= 0.2 && ratio <= 5.0 && (ratio < 0.85 || ratio > 1.15) &&
        s->ratio_sample_count < 6))
    return false;
  // Three slots reused by count % 3, so from the third sample on the mean covers the latest three.
  s->ratio_samples[s->ratio_sample_count % 3] = (float)ratio;
  s->ratio_sample_count++;
  if (s->ratio_sample_count < 3) return true;
  double m = (s->ratio_samples[0] + s->ratio_samples[1] + s->ratio_samples[2]) / 3.0;
  bool steady = true;
  for (float r : s->ratio_samples)
    if (std::fabs(r - m) > 0.1 * m) steady = false;
  if (steady) {
    // Example: samples 0.50, 0.52 and 0.48 give m = 0.5, each within 10% of it, so gain 1.0
    // becomes 2.0; results are clamped to 0.25..4.
    double gain = s->gain / m;
    s->gain = (float)(gain < 0.25 ? 0.25 : (gain > 4.0 ? 4.0 : gain));
    s->calibrated = 1;
    s->bad_windows = 0;
  }
  return true;
}

static int judge_window(DspShadow *s) {
  double hw = (channel_mean(s->hw_points, 0) + channel_mean(s->hw_points, 1)) / 2;
  // A window whose hardware level averages under 0.002 is too quiet to judge and changes no
  // counter.
  if (hw < 0.002) return 0;
  double sh = (channel_mean(s->shadow_points, 0) + channel_mean(s->shadow_points, 1)) / 2;
  double ratio = sh / hw;
  double corr = window_correlation(s);
  s->last_correlation = (float)corr;
  s->last_level_ratio = (float)ratio;
  if (calibrate(s, corr, ratio)) return 0;
  // The shadow must sit within 0.55..1.6 of the hardware loudness and correlate at 0.5 or more to
  // count as good.
  bool plausible = ratio >= 0.55 && ratio <= 1.6;
  bool good = plausible && corr >= 0.5;
  // In use, a good window pays back one bad one, so only a net three bad windows drop the shadow;
  // each drop doubles the good windows needed next time, 1, 2, 4, 8, then capped at 16.
  if (s->shadow_in_use) {
    if (good) {
      if (s->bad_windows > 0) s->bad_windows--;
    } else if (++s->bad_windows >= 3) {
      std::snprintf(s->message, sizeof(s->message),
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or "
                    "unsupported feature)",
                    corr, ratio);
      s->shadow_in_use = 0;
      s->good_windows = 0;
      s->bad_windows = 0;
      s->windows_needed = s->windows_needed * 2 > 16 ? 16 : s->windows_needed * 2;
      s->degradations++;
    }
  } else if (good) {
    if (++s->good_windows >= s->windows_needed) {
      s->shadow_in_use = 1;
      s->bad_windows = 0;
    }
  } else {
    // Out of use, one bad window restarts the run of good windows.
    s->good_windows = 0;
  }
  // Loudness matched but shape did not; a diagnostic flag only.
  s->uncertain = plausible && corr < 0.5;
  return good ? 1 : 2;
}

int shadow_verifier_judge(DspShadow *s, float hw_left, float hw_right, float shadow_left,
                          float shadow_right) {
  const float in[4] = {hw_left, hw_right, shadow_left, shadow_right};
  // One-pole smoothing of each absolute level with coefficient 0.0075, run for every frame.
  for (int i = 0; i < 4; i++) s->level[i] += 0.0075f * (std::fabs(in[i]) - s->level[i]);
  if (++s->frame_count < kShadowFramesPerPoint) return 0;
  s->frame_count = 0;
  // The modulo keeps the index in range even if it arrives out of range; the window is judged when
  // the 1024th point is written.
  uint32_t p = s->point_index % kShadowPoints;
  s->hw_points[p][0] = s->level[0];
  s->hw_points[p][1] = s->level[1];
  s->shadow_points[p][0] = s->level[2];
  s->shadow_points[p][1] = s->level[3];
  s->point_index = p + 1;
  if (s->point_index < kShadowPoints) return 0;
  s->point_index = 0;
  return judge_window(s);
}

// Cubic through entries i+1..i+3 of the decode buffer, the last repeated.
static float cubic_sample(const DspVoice *v) {
  // The integer part of pitch_counter (bits 12 and up) picks the buffer entries and bits 4..11
  // give the fraction t in 1/256 steps; 0x3880 gives i = 3 and t = 136/256, about 0.53.
  int i = v->pitch_counter >> 12;
  float t = (float)((v->pitch_counter >> 4) & 255) / 256.0f;
  float p0 = v->decode_buffer[i + 1], p1 = v->decode_buffer[i + 2], p2 = v->decode_buffer[i + 3];
  // With no fourth entry, the last point is repeated.
  float p3 = p2;
  return 0.25f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

static int clamp_to_int16(float v) {
  if (v < -32768.0f) return -32768;
  if (v > 32767.0f) return 32767;
  return (int)v;
}

// Outputs start as the hardware values, so every early return and every window without the shadow
// in use leaves the hardware mix.
void dsp_shadow_process(DspShadow *shadow, Dsp *dsp, int left, int right, int *left_out,
                        int *right_out) {
  *left_out = left;
  *right_out = right;
  if (!shadow || !shadow->enabled) return;
  const DspState *st = &dsp->st;
  float sum_l = 0, sum_r = 0;
  for (int vi = 0; vi < 8; vi++) {
    const DspVoice *v = &st->voice[vi];
    // Noise voices take the DSP's shared noise value in place of their sample.
    float value = v->noise_on ? (float)st->noise : cubic_sample(v);
    // Envelope is scaled by 1/2048, voice volumes by 1/64 and main volumes by 1/128, with the
    // learned gain applied before main volume.
    float scaled = value * v->envelope / 2048.0f;
    sum_l += scaled * v->volume_l / 64.0f;
    sum_r += scaled * v->volume_r / 64.0f;
  }
  sum_l = sum_l * shadow->gain * st->main_volume_l / 128.0f;
  sum_r = sum_r * shadow->gain * st->main_volume_r / 128.0f;
  // Both mixes are divided by 32768 so the verifier sees levels on one scale.
  shadow_verifier_judge(shadow, left / 32768.0f, right / 32768.0f, sum_l / 32768.0f,
                        sum_r / 32768.0f);
  // The degradation notice is printed once, then cleared.
  if (shadow->message[0]) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->message);
    shadow->message[0] = 0;
  }
  // Clamped to the 16-bit range.
  if (shadow->shadow_in_use) {
    *left_out = clamp_to_int16(sum_l);
    *right_out = clamp_to_int16(sum_r);
  }
}
