// Milliseconds per frame of the fast background path (and of the per-pixel
// renderer for comparison) on a busy mode 1 scene and a rotating mode 7
// scene. Usage: bench_ppu_fast [frames] [fast]  ("fast": skip the
// per-pixel runs, for profiling)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "console/ppu.h"

static void write16(Ppu *ppu, uint8_t reg, uint16_t v) {
  ppu_write(ppu, reg, (uint8_t)v);
  ppu_write(ppu, reg, (uint8_t)(v >> 8));
}

static void fill_common(Ppu *ppu, std::mt19937 &rng) {
  for (auto &w : ppu->vram) w = (uint16_t)(rng() & rng());
  for (auto &c : ppu->cgram) c = (uint16_t)(rng() & 0x7FFF);
}

// Mode 1, BG1-BG3 on the main screen, BG2 also on the sub screen, 128
// 16x16 sprites spread over the picture, both windows cutting BG1 and the
// colour window, half add of the sub screen.
static void setup_mode1(Ppu *ppu) {
  std::mt19937 rng(1);
  fill_common(ppu, rng);
  for (int i = 0; i < 0x800; i++) ppu->vram[0x6000 + i] = (uint16_t)(rng() & 0xFFFF);
  for (int n = 0; n < 128; n++) {
    ppu->oam[2 * n] = (uint16_t)((rng() % 224) << 8 | (rng() % 256));
    ppu->oam[2 * n + 1] = (uint16_t)(rng() & 0xFFFF);
  }
  for (auto &b : ppu->oam_high) b = 0xAA;  // large size, x below 256
  ppu_write(ppu, 0x00, 0x0F);
  ppu_write(ppu, 0x01, 0x62);  // 16/32 sprites
  ppu_write(ppu, 0x05, 0x09);
  ppu_write(ppu, 0x07, 0x61);
  ppu_write(ppu, 0x08, 0x69);
  ppu_write(ppu, 0x09, 0x71);
  ppu_write(ppu, 0x0B, 0x21);
  ppu_write(ppu, 0x0C, 0x03);
  ppu_write(ppu, 0x23, 0x3A);
  ppu_write(ppu, 0x25, 0xA0);
  ppu_write(ppu, 0x26, 40);
  ppu_write(ppu, 0x27, 200);
  ppu_write(ppu, 0x28, 100);
  ppu_write(ppu, 0x29, 250);
  ppu_write(ppu, 0x2C, 0x17);
  ppu_write(ppu, 0x2D, 0x02);
  ppu_write(ppu, 0x2E, 0x01);
  ppu_write(ppu, 0x30, 0x12);
  ppu_write(ppu, 0x31, 0x43);
}

static void frame_mode1(Ppu *ppu, int frame) {
  for (int layer = 0; layer < 3; layer++) {
    write16(ppu, (uint8_t)(0x0D + 2 * layer), (uint16_t)(frame * (layer + 1)));
    write16(ppu, (uint8_t)(0x0E + 2 * layer), (uint16_t)(frame / (layer + 1)));
  }
}

static void setup_mode7(Ppu *ppu) {
  std::mt19937 rng(7);
  fill_common(ppu, rng);
  for (int i = 0; i < 0x4000; i++) ppu->vram[i] = (uint16_t)((ppu->vram[i] & 0xFF00) | (rng() & 0xFF));
  for (int n = 0; n < 128; n++) {
    ppu->oam[2 * n] = (uint16_t)((rng() % 224) << 8 | (rng() % 256));
    ppu->oam[2 * n + 1] = (uint16_t)(rng() & 0xFFFF);
  }
  ppu_write(ppu, 0x00, 0x0F);
  ppu_write(ppu, 0x05, 0x07);
  ppu_write(ppu, 0x1A, 0x00);
  ppu_write(ppu, 0x2C, 0x11);
  ppu_write(ppu, 0x31, 0x01);
  ppu_write(ppu, 0x32, 0xE4);
}

static void frame_mode7(Ppu *ppu, int frame) {
  double angle = frame * 0.02, scale = 1.0 + 0.5 * std::sin(frame * 0.01);
  int16_t cs = (int16_t)(std::cos(angle) * 256 * scale), sn = (int16_t)(std::sin(angle) * 256 * scale);
  write16(ppu, 0x1B, (uint16_t)cs);
  write16(ppu, 0x1C, (uint16_t)sn);
  write16(ppu, 0x1D, (uint16_t)-sn);
  write16(ppu, 0x1E, (uint16_t)cs);
  write16(ppu, 0x1F, 512);
  write16(ppu, 0x20, 512);
  write16(ppu, 0x0D, (uint16_t)(384 + frame % 64));
  write16(ppu, 0x0E, (uint16_t)(400 + frame % 32));
}

static double run(void (*setup)(Ppu *), void (*per_frame)(Ppu *, int), uint32_t flags, int frames) {
  Ppu *ppu = ppu_init();
  setup(ppu);
  std::vector<uint32_t> pixels(256 * 224);
  PpuBeginDrawing(ppu, pixels.data(), 256 * 4, flags);
  uint32_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    per_frame(ppu, f);
    for (int line = 0; line <= 224; line++) ppu_runLine(ppu, line);
    sink += pixels[(f * 97) % pixels.size()];
  }
  auto t1 = std::chrono::steady_clock::now();
  ppu_free(ppu);
  if (sink == 0x12345678) std::printf(" ");
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
}

// The background renderers alone (main and sub screen of every line),
// without sprites and composition.
static double run_backgrounds(void (*setup)(Ppu *), void (*per_frame)(Ppu *, int), int frames) {
  Ppu *ppu = ppu_init();
  setup(ppu);
  uint32_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    per_frame(ppu, f);
    for (int line = 1; line <= 224; line++) {
      ppu->sprites_on_line = 0;
      ppu_fill_line(ppu, ppu->bg_main);
      PpuDrawBackgrounds(ppu, line, 0);
      ppu_fill_line(ppu, ppu->bg_sub);
      PpuDrawBackgrounds(ppu, line, 1);
      sink += ppu->bg_main[272 + line] + ppu->bg_sub[272 + line];
    }
  }
  auto t1 = std::chrono::steady_clock::now();
  ppu_free(ppu);
  if (sink == 0x12345678) std::printf(" ");
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  if (frames < 1) frames = 1;
  const bool fast_only = argc > 2;
  double m1 = run(setup_mode1, frame_mode1, kPpuRenderFast, frames);
  double m1_ref = fast_only ? 0 : run(setup_mode1, frame_mode1, 0, frames);
  double m7 = run(setup_mode7, frame_mode7, kPpuRenderFast, frames);
  double m7_ref = fast_only ? 0 : run(setup_mode7, frame_mode7, 0, frames);
  double m1_bg = run_backgrounds(setup_mode1, frame_mode1, frames);
  double m7_bg = run_backgrounds(setup_mode7, frame_mode7, frames);
  std::printf("mode 1 busy:     fast %.3f ms/frame (backgrounds alone %.3f), per-pixel %.3f ms/frame\n",
              m1, m1_bg, m1_ref);
  std::printf("mode 7 rotating: fast %.3f ms/frame (backgrounds alone %.3f), per-pixel %.3f ms/frame\n",
              m7, m7_bg, m7_ref);
  return 0;
}
