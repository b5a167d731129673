// The PPU benchmark scenes, shared by the benchmarks and by the test that
// pins their pictures: each scene sets up a PPU once and then changes a few
// registers before every frame.
#pragma once
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "console/ppu.h"

struct PpuBenchScene {
  const char *name;
  void (*setup)(Ppu *ppu);
  void (*frame)(Ppu *ppu, int frame);
};

inline void ppu_bench_write16(Ppu *ppu, uint8_t reg, uint16_t v) {
  ppu_write(ppu, reg, (uint8_t)v);
  ppu_write(ppu, reg, (uint8_t)(v >> 8));
}

// A small linear congruential generator: the first two scenes' data.
struct PpuBenchLcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

inline void ppu_bench_lcg_memories(Ppu *ppu, PpuBenchLcg &rng) {
  for (int i = 0; i < kPpuVramWords; i++) ppu->vram[i] = (uint16_t)rng.next();
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(rng.next() & 0x7FFF);
}

// Mode 1, BG1-BG3 over random tiles, 128 random sprites of 16x16 and
// 32x32, BG1 cut by window 1, the colour window preventing math outside
// it, half add of the fixed colour.
inline void ppu_bench_mode1_setup(Ppu *ppu) {
  ppu_reset(ppu);
  PpuBenchLcg rng{12345};
  ppu_bench_lcg_memories(ppu, rng);
  ppu->inidisp = 0x0F;
  ppu->bgmode = 0x09;
  ppu->bgsc[0] = 0x00 | 3;
  ppu->bgsc[1] = 0x08 | 1;
  ppu->bgsc[2] = 0x10;
  ppu->bg12nba = 0x32;
  ppu->bg34nba = 0x05;
  ppu->obsel = 0x63;  // 16/32 sprites at 0x6000
  for (int n = 0; n < 128; n++) {
    ppu->oam[2 * n] = (uint16_t)(rng.next() & 0xFFFF);
    ppu->oam[2 * n + 1] = (uint16_t)(rng.next() & 0xFFFF);
  }
  for (int i = 0; i < 32; i++) ppu->oam_high[i] = (uint8_t)(rng.next() & 0xAA);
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

inline void ppu_bench_mode1_frame(Ppu *ppu, int frame) {
  ppu->bghofs[0] = (uint16_t)(frame & 0x3FF);
}

// A mode 7 plane over random VRAM, its sprites all below the picture.
inline void ppu_bench_mode7_setup(Ppu *ppu) {
  ppu_reset(ppu);
  PpuBenchLcg rng{54321};
  ppu_bench_lcg_memories(ppu, rng);
  ppu->inidisp = 0x0F;
  ppu->bgmode = 7;
  ppu->tm = 0x11;
  ppu->obsel = 0x02;
  for (int n = 0; n < 128; n++) ppu->oam[2 * n] = 0xF000;
  ppu->m7x = 128;
  ppu->m7y = 112;
}

inline void ppu_bench_mode7_frame(Ppu *ppu, int frame) {
  double a = frame * 0.02;
  ppu->m7a = (int16_t)(std::cos(a) * 256);
  ppu->m7b = (int16_t)(std::sin(a) * 256);
  ppu->m7c = (int16_t)(-std::sin(a) * 256);
  ppu->m7d = (int16_t)(std::cos(a) * 256);
  ppu->bghofs[0] = (uint16_t)(frame & 0x3FF);
}

inline void ppu_bench_fill_common(Ppu *ppu, std::mt19937 &rng) {
  for (auto &w : ppu->vram) w = (uint16_t)(rng() & rng());
  for (auto &c : ppu->cgram) c = (uint16_t)(rng() & 0x7FFF);
}

// Mode 1 through the ports: BG1-BG3 on the main screen, BG2 also on the
// sub screen, 128 32x32 sprites (every line meets the 34-tile limit), both
// windows cutting BG1 and the colour window, half add of the sub screen.
inline void ppu_bench_busy_mode1_setup(Ppu *ppu) {
  ppu_reset(ppu);
  std::mt19937 rng(1);
  ppu_bench_fill_common(ppu, rng);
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

inline void ppu_bench_busy_mode1_frame(Ppu *ppu, int frame) {
  for (int layer = 0; layer < 3; layer++) {
    ppu_bench_write16(ppu, (uint8_t)(0x0D + 2 * layer), (uint16_t)(frame * (layer + 1)));
    ppu_bench_write16(ppu, (uint8_t)(0x0E + 2 * layer), (uint16_t)(frame / (layer + 1)));
  }
}

// A rotating, zooming mode 7 plane with 128 random small sprites over it
// and fixed-colour math.
inline void ppu_bench_busy_mode7_setup(Ppu *ppu) {
  ppu_reset(ppu);
  std::mt19937 rng(7);
  ppu_bench_fill_common(ppu, rng);
  for (int i = 0; i < 0x4000; i++)
    ppu->vram[i] = (uint16_t)((ppu->vram[i] & 0xFF00) | (rng() & 0xFF));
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

inline void ppu_bench_busy_mode7_frame(Ppu *ppu, int frame) {
  double angle = frame * 0.02, scale = 1.0 + 0.5 * std::sin(frame * 0.01);
  int16_t cs = (int16_t)(std::cos(angle) * 256 * scale);
  int16_t sn = (int16_t)(std::sin(angle) * 256 * scale);
  ppu_bench_write16(ppu, 0x1B, (uint16_t)cs);
  ppu_bench_write16(ppu, 0x1C, (uint16_t)sn);
  ppu_bench_write16(ppu, 0x1D, (uint16_t)-sn);
  ppu_bench_write16(ppu, 0x1E, (uint16_t)cs);
  ppu_bench_write16(ppu, 0x1F, 512);
  ppu_bench_write16(ppu, 0x20, 512);
  ppu_bench_write16(ppu, 0x0D, (uint16_t)(384 + frame % 64));
  ppu_bench_write16(ppu, 0x0E, (uint16_t)(400 + frame % 32));
}

// bench_ppu draws the first two, bench_ppu_fast the last two.
inline const PpuBenchScene kPpuBenchScenes[4] = {
    {"mode 1 (3 layers, 128 sprites, windows, colour math)", ppu_bench_mode1_setup,
     ppu_bench_mode1_frame},
    {"mode 7 (rotating)", ppu_bench_mode7_setup, ppu_bench_mode7_frame},
    {"mode 1 busy (128 32x32 sprites, 34 tiles a line)", ppu_bench_busy_mode1_setup,
     ppu_bench_busy_mode1_frame},
    {"mode 7 rotating (128 sprites)", ppu_bench_busy_mode7_setup, ppu_bench_busy_mode7_frame},
};

// Milliseconds per frame, the best of several batches (the machine may be
// shared). Lines 0-224 of every frame are drawn with the given flags.
inline double ppu_bench_time(const PpuBenchScene &scene, uint32_t flags, int frames, int batches) {
  Ppu *ppu = ppu_init();
  scene.setup(ppu);
  std::vector<uint32_t> pixels(256 * 224);
  PpuBeginDrawing(ppu, pixels.data(), 256 * 4, flags);
  double best = 1e9;
  for (int batch = 0; batch < batches; batch++) {
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
      scene.frame(ppu, f);
      for (int line = 0; line <= 224; line++) ppu_runLine(ppu, line);
    }
    auto t1 = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    if (ms < best) best = ms;
  }
  ppu_free(ppu);
  return best;
}
