// Milliseconds per frame of both picture paths, the per-pixel renderer and
// the fast background renderers, on two scenes: mode 1 with three layers,
// 128 sprites, windows and colour math, and a rotating mode 7 plane.
#include <cstdio>

#include "bench/bench_ppu_scenes.h"

int main() {
  for (int s = 0; s < 2; s++) {
    const PpuBenchScene &scene = kPpuBenchScenes[s];
    double pixel = ppu_bench_time(scene, 0, 30, 10);
    double fast = ppu_bench_time(scene, kPpuRenderFast, 30, 10);
    std::printf("%-56s per-pixel %.3f ms/frame, fast %.3f ms/frame\n", scene.name, pixel, fast);
  }
  return 0;
}
