// Start-up time: from the start of a run of the whole desktop program to the
// end of its first presented frame, over several runs, each in a fresh
// process (what a start loads, a driver above all, is loaded once per
// process). The window goes to the display in DISPLAY (SDL's dummy video
// driver without one), audio to SDL's dummy driver; the output method is
// the game's default, SDL-Software, unless named.
//
//   bench_startup <rom> [runs] [output method]
//   xvfb-run -a build-rel/bench/bench_startup build/tests/roms/showcase_hirom.sfc 7
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/app/desktop_main.h"
#include "host/game_descriptor.h"
#include "host/host_clock.h"

namespace {

// One run in this process: seconds to the first presented frame, or -1.
double one_run(const char *rom, const char *output_method) {
  const double start = MonotonicSeconds();
  setenv("HALVEX_RUN_FRAMES", "1", 1);
  std::ofstream("bench_startup.ini") << "[Graphics]\nOutputMethod = " << output_method << "\n";
  snes_program_module_register_generated();
  char program[] = "bench_startup";
  char config_flag[] = "--config";
  char config_path[] = "bench_startup.ini";
  char *args[] = {program, config_flag, config_path, const_cast<char *>(rom), nullptr};
  // The program's own notes would bury the figures.
  if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) return -1;
  if (halvex_desktop_main(&kGameHost, 4, args) != 0 || g_host_run_totals.first_present_time <= 0) return -1;
  return g_host_run_totals.first_present_time - start;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <rom> [runs] [output method]\n  (a test program works: "
                 "build/tests/roms/showcase_hirom.sfc)\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const char *output_method = argc > 3 ? argv[3] : "SDL-Software";
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("HALVEX_NO_DIALOGS", "1", 0);
  std::vector<double> seconds;
  for (int i = 0; i < runs; i++) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      double s = one_run(argv[1], output_method);
      (void)!write(fds[1], &s, sizeof s);
      _exit(0);
    }
    close(fds[1]);
    double s = -1;
    if (read(fds[0], &s, sizeof s) != (ssize_t)sizeof s) s = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (s < 0) {
      std::fprintf(stderr, "run %d failed (run it as brinmoor to see why)\n", i + 1);
      return 1;
    }
    std::printf("run %d: first frame presented %.3f s after start\n", i + 1, s);
    seconds.push_back(s);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%s output: first presented frame after %.3f s (median of %d runs; best %.3f s, worst %.3f s)\n",
              output_method, seconds[seconds.size() / 2], runs, seconds.front(), seconds.back());
  return 0;
}
