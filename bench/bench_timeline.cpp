// Cost per shown frame of run-ahead (1 to 4 speculative frames) and of
// rewind capture, on a busy test program, against the 16.64 ms of a real
// frame. Usage: bench_timeline <rom> [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/ppu.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "host/timeline/runahead.h"
#include "host/timeline/rewind.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/init/game_registration.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/init/snes_init.h"
#include "runtime/state/rollback.h"

namespace {

// The shared picture, 256 x 224 pixels at a pitch of 1,024 bytes, that draw fills and rewind
// capture reads.
std::vector<uint32_t> g_picture(256 * 224);
// About 16.64 ms, the length of one real frame at 60.0988 frames a second.
constexpr double kFrameMs = 1000.0 / 60.0988;

void draw(void) {
  PpuBeginDrawing(g_ppu, g_picture.data(), 256 * 4, 0);
  // Draws nothing when no game is registered or the game has no frame-drawing hook.
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
}

// Run-ahead calls this to draw the frame it shows; both arguments are ignored.
void capture(void *, bool) { draw(); }

// Boots afresh on every call, so each mode and the rollback loop start from the same reset state.
// It fails only if SnesInit rejects the ROM.
bool boot(const std::vector<uint8_t> &rom) {
  RtlRegisterGame(&kGameInfo);
  if (!SnesInit(rom.data(), rom.size())) return false;
  interp_bridge_guest_scope_unwind();
  if (kGameInfo.reset) kGameInfo.reset();
  return true;
}

double now_ms(void) {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds per shown frame with the given run-ahead and rewind.
double measure(const std::vector<uint8_t> &rom, int runahead, bool rewind, int frames, double *rewind_ms) {
  *rewind_ms = 0;
  // A failed boot returns -1, which main prints as that mode's figure.
  if (!boot(rom)) return -1;
  snes_runahead_set_frames(runahead);
  // Shuts down any earlier mode's rewind before the new settings are applied.
  snes_rewind_shutdown();
  snes_rewind_set_defaults(rewind, 60, 6);
  snes_rewind_configure();
  // These 30 frames are run before the clock starts and are not timed.
  for (int i = 0; i < 30; i++) RtlRunFrame(0x80);  // past the program's start-up
  double start = now_ms();
  for (int i = 0; i < frames; i++) {
    // When run-ahead does not run the frame itself, it is run and drawn here, so every pass shows
    // exactly one frame.
    if (!snes_runahead_run_frame(0x80)) {
      RtlRunFrame(0x80);
      draw();
    }
    // Rewind's own share is timed apart, but it is also counted in the total.
    if (rewind) {
      double t = now_ms();
      snes_rewind_note_framebuffer(g_picture.data(), 256 * 4, 256, 224);
      snes_rewind_note_frame();
      *rewind_ms += now_ms() - t;
    }
  }
  // 600 frames taking 12,000 ms would give 20 ms a frame here.
  double ms = (now_ms() - start) / frames;
  *rewind_ms /= frames;
  // Turns run-ahead off so the next mode and the rollback loop below run without it.
  snes_runahead_set_frames(0);
  snes_rewind_shutdown();
  return ms;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_timeline <rom> [frames]\n");
    return 2;
  }
  FILE *f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "bench_timeline: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> rom;
  for (int c; (c = std::fgetc(f)) != EOF;) rom.push_back((uint8_t)c);
  std::fclose(f);
  int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  // A count below one falls back to the default of 600, not to 1.
  if (frames < 1) frames = 600;
  // Set once; it serves every mode that uses run-ahead.
  snes_runahead_set_capture(capture, nullptr);
  std::printf("%-22s %10s %11s %12s %16s\n", "mode", "ms/frame", "% of frame", "x real time", "rewind ms/frame");
  struct Mode {
    const char *name;
    int runahead;
    bool rewind;
  } modes[] = {{"plain", 0, false},       {"rewind capture", 0, true}, {"run-ahead 1", 1, false},
               {"run-ahead 2", 2, false}, {"run-ahead 3", 3, false},   {"run-ahead 4", 4, false},
               {"run-ahead 4 + rewind", 4, true}};
  double plain = 0;
  for (const Mode &m : modes) {
    double rewind_ms = 0;
    double ms = measure(rom, m.runahead, m.rewind, frames, &rewind_ms);
    // Kept for the closing line, against which each run-ahead row is read.
    if (m.runahead == 0 && !m.rewind) plain = ms;
    std::printf("%-22s %10.3f %10.1f%% %12.2f %16.3f\n", m.name, ms, 100.0 * ms / kFrameMs, kFrameMs / ms, rewind_ms);
  }
  // The fixed part of run-ahead: one rollback save and load per shown frame.
  if (boot(rom)) {
    for (int i = 0; i < 30; i++) RtlRunFrame(0x80);
    // Sized to the snapshot bound so that a save always has room.
    std::vector<uint8_t> blob(RtlRollbackSnapshotBound());
    double start = now_ms();
    int ok = 0;
    for (int i = 0; i < frames; i++) {
      // A save that returns 0 skips the load, and that pass counts as a failure in ok.
      size_t n = RtlRollbackSaveToMemory(blob.data(), blob.size());
      ok += n && RtlRollbackLoadFromMemory(blob.data(), n);
    }
    std::printf("%-22s %10.3f %10.1f%% (%d of %d loads)\n", "rollback save+load", (now_ms() - start) / frames,
                100.0 * (now_ms() - start) / frames / kFrameMs, ok, frames);
  }
  std::printf("a real frame is %.2f ms; run-ahead's cost per shown frame is its row less the plain %.3f ms\n", kFrameMs,
              plain);
  return 0;
}
