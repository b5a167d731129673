// The HD path on the GPU: a rotating mode 7 plane with 128 sprites is
// captured each frame and redrawn by the re-rasteriser at 2x and 4x with
// sampling 1 and 2 into its full target. Prints the CPU cost of
// SnesHdGpuRender per frame (upload preparation and command submission; the
// GPU's own work is waited for outside the timing), the GPU times from the
// timestamp queries, the bytes uploaded per frame and how many frames sent a
// VRAM picture (the scene's VRAM never changes, so only the first should).
// Needs a display: xvfb-run -a build/bench/bench_hd_gpu [frames]
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_ppu_scenes.h"
#include "video/gl_loader.h"
#include "video/hd/hd_capture.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_gpu.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 60;
  if (frames < 2) frames = 2;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::printf("no video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_Window *window = SDL_CreateWindow("bench_hd_gpu", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    std::printf("no OpenGL context: %s\n", SDL_GetError());
    return 1;
  }
  SnesHdGpu *gpu = SnesHdGpuCreate();
  if (!gpu) {
    std::printf("the HD re-rasteriser is unavailable\n");
    return 1;
  }
  const PpuBenchScene &scene = kPpuBenchScenes[3];
  std::vector<uint32_t> target(256 * 240);
  Ppu *ppu = ppu_init();
  scene.setup(ppu);
  SnesHdCapture *cap = SnesHdCaptureCreate();
  SnesHdCaptureBind(cap, ppu, 224);
  std::printf("%s, %d frames per case\n", scene.name, frames);
  for (uint32_t scale : {2u, 4u}) {
    for (uint32_t sampling : {1u, 2u}) {
      SnesHdCaptureSetSampling(cap, sampling);
      SnesHdGpuReset(gpu);
      double cpu_ms = 0, upload_ms = 0, draw_ms = 0;
      uint64_t bytes = 0;
      int picture_frames = 0, timed = 0, drawn = 0;
      SnesHdGpuResult result{};
      for (int f = 0; f < frames; f++) {
        scene.frame(ppu, f);
        PpuBeginDrawing(ppu, target.data(), 256 * 4, kPpuRenderFast);
        for (int line = 0; line <= 224; line++) ppu_runLine(ppu, line);
        const SnesHdFrame *frame = SnesHdCaptureFrame(cap);
        if (!frame) continue;
        auto t0 = Clock::now();
        bool ok = SnesHdGpuRender(gpu, frame, scale, 0, 0, false, 0x8000000, nullptr, 0, nullptr, 0,
                                  &result);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        glFinish();
        SnesHdGpuStats st{};
        SnesHdGpuReadStats(gpu, true, &st);
        if (!ok) continue;
        drawn++;
        if (f > 0) cpu_ms += ms;  // the first frame allocates textures and staging
        bytes += st.bytes_uploaded;
        // What the planes take every frame; anything above is pictures and tilemaps.
        const uint64_t planes = 608ull * frame->line_count + 32ull * result.height * sampling +
                                16ull * frame->width * frame->line_count;
        picture_frames += st.bytes_uploaded > planes;
        if (st.timers && st.timed_draw) {
          upload_ms += st.upload_ns / 1e6;
          draw_ms += st.draw_ns / 1e6;
          timed++;
        }
      }
      if (drawn < 2) {
        std::printf("%ux sampling %u: render failed\n", scale, sampling);
        continue;
      }
      std::printf("%ux sampling %u (%ux%u): CPU %.3f ms/frame, GPU upload %.3f ms + draw %.2f ms, "
                  "%.1f KiB uploaded/frame, picture sent on %d of %d frames\n",
                  scale, sampling, result.width, result.height, cpu_ms / (drawn - 1),
                  timed ? upload_ms / timed : 0.0, timed ? draw_ms / timed : 0.0,
                  bytes / 1024.0 / drawn, picture_frames, drawn);
    }
  }
  SnesHdCaptureDestroy(cap);
  SnesHdGpuDestroy(gpu);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
