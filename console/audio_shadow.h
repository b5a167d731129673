// The audio shadow mixer: an optional floating-point remix of the eight
// voices with cubic interpolation that may replace the S-DSP's dry mix. A
// verifier compares the level envelopes of both mixes over ~2 s windows and
// uses the shadow only while it tracks the hardware mix. Switched on by
// HALVEX_AUDIO_SHADOW (anything but "0").
#pragma once
#include <cstdint>

struct Dsp;

constexpr int kShadowPoints = 1024;
constexpr int kShadowFramesPerPoint = 64;

struct DspShadow {
  float level[4];                        // hardware L, R, shadow L, R
  float hw_points[kShadowPoints][2];
  float shadow_points[kShadowPoints][2];
  uint32_t point_index;
  uint32_t frame_count;
  uint32_t bad_windows;
  float gain;
  uint8_t calibrated;
  float ratio_samples[3];
  uint32_t ratio_sample_count;
  uint8_t shadow_in_use;
  uint32_t windows_needed;
  uint32_t good_windows;
  uint64_t degradations;
  char message[160];
  float last_correlation;
  float last_level_ratio;
  uint8_t uncertain;
  uint32_t enabled;
};

DspShadow *dsp_shadow_create(void);
void dsp_shadow_free(DspShadow *shadow);
void shadow_verifier_init(DspShadow *shadow);
void dsp_shadow_process(DspShadow *shadow, Dsp *dsp, int left, int right, int *left_out,
                        int *right_out);
// 0: no window judged, 1: good window, 2: bad window. Levels are samples / 32768.
int shadow_verifier_judge(DspShadow *shadow, float hw_left, float hw_right, float shadow_left,
                          float shadow_right);
void dsp_shadow_verify_brr(void);
void dsp_shadow_verify_echo(void);
