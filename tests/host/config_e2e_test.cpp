// The settings a run uses and keeps, through the program itself: the game's
// default configuration when config.ini cannot be written, and the window
// scale chosen with the keys and the wheel written back at exit.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// config.ini cannot be created (a folder of that name, or a folder the user
// may not write to): the run still opens the window the game's default file
// describes (SDL-Software, scale 3, 1024 x 768), not the built-in 640 x 480.
TEST(ConfigRun, TheGamesDefaultsApplyWhenConfigIniCannotBeWritten) {
  struct Case {
    const char *name;
    bool read_only_folder;
  } cases[] = {{"config.ini is a folder", false}, {"the folder is read-only", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser writes anywhere: a read-only folder is no obstacle then.
    if (c.read_only_folder && geteuid() == 0) continue;
    TempDir dir;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
    if (c.read_only_folder) chmod(".", 0555);
    else std::filesystem::create_directory("config.ini");
    ProgramRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    chmod(".", 0755);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char *line : {"config parsed: output=1 new_renderer=0 scale=3 fullscreen=0 audio=1 freq=32040",
                             "window created: 1024x768", "renderer initialized: sdl-software",
                             "[config.ini] using the game's default settings; they are not saved\n"})
      EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
}

uint32_t cfge2e_scale_frame;

void cfge2e_push_scale_keys(void) {
  cfge2e_scale_frame++;
  if (cfge2e_scale_frame == 5) {
    // WindowSmaller, bound to Ctrl+Down below.
    for (bool down : {true, false}) {
      SDL_Event e = {};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = SDL_SCANCODE_DOWN;
      e.key.keysym.sym = SDLK_DOWN;
      e.key.keysym.mod = KMOD_LCTRL;
      SDL_PushEvent(&e);
    }
  } else if (cfge2e_scale_frame == 10) {
    // Ctrl held while the wheel turns down.
    SDL_SetModState(KMOD_LCTRL);
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -1;
    SDL_PushEvent(&e);
  } else if (cfge2e_scale_frame == 13) {
    SDL_SetModState(KMOD_NONE);
  }
}

// The window shrinks from scale 3 to 1, one step by the key and one by the
// wheel, and config.ini keeps the scale the window ended at.
TEST(ConfigRun, TheWindowScaleSetWithKeysAndWheelIsWrittenBack) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n"
                                 "[Graphics]\nWindowScale = 3\n[KeyMap]\nWindowSmaller = Ctrl+Down\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = cfge2e_push_scale_keys;
  cfge2e_scale_frame = 0;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 16);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(g_host.current_window_scale, 1);
  EXPECT_EQ(program_file_text("config.ini"),
            "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n"
            "[Graphics]\nWindowScale = 1\n[KeyMap]\nWindowSmaller = Ctrl+Down\n");
}

}  // namespace
