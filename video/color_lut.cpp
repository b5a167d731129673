/*
 * Builds a table of 32768 entries that maps each 15-bit colour through a display model's
 * primaries, gamma, gain and black level to an 8-bit-per-channel sRGB entry. A setup call builds
 * it for one kind, and snes_color_lut_map then looks up each pixel's top five bits per channel.
 * The table and the active flag are shared state for the process. The table is kept and rebuilt in
 * place when the kind changes.
 */
#include "video/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"

namespace {

// Red is in index bits 0-4, green in bits 5-9 and blue in bits 10-14, matching the lookup in
// snes_color_lut_map.
uint32_t *s_table;  // 32768 entries, allocated once
bool s_active;

struct DisplayModel {
  double red_x, green_x, gamma, gain, black;
};
// Indexed by kind. Entry 0 is never built, because setup returns before building for kind 0.
const DisplayModel kModels[4] = {
    {0, 0, 1, 1, 0},
    {0.63, 0.31, 2.4, 0.92, 0.004},
    {0.63, 0.31, 2.5, 0.90, 0.012},
    {0.625, 0.28, 2.35, 0.95, 0.002},
};

// XYZ to linear sRGB (IEC 61966-2-1).
const double kXyzToSrgb[3][3] = {
    {3.2409699419045217, -1.5373831775700935, -0.49861076029300333},
    {-0.96924363628088, 1.8759675015077206, 0.041555057407175605},
    {0.05563007969699363, -0.2039769588889765, 1.0569715142428784},
};

// Solves a 3 x 3 system by Cramer's rule.
void solve3(const double m[3][3], const double b[3], double out[3]) {
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  for (int c = 0; c < 3; c++) {
    double a[3][3];
    std::memcpy(a, m, sizeof a);
    for (int r = 0; r < 3; r++) a[r][c] = b[r];
    out[c] = det(a) / d;
  }
}

// RGB to XYZ of a display with the given primaries and a D65 white.
void rgb_to_xyz(const DisplayModel &m, double out[3][3]) {
  // Each column of p holds a primary's xyY chromaticity turned into XYZ with Y = 1. Solving p *
  // scale = white scales the columns so that RGB (1, 1, 1) lands on the white point.
  const double xs[3] = {m.red_x, m.green_x, 0.155}, ys[3] = {0.34, 0.595, 0.070};
  double p[3][3];
  for (int c = 0; c < 3; c++) {
    p[0][c] = xs[c] / ys[c];
    p[1][c] = 1.0;
    p[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
  }
  const double white[3] = {0.9504559270516716, 1.0, 1.0890577507598784};
  double scale[3];
  solve3(p, white, scale);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = p[r][c] * scale[c];
}

double srgb_encode(double v) {
  if (v <= 0) return 0;
  if (v >= 1) return 1;
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

void build(const DisplayModel &m) {
  double to_xyz[3][3], mat[3][3];
  rgb_to_xyz(m, to_xyz);
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      mat[r][c] = 0;
      for (int k = 0; k < 3; k++) mat[r][c] += kXyzToSrgb[r][k] * to_xyz[k][c];
    }
  double level[32];
  // Each 5-bit level becomes linear light, capped at 1. For example, c = 31 gives gain, and c = 0
  // gives 0.
  for (int c = 0; c < 32; c++) level[c] = std::fmin(1.0, m.gain * std::pow(c / 31.0, m.gamma));
  for (uint32_t i = 0; i < 32768; i++) {
    const double lin[3] = {level[i & 31], level[(i >> 5) & 31], level[i >> 10]};
    uint32_t entry = 0;
    for (int r = 0; r < 3; r++) {
      double v = mat[r][0] * lin[0] + mat[r][1] * lin[1] + mat[r][2] * lin[2];
      v = v < 0 ? 0 : v > 1 ? 1 : v;
      // The black level lifts the floor, so 0 becomes black and 1 stays 1.
      v = srgb_encode(v * (1 - m.black) + m.black);
      entry = entry << 8 | (uint32_t)(std::fmin(1.0, std::fmax(0.0, v)) * 255 + 0.5);
    }
    s_table[i] = entry;
  }
}

}  // namespace

bool snes_color_lut_kind_from_name(const char *name, int *kind) {
  static const char *const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind) return false;
  for (int k = 0; k < 4; k++)
    if (std::strcmp(name, kNames[k]) == 0) {
      *kind = k;
      return true;
    }
  return false;
}

const char *snes_color_lut_kind_name(unsigned kind) {
  static const char *const kNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
  return kind < 4 ? kNames[kind] : "Raw";
}

int snes_color_lut_setup_kind(unsigned kind) {
  // Cleared first, so a bad kind or a failed allocation leaves frames passing through unchanged.
  s_active = false;
  if (kind == 0) return 0;
  if (kind > 3) return -1;
  if (!s_table) s_table = (uint32_t *)std::malloc(32768 * sizeof(uint32_t));
  if (!s_table) return -1;
  build(kModels[kind]);
  s_active = true;
  return 1;
}

bool snes_color_lut_setup(void) {
  const char *name = env_switch_value("HALVEX_SCREEN");
  int kind = 0;
  if (!name || !snes_color_lut_kind_from_name(name, &kind) || kind == 0) return false;
  return snes_color_lut_setup_kind((unsigned)kind) > 0;
}

bool snes_color_lut_active(void) { return s_active; }

void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count) {
  if (!src || !dst || !count) return;
  if (!s_active) {
    if (src != dst) std::memmove(dst, src, count * sizeof(uint32_t));
    return;
  }
  auto map = [](uint32_t p) {
    // For 0xFF804020, red 0x80 gives 16, green 0x40 gives 8 and blue 0x20 gives 4, so the index is
    // 16 + 256 + 4096 = 4368 and alpha 0xFF is kept.
    return (p & 0xFF000000u) | s_table[((p >> 19) & 0x1F) | ((p >> 6) & 0x3E0) | ((p << 7) & 0x7C00)];
  };
  // A destination that starts inside the source is walked from the end, so
  // no pixel is read after it was overwritten.
  if (dst > src && dst < src + count)
    for (size_t i = count; i-- > 0;) dst[i] = map(src[i]);
  else
    for (size_t i = 0; i < count; i++) dst[i] = map(src[i]);
}
