// A paced run of the desktop program: 600 frames of a ROM through the whole
// host (window on SDL's dummy video driver unless one is set, audio on the
// dummy driver, which consumes at the real rate), printing the presentation
// rate (the pacing target is 60.0988 frames/s) and the audio blocks that
// played silence after sound had started.
//
//   bench_desktop <rom> [frames]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game_module.h"
#include "host/app/desktop_main.h"
#include "host/app/game_descriptor.h"
#include "host/audio/audio_device.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <rom> [frames]\n  (a test program works: build/tests/roms/showcase_hirom.sfc)\n",
                 argv[0]);
    return 2;
  }
  std::string frames = argc > 2 ? argv[2] : "600";
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("HALVEX_NO_DIALOGS", "1", 0);
  setenv("HALVEX_RUN_FRAMES", frames.c_str(), 1);
  snes_program_module_register_generated();
  char program[] = "bench_desktop";
  char *args[] = {program, argv[1], nullptr};
  int code = halvex_desktop_main(&kGameHost, 2, args);
  if (code != 0) {
    std::fprintf(stderr, "the run ended with exit code %d\n", code);
    return code;
  }
  const HostRunTotals &t = g_host_run_totals;
  double fps = t.seconds > 0 ? (t.presentations > 0 ? (double)(t.presentations - 1) / t.seconds : 0) : 0;
  std::printf("paced run: %u frames, %llu presentations in %.3f s: %.3f frames/s (target 60.099, %+.2f %%)\n",
              t.frames, (unsigned long long)t.presentations, t.seconds, fps, (fps / 60.098811862 - 1.0) * 100.0);
  std::printf("audio underruns after priming: %u blocks\n", audio_device_underflows_after_priming());
  return 0;
}
