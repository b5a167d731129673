// The settings a run uses, through the program itself: the game's default
// configuration when config.ini cannot be written.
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
#include "host/app/desktop_main.h"
#include "host/app/game_descriptor.h"
#include "host/app/host_state.h"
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
    std::vector<std::string> env = program_headless_env();
    env.push_back("HALVEX_RUN_FRAMES=5");
    ProgramRun r = program_run({"showcase.sfc"}, env);
    chmod(".", 0755);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char *line : {"config parsed: output=1 new_renderer=0 scale=3 fullscreen=0 audio=1 freq=32040",
                             "window created: 1024x768", "renderer initialized: sdl-software",
                             "[config.ini] using the game's default settings; they are not saved\n"})
      EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
}

}  // namespace
