// A small PPU scene builder for the rendering tests: tiles from 8x8 colour
// grids, tilemap entries, palettes and one-line renders into a target.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/ppu.h"

struct PpuScene {
  Ppu *ppu;
  std::vector<uint32_t> target;

  PpuScene() : ppu(ppu_init()), target(256 * 240, 0xDEADBEEF) {
    ppu_reset(ppu);
    ppu->inidisp = 0x0F;
  }
  ~PpuScene() { ppu_free(ppu); }

  // Stores an 8x8 tile of the given depth at a VRAM word address.
  void tile(int word_addr, int bpp, const uint8_t px[8][8]) {
    for (int row = 0; row < 8; row++)
      for (int pair = 0; pair < bpp / 2; pair++) {
        uint16_t w = 0;
        for (int col = 0; col < 8; col++) {
          int c = px[row][col];
          w |= (uint16_t)(((c >> (2 * pair)) & 1) << (7 - col));
          w |= (uint16_t)(((c >> (2 * pair + 1)) & 1) << (15 - col));
        }
        ppu->vram[(word_addr + row + 8 * pair) & 0x7FFF] = w;
      }
  }
  void solid_tile(int word_addr, int bpp, int color) {
    uint8_t px[8][8];
    for (auto &r : px)
      for (auto &c : r) c = (uint8_t)color;
    tile(word_addr, bpp, px);
  }
  void map(int map_base_words, int col, int row, uint16_t entry) {
    ppu->vram[(map_base_words + row * 32 + col) & 0x7FFF] = entry;
  }
  void color(int index, int r, int g, int b) {
    ppu->cgram[index] = (uint16_t)(r | g << 5 | b << 10);
  }
  void sprite(int n, int x, int y, uint16_t attr, bool large) {
    ppu->oam[2 * n] = (uint16_t)((x & 0xFF) | (y & 0xFF) << 8);
    ppu->oam[2 * n + 1] = attr;
    int shift = 2 * (n & 3);
    uint8_t &hi = ppu->oam_high[n >> 2];
    hi = (uint8_t)((hi & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
  }
  void hide_all_sprites() {
    for (int n = 0; n < 128; n++) sprite(n, 256, 0xF0, 0, false);  // x = -256
  }

  // Renders one line (after starting the frame) and returns its 256 pixels.
  std::vector<uint32_t> render(int line, uint32_t flags) {
    PpuBeginDrawing(ppu, target.data(), 256 * 4, flags);
    ppu_runLine(ppu, 0);
    ppu_runLine(ppu, line);
    return std::vector<uint32_t>(target.begin() + (line - 1) * 256, target.begin() + line * 256);
  }
};

// 5-bit components at full brightness, as the console's DAC puts them out.
inline uint32_t ppu_rgb(int r, int g, int b) {
  auto e = [](int c) { return (uint32_t)((c << 3) | (c >> 2)); };
  return e(r) << 16 | e(g) << 8 | e(b);
}
inline uint32_t ppu_rgb_of(uint16_t c) { return ppu_rgb(c & 31, (c >> 5) & 31, (c >> 10) & 31); }
