// The benchmark scenes' pictures, pinned: a hash of several whole frames of
// each scene drawn by both renderers, and of variants that take the other
// composition paths (widescreen margins, subtraction, extra objects). Speed
// work on the renderers must leave every pixel (and the sprite overflow
// flags) as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bench/bench_ppu_scenes.h"
#include "console/ppu.h"

namespace {

uint64_t fnv1a(uint64_t h, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 0x100000001B3ull;
  }
  return h;
}

struct Variant {
  int margin;           // widescreen columns on each side
  bool subtract;        // colour math subtracts (and halves)
  bool extra_objects;
};

uint64_t scene_hash(const PpuBenchScene &scene, uint32_t flags, const Variant &v) {
  Ppu *ppu = ppu_init();
  scene.setup(ppu);
  ppu->extraLeft = ppu->extraRight = ppu->extraSpace = (uint16_t)v.margin;
  if (v.subtract) ppu->cgadsub |= 0xC0;
  // Two overlapping extra objects with see-through stripes.
  static uint16_t object_pixels[48 * 40];
  for (int i = 0; i < 48 * 40; i++)
    object_pixels[i] = (i % 7 < 4) ? (uint16_t)(0x8000 | i * 97) : 0;
  const PpuExtraObject objects[2] = {
      {30, 20, 40, 40, 48, 2, 1, 5, 1, object_pixels},
      {50, 40, 48, 30, 48, 3, 0, 0, 2, object_pixels},
  };
  if (v.extra_objects) PpuSetExtraObjects(ppu, objects, 2);
  const int width = 256 + 2 * v.margin;
  std::vector<uint32_t> pixels((size_t)width * 224);
  PpuBeginDrawing(ppu, pixels.data(), (size_t)width * 4, flags);
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < 6; i++) {
    std::fill(pixels.begin(), pixels.end(), 0xDEADBEEFu);
    scene.frame(ppu, 37 * i);
    for (int line = 0; line <= 224; line++) ppu_runLine(ppu, line);
    for (uint32_t p : pixels) h = fnv1a(h, p);
    h = fnv1a(h, (uint32_t)ppu->time_over << 8 | ppu->range_over);
  }
  ppu_free(ppu);
  return h;
}

TEST(PpuBenchGolden, BenchmarkScenesKeepTheirPictures) {
  struct Case {
    int scene;
    Variant variant;
    uint64_t per_pixel, fast;
  };
  const Case cases[] = {
      {0, {0, false, false}, 0x522D9611E7B175B7ull, 0x522D9611E7B175B7ull},
      {1, {0, false, false}, 0x180114795CDEE838ull, 0x180114795CDEE838ull},
      {2, {0, false, false}, 0x8F9218EA9D7E45CAull, 0x8F9218EA9D7E45CAull},
      {3, {0, false, false}, 0x9E9C32A595D1EE10ull, 0x9E9C32A595D1EE10ull},
      {2, {64, false, false}, 0x33BB6FABDA19C215ull, 0x33BB6FABDA19C215ull},  // one picture either way
      {2, {0, true, false}, 0x098E64A2583E1C4Cull, 0x098E64A2583E1C4Cull},
      {2, {0, false, true}, 0xA33D3ED3F0258D71ull, 0xA33D3ED3F0258D71ull},
      {3, {40, true, true}, 0xD0C665FDBF73E34Dull, 0xD0C665FDBF73E34Dull},
  };
  for (const Case &c : cases) {
    const char *name = kPpuBenchScenes[c.scene].name;
    EXPECT_EQ(scene_hash(kPpuBenchScenes[c.scene], 0, c.variant), c.per_pixel)
        << name << ", per-pixel, margin " << c.variant.margin;
    EXPECT_EQ(scene_hash(kPpuBenchScenes[c.scene], kPpuRenderFast, c.variant), c.fast)
        << name << ", fast, margin " << c.variant.margin;
  }
}

}  // namespace
