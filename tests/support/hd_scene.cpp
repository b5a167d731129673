/*
 * Builds a deterministic SnesHdFrame from a seed: one random VRAM picture, an optional 256x64
 * tilemap, and per-line state whose transform fields depend on the line kind. The frame is then
 * sealed. If setting a line or sealing fails, the frame is destroyed and null is returned.
 * hd_scene_reference renders the whole sealed frame at an integer scale with the software
 * renderer.
 */
#include "support/hd_scene.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "video/hd/hd_frame.h"
#include "video/hd/hd_render.h"

SnesHdFrame *hd_scene_build(const HdSceneSpec &scene) {
  std::mt19937 rng(scene.seed);
  // rnd(n) is rng() % n, so it lies in 0..n-1, and n must be nonzero.
  auto rnd = [&](uint32_t n) { return (uint32_t)(rng() % n); };
  SnesHdFrame *f = SnesHdFrameCreate(scene.width, scene.lines);
  if (!f) return nullptr;
  SnesHdFrameSetSampling(f, scene.sampling);
  std::vector<uint16_t> vram(32768);
  for (auto &w : vram) w = (uint16_t)rng();
  // Few colours in the tile map keep neighbouring texels alike, as games do.
  for (int i = 0; i < 128 * 128; i++) vram[i] = (uint16_t)((vram[i] & 0xFF00) | rnd(8));
  SnesHdFrameAddPicture(f, vram.data());
  if (scene.tilemap) {
    std::vector<uint8_t> map(256 * 64);
    for (auto &b : map) b = (uint8_t)rnd(16);
    SnesHdFrameAddTilemap(f, map.data(), 256, 64);
  }
  // One heap-allocated line is reused for every row and zeroed before it is filled, so any field a
  // kind or option leaves unset stays zero.
  std::unique_ptr<SnesHdLine> line(new SnesHdLine());
  // One angle per frame, in whole degrees converted to radians.
  const double angle = (rnd(360)) * 3.14159265358979 / 180;
  for (uint32_t y = 0; y < scene.lines; y++) {
    SnesHdLine &l = *line;
    std::memset(&l, 0, sizeof l);
    l.kind = (uint8_t)(scene.kind == 1 || y == 0 ? 1 : scene.kind);
    for (uint32_t x = 0; x < scene.width; x++) l.native[x] = rng() & 0xFFFFFF;
    for (auto &c : l.cgram) c = (uint16_t)(rng() & 0x7FFF);
    l.brightness = (uint8_t)(scene.composite ? rnd(16) : 15);
    l.column_offset = (int16_t)(scene.composite ? rnd(4) : 0);
    l.visible_left = (int16_t)(scene.composite ? 1 : 0);
    // Composite trims one column on each side, so width 16 shows columns 1..15.
    l.visible_right = (int16_t)(scene.width + (scene.composite ? -1 : 0));
    l.m7sel = scene.m7sel;
    l.line = (uint16_t)(y + 10);
    for (uint32_t x = 0; x < scene.width; x++) {
      l.window_mask[x] = (uint8_t)(scene.composite ? rnd(128) : 0x01);
      // About a third of composite pixels get 0x4000 with 0..2 in bits 12-13 and a random low
      // byte; all other pixels get 0x0500.
      l.obj_pixel[x] = scene.composite && rnd(3) == 0 ? (uint16_t)(0x4000 | rnd(3) << 12 | rnd(256))
                                                     : 0x0500;
      l.obj_color[x] = (uint16_t)(rng() & 0x7FFF);
      l.native_only[x] = scene.composite && rnd(10) == 0;
      if (scene.overlay && rnd(2)) {
        uint32_t a = 1 + rnd(255);
        // Alpha a is in 1..255 and each colour channel is in 0..a, so no channel exceeds alpha, as
        // premultiplied values require.
        l.overlay[x] = a << 24 | rnd(a + 1) << 16 | rnd(a + 1) << 8 | rnd(a + 1);
      }
    }
    if (scene.composite) {
      l.cgwsel = (uint8_t)rng();
      l.cgadsub = (uint8_t)rng();
      l.fixed_color = (uint16_t)(rng() & 0x7FFF);
      l.color_flags = (uint8_t)rnd(4);
    }
    if (scene.tilemap) {
      l.tilemap = 1;
      l.tile_offset[0] = (int32_t)rnd(64) - 32;
      l.tile_offset[1] = (int32_t)rnd(64) - 32;
    }
    // Zoom grows by 0.1 per line: 0.6 at y 0 and 1.1 at y 5.
    const double zoom = 0.6 + 0.1 * y;
    if (l.kind == 2) {
      // Origins fall in -65536..196607; the steps fall in -300..299.
      l.fixed_origin[0] = (int32_t)rnd(1 << 18) - (1 << 16);
      l.fixed_origin[1] = (int32_t)rnd(1 << 18) - (1 << 16);
      l.fixed_column_step[0] = (int32_t)rnd(600) - 300;
      l.fixed_column_step[1] = (int32_t)rnd(600) - 300;
      l.fixed_line_step[0] = (int32_t)rnd(600) - 300;
      l.fixed_line_step[1] = (int32_t)rnd(600) - 300;
    } else if (l.kind == 3) {
      l.affine[0] = rnd(1 << 18) + 0.37;
      l.affine[1] = rnd(1 << 18) + 0.61;
      l.affine[2] = 256 * zoom * std::cos(angle);
      l.affine[3] = 256 * zoom * std::sin(angle);
      l.affine[4] = 200.25 * std::sin(angle);
      l.affine[5] = 256.0;
      l.affine[6] = 3.5;
      l.affine[7] = -2.25;
    } else if (l.kind == 4) {
      l.matrix[0] = 256 * zoom * std::cos(angle);
      l.matrix[1] = 256 * zoom * std::sin(angle);
      l.matrix[2] = -256 * zoom * std::sin(angle);
      l.matrix[3] = 256 * zoom * std::cos(angle);
      l.centre[0] = 128;
      l.centre[1] = 112;
      l.scroll[0] = rnd(512);
      l.scroll[1] = rnd(512);
    }
    if (!SnesHdFrameSetLine(f, y, &l)) {
      SnesHdFrameDestroy(f);
      return nullptr;
    }
  }
  if (!SnesHdFrameSeal(f)) {
    SnesHdFrameDestroy(f);
    return nullptr;
  }
  return f;
}

std::vector<uint32_t> hd_scene_reference(const SnesHdFrame *frame, uint32_t scale) {
  const uint32_t w = frame->width * scale, h = frame->line_count * scale;
  std::vector<uint32_t> out((size_t)w * h);
  // Rows are w * 4 bytes apart; a failed render returns an empty vector.
  if (!SnesHdFrameRenderRegion(frame, scale, 0, 0, w, h, out.data(), (uint64_t)w * 4)) out.clear();
  return out;
}
