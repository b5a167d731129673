// The HD path on the CPU: the capture's cost per frame (a rotating mode 7
// plane with 128 sprites drawn with the fast renderers, with and without a
// bound capture, which also seals the frame), and the software renderer
// drawing that captured frame at 2x and 4x with sampling 1 and 2.
// Usage: bench_hd [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_ppu_scenes.h"
#include "video/hd/hd_capture.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_render.h"

using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Best of `batches` runs of `frames` frames, in milliseconds per frame.
static double draw_frames(const PpuBenchScene &scene, Ppu *ppu, std::vector<uint32_t> &target,
                          int frames, int batches) {
  double best = 1e30;
  for (int b = 0; b < batches; b++) {
    auto t0 = Clock::now();
    for (int f = 0; f < frames; f++) {
      scene.frame(ppu, f);
      PpuBeginDrawing(ppu, target.data(), 256 * 4, kPpuRenderFast);
      for (int line = 0; line <= 224; line++) ppu_runLine(ppu, line);
    }
    best = std::min(best, ms_since(t0) / frames);
  }
  return best;
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  if (frames < 1) frames = 1;
  const int batch = frames >= 10 ? frames / 10 : 1;
  const PpuBenchScene &scene = kPpuBenchScenes[3];
  std::vector<uint32_t> target(256 * 240);
  Ppu *ppu = ppu_init();
  scene.setup(ppu);

  const double plain = draw_frames(scene, ppu, target, batch, 10);
  SnesHdCapture *cap = SnesHdCaptureCreate();
  SnesHdCaptureSetSampling(cap, 2);
  SnesHdCaptureBind(cap, ppu, 224);
  const double captured = draw_frames(scene, ppu, target, batch, 10);
  std::printf("%-40s draw %.3f ms/frame, with capture %.3f ms/frame: capture %.3f ms/frame\n",
              scene.name, plain, captured, captured - plain);

  const SnesHdFrame *frame = SnesHdCaptureFrame(cap);
  if (!frame) {
    std::printf("no HD frame was captured\n");
    return 1;
  }
  for (uint32_t scale : {2u, 4u}) {
    for (uint32_t sampling : {1u, 2u}) {
      SnesHdFrame *copy = SnesHdFrameCreate(frame->width, frame->line_count);
      SnesHdFrameSetSampling(copy, sampling);
      SnesHdFrameCopyRows(copy, 0, frame);
      SnesHdFrameSeal(copy);
      const uint32_t w = 256 * scale, h = 224 * scale;
      std::vector<uint32_t> out((size_t)w * h);
      const int renders = scale == 2 ? 10 : 4;
      double best = 1e30;
      for (int r = 0; r < renders; r++) {
        auto t0 = Clock::now();
        SnesHdFrameRenderRegion(copy, scale, 0, 0, w, h, out.data(), (uint64_t)w * 4);
        best = std::min(best, ms_since(t0));
      }
      std::printf("software HD render %ux, sampling %u: %.2f ms/frame (%ux%u)\n", scale, sampling,
                  best, w, h);
      SnesHdFrameDestroy(copy);
    }
  }
  SnesHdCaptureDestroy(cap);
  ppu_free(ppu);
  return 0;
}
