// Milliseconds per frame of both picture paths on the heavier scenes: mode 1
// with 128 32x32 sprites meeting the 34-tile limit on every line, and a
// rotating, zooming mode 7 plane with 128 sprites; also the fast background
// renderers alone. Usage: bench_ppu_fast [frames] [fast|pixel] [1|7]  (times
// only that path, and only that mode's scene, for profiling)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_ppu_scenes.h"

// The background renderers alone (main and sub screen of every line),
// without sprites and composition.
static double run_backgrounds(const PpuBenchScene &scene, int frames) {
  Ppu *ppu = ppu_init();
  scene.setup(ppu);
  uint32_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    scene.frame(ppu, f);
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
  const char *only = argc > 2 ? argv[2] : "";
  const bool fast_only = std::strcmp(only, "fast") == 0;
  const bool pixel_only = std::strcmp(only, "pixel") == 0;
  const int batch = frames >= 20 ? frames / 20 : 1;  // best of twenty batches
  const int mode_only = argc > 3 ? std::atoi(argv[3]) : 0;
  for (int s = 2; s < 4; s++) {
    if ((mode_only == 1 && s != 2) || (mode_only == 7 && s != 3)) continue;
    const PpuBenchScene &scene = kPpuBenchScenes[s];
    double fast = pixel_only ? 0 : ppu_bench_time(scene, kPpuRenderFast, batch, 20);
    double pixel = fast_only ? 0 : ppu_bench_time(scene, 0, batch, 20);
    double bg = only[0] ? 0 : run_backgrounds(scene, frames);
    std::printf("%-50s per-pixel %.3f ms/frame, fast %.3f ms/frame (backgrounds alone %.3f)\n",
                scene.name, pixel, fast, bg);
  }
  return 0;
}
