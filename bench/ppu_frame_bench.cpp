// Milliseconds per frame of the per-pixel picture path on two busy scenes:
// mode 1 with three layers, 128 sprites, windows and colour math, and a
// rotating mode 7 plane.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "console/ppu.h"

static uint32_t s_rng = 12345;
// Linear congruential generator with a fixed seed, so every run of the benchmark fills the
// memories and sprite table with the same values; it returns the state shifted right by 8 to drop
// the low bits.
static uint32_t rnd(void) {
  s_rng = s_rng * 1103515245u + 12345u;
  return s_rng >> 8;
}

static void fill_random_memories(Ppu *ppu) {
  for (int i = 0; i < kPpuVramWords; i++) ppu->vram[i] = (uint16_t)rnd();
  // Colour entries are masked to 15 bits; VRAM words keep all 16.
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(rnd() & 0x7FFF);
}

static void mode1_scene(Ppu *ppu) {
  fill_random_memories(ppu);
  ppu->inidisp = 0x0F;
  ppu->bgmode = 0x09;
  ppu->bgsc[0] = 0x00 | 3;
  ppu->bgsc[1] = 0x08 | 1;
  ppu->bgsc[2] = 0x10;
  ppu->bg12nba = 0x32;
  ppu->bg34nba = 0x05;
  ppu->obsel = 0x63;  // 16/32 sprites at 0x6000
  for (int n = 0; n < 128; n++) {
    ppu->oam[2 * n] = (uint16_t)(rnd() & 0xFFFF);
    ppu->oam[2 * n + 1] = (uint16_t)(rnd() & 0xFFFF);
  }
  // The mask keeps only bits 1, 3, 5 and 7 of each byte.
  for (int i = 0; i < 32; i++) ppu->oam_high[i] = (uint8_t)(rnd() & 0xAA);
  ppu->tm = 0x17;
  ppu->ts = 0x14;
  ppu->tmw = 0x01;
  ppu->w12sel = 0x03;
  ppu->wobjsel = 0x20;
  ppu->wh[0] = 40;
  ppu->wh[1] = 200;
  ppu->cgwsel = 0x12;
  ppu->cgadsub = 0x43;
  ppu->fixed_color = 0x0842;
}

static void mode7_scene(Ppu *ppu) {
  fill_random_memories(ppu);
  ppu->inidisp = 0x0F;
  ppu->bgmode = 7;
  ppu->tm = 0x11;
  ppu->obsel = 0x02;
  for (int n = 0; n < 128; n++) ppu->oam[2 * n] = 0xF000;
  ppu->m7x = 128;
  ppu->m7y = 112;
}

// Returns the mean milliseconds per frame over `frames` frames, all drawn into `target` with a row
// pitch of 256 * 4 bytes.
static double run(Ppu *ppu, std::vector<uint32_t> &target, int frames, bool rotate) {
  PpuBeginDrawing(ppu, target.data(), 256 * 4, 0);
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    if (rotate) {
      double a = f * 0.02;
      // The matrix is scaled by 256 and the angle grows by 0.02 radians per frame; e.g. frame 0
      // gives m7a = m7d = 256 and m7b = m7c = 0.
      ppu->m7a = (int16_t)(std::cos(a) * 256);
      ppu->m7b = (int16_t)(std::sin(a) * 256);
      ppu->m7c = (int16_t)(-std::sin(a) * 256);
      ppu->m7d = (int16_t)(std::cos(a) * 256);
    }
    // Horizontal scroll of the first layer moves one pixel per frame and wraps at 1024.
    ppu->bghofs[0] = (uint16_t)(f & 0x3FF);
    for (int line = 0; line <= 224; line++) ppu_runLine(ppu, line);
  }
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
}

// The machine may be shared: the best of several batches is the figure.
static double best_of(Ppu *ppu, std::vector<uint32_t> &target, bool rotate) {
  // Starts high so the first batch always sets the minimum.
  double best = 1e9;
  for (int batch = 0; batch < 10; batch++) {
    double ms = run(ppu, target, 30, rotate);
    if (ms < best) best = ms;
  }
  return best;
}

int main() {
  Ppu *ppu = ppu_init();
  std::vector<uint32_t> target(256 * 224);
  mode1_scene(ppu);
  double m1 = best_of(ppu, target, false);
  ppu_reset(ppu);
  mode7_scene(ppu);
  double m7 = best_of(ppu, target, true);
  std::printf("per-pixel mode 1 (3 layers, 128 sprites, windows, colour math): %.3f ms/frame\n", m1);
  std::printf("per-pixel mode 7 (rotating): %.3f ms/frame\n", m7);
  ppu_free(ppu);
  return 0;
}
