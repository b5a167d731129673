// The benchmark scenes' pictures, pinned: a hash of several whole frames of
// each scene drawn by both renderers. Speed work on the renderers must leave
// every pixel (and the sprite overflow flags) as it was.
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

uint64_t scene_hash(const PpuBenchScene &scene, uint32_t flags) {
  Ppu *ppu = ppu_init();
  scene.setup(ppu);
  std::vector<uint32_t> pixels(256 * 224);
  PpuBeginDrawing(ppu, pixels.data(), 256 * 4, flags);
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

// Both renderers draw these scenes alike, so one hash per scene serves both.
TEST(PpuBenchGolden, BenchmarkScenesKeepTheirPictures) {
  const uint64_t hashes[4] = {0x522D9611E7B175B7ull, 0x180114795CDEE838ull, 0x8F9218EA9D7E45CAull,
                              0x9E9C32A595D1EE10ull};
  for (int scene = 0; scene < 4; scene++)
    for (uint32_t flags : {0u, (uint32_t)kPpuRenderFast})
      EXPECT_EQ(scene_hash(kPpuBenchScenes[scene], flags), hashes[scene])
          << kPpuBenchScenes[scene].name << (flags ? ", fast" : ", per-pixel");
}

}  // namespace
