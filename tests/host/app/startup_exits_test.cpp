// Start-up's early exits, run in this process: whichever step ends the run,
// what the steps before it took is given back, so the saves folder is free
// for the next start and no window, sound device or SDL is left behind.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "platform/dir_lock.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

bool folder_free(const char *path) {
  int handle = -1;
  const bool taken = platform_lock_dir(path, &handle) == kLockTaken;
  platform_unlock_dir(handle);
  return taken;
}

TEST(StartupExits, EachEarlyExitLeavesNothingHeld) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  const std::string rom = test_rom_path("showcase_hirom");
  struct Case {
    const char *what;
    const char *config;  // config.ini's text
    std::vector<std::string> args, env;
    const char *said;  // on standard output or error
    bool saves_held;   // the test holds the saves folder as another copy would
  } cases[] = {
      {"no ROM", "[Sound]\nEnableAudio = 0\n", {"--config", "config.ini"}, {}, "[Launcher] No ROM selected", false},
      {"a refused ROM", "[Sound]\nEnableAudio = 0\n", {"--config", "config.ini", "tiny.sfc"}, {}, "[ROM too small]",
       false},
      {"the saves held by another copy", "[Sound]\nEnableAudio = 0\n", {"--config", "config.ini", rom}, {},
       "[Already running]", true},
      {"no sound device", "[Sound]\nEnableAudio = 1\n",
       {"--config", "config.ini", rom},
       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=no/such/folder/out.raw"},
       "[No audio device]",
       false},
      // Last: a later run of this process would keep its window size.
      {"a window that cannot open", "[Sound]\nEnableAudio = 0\n[Graphics]\nWindowSize = 20000x20000\n",
       {"--config", "config.ini", rom}, {}, "Failed to create window: ", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::ofstream("config.ini") << c.config;
    std::ofstream("tiny.sfc") << "sixby!";
    int held = -1;
    if (c.saves_held) {
      std::filesystem::create_directory("saves");
      std::ofstream("saves/rom.sha256") << file_sha256_hex(rom) << "\n";
      ASSERT_EQ(platform_lock_dir("saves", &held), kLockTaken);
    }
    const DesktopRun run = desktop_run_args(kGameHost, c.args, c.env);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    platform_unlock_dir(held);
    EXPECT_EQ(SDL_WasInit(0), 0u) << "SDL is left running";
    EXPECT_EQ(g_host.window, nullptr);
    EXPECT_TRUE(folder_free("."));
    if (std::filesystem::exists("saves")) {
      EXPECT_TRUE(folder_free("saves"));
    }
  }
}

}  // namespace
