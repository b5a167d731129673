// A paced run of the desktop program: 600 frames of a ROM through the whole
// host (window on SDL's dummy video driver unless one is set, audio on the
// dummy driver, which consumes in real time), printing the presentation
// rate (the pacing target is 60.0988 frames/s), the rate at which the audio
// device really took samples, and the audio blocks that played silence after
// sound had started.
//
// The loop follows the audio device's clock (the producer wait), so the
// frame rate can be no more exact than the device's consumption; SDL's dummy
// driver sleeps in whole milliseconds per buffer, so larger buffers keep its
// clock closer: 2048 frames at 32000 Hz are exactly 64 ms.
//
//   bench_desktop <rom> [frames] [audio samples]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "game/game_module.h"
#include "host/app/desktop_main.h"
#include "host/game_descriptor.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <rom> [frames] [audio samples]\n  (a test program works: "
                 "build/tests/roms/showcase_hirom.sfc)\n",
                 argv[0]);
    return 2;
  }
  std::string frames = argc > 2 ? argv[2] : "600";
  int samples = argc > 3 ? std::atoi(argv[3]) : 2048;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("HALVEX_NO_DIALOGS", "1", 0);
  setenv("HALVEX_RUN_FRAMES", frames.c_str(), 1);
  // A configuration of its own in the working directory, so the run does not
  // touch the player's config.ini.
  std::ofstream("bench_desktop.ini") << "[Sound]\nAudioFreq = 32000\nAudioSamples = " << samples << "\n";
  snes_program_module_register_generated();
  char program[] = "bench_desktop";
  char config_flag[] = "--config";
  char config_path[] = "bench_desktop.ini";
  char *args[] = {program, config_flag, config_path, argv[1], nullptr};
  int code = halvex_desktop_main(&kGameHost, 4, args);
  if (code != 0) {
    std::fprintf(stderr, "the run ended with exit code %d\n", code);
    return code;
  }
  const HostRunTotals &t = g_host_run_totals;
  double fps = t.seconds > 0 && t.presentations > 1 ? (double)(t.presentations - 1) / t.seconds : 0;
  double device_hz = t.seconds > 0 ? (double)audio_device_bytes_consumed() / 4.0 / t.seconds : 0;
  std::printf("paced run: %u frames, %llu presentations in %.3f s: %.3f frames/s (target 60.099, %+.2f %%)\n",
              t.frames, (unsigned long long)t.presentations, t.seconds, fps, (fps / 60.098811862 - 1.0) * 100.0);
  std::printf("audio device (%d-frame buffers): took %.0f frames/s at a nominal %u Hz (%+.2f %%)\n", samples,
              device_hz, g_config.audio_freq, (device_hz / g_config.audio_freq - 1.0) * 100.0);
  std::printf("audio underruns after priming: %u blocks\n", audio_device_underflows_after_priming());
  return 0;
}
