// The settings a run uses and keeps, through the program itself: the game's
// default configuration when config.ini cannot be written, the window size
// chosen with the keys and the wheel written back at exit, a setting named
// twice, a byte-order mark, and a config.ini that cannot take the settings.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/config/config.h"
#include "host/host_state.h"
#include "host/input/commands.h"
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
    TempDir dir;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
    // The run's output files are made first: a read-only folder takes no new ones.
    std::ofstream("run.out");
    std::ofstream("run.err");
    if (c.read_only_folder) chmod(".", 0555);
    else std::filesystem::create_directory("config.ini");
    // Run as a player: the superuser writes in a read-only folder all the same.
    ProgramRun r = program_run_headless_as_player({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    chmod(".", 0755);
    // In a read-only folder the battery save cannot be written either, as
    // a box said before play: no new loss at the end.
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
    desktop_tap_key(SDL_SCANCODE_DOWN, KMOD_LCTRL);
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

// A player's copy of the program, as the desktop runs do: the executable and
// a ROM in a fresh folder, config.ini beside them.
struct CfgE2eFolder {
  TempDir dir;
  CfgE2eFolder() {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  }
};

// One run of five frames that turns the volume down one step (5) at frame 2,
// as the VolumeDown key does.
ProgramRun cfge2e_volume_step_run(const std::vector<std::string> &extra = {}) {
  std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_VOLUME_DEMO=2"};
  env.insert(env.end(), extra.begin(), extra.end());
  return program_run_headless({"showcase.sfc"}, env);
}

// A setting that config.ini names twice keeps the value the run set: two
// runs each turn the volume down a step, so the second must start from what
// the first wrote (before, the first line was rewritten while the reader
// took the last, or a line under a header the reader refuses, and every run
// started from 55 again).
TEST(ConfigRun, ASettingNamedTwiceKeepsWhatTheRunSet) {
  struct Case {
    const char *name;
    const char *file;
    const char *want;
  } cases[] = {
      {"twice in [Sound]", "[Sound]\nVolume = 50\nVolume = 55\n", "[Sound]\nVolume = 50\nVolume = 45\n"},
      {"in a second [Sound] section", "[Sound]\nVolume = 50\n[General]\nAutosave = 0\n[Sound]\nVolume = 55\n",
       "[Sound]\nVolume = 50\n[General]\nAutosave = 0\n[Sound]\nVolume = 45\n"},
      {"a commented-out line before the active one", "[Sound]\n# Volume = 50\nVolume = 55\n",
       "[Sound]\n# Volume = 50\nVolume = 45\n"},
      // The reader refuses the second header, so its Volume sets nothing:
      // the change goes on the line the reader takes, and the player's 80
      // stays.
      {"a second [Sound] header the reader refuses", "[Sound]\nVolume = 55\n[Sound] ; daytime\nVolume = 80\n",
       "[Sound]\nVolume = 45\n[Sound] ; daytime\nVolume = 80\n"},
      {"a header typo", "[Sound]\nVolume = 55\n[Sound\nVolume = 80\n", "[Sound]\nVolume = 45\n[Sound\nVolume = 80\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream("config.ini") << c.file;
    for (int run = 0; run < 2; run++) {
      ProgramRun r = cfge2e_volume_step_run();
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_EQ(program_file_text("config.ini"), c.want);
  }
}

// A file saved as "UTF-8 with BOM" (LF or CRLF) keeps its first section: no
// line is refused, its settings are used, the rewrite keeps the mark in
// front and adds no second section. config.local.ini reads the same way.
TEST(ConfigRun, AByteOrderMarkLosesNoSection) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char *name;
    std::string file, local;
    std::string want, said;
  } cases[] = {
      {"config.ini", bom + "[Sound]\nVolume = 60\n[Graphics]\nWindowScale = 2\n", "",
       bom + "[Sound]\nVolume = 55\n[Graphics]\nWindowScale = 2\n", "window created: 640x480"},
      {"config.ini with CRLF", bom + "[Sound]\r\nVolume = 60\r\n[Graphics]\r\nWindowScale = 2\r\n", "",
       bom + "[Sound]\nVolume = 55\n[Graphics]\nWindowScale = 2\n", "window created: 640x480"},
      {"config.local.ini", "[Sound]\nVolume = 60\n[Graphics]\nWindowScale = 1\n", bom + "[Graphics]\r\nWindowScale = 2\r\n",
       "[Sound]\nVolume = 55\n[Graphics]\nWindowScale = 1\n", "window created: 640x480"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream("config.ini", std::ios::binary) << c.file;
    if (!c.local.empty()) std::ofstream("config.local.ini", std::ios::binary) << c.local;
    ProgramRun r = cfge2e_volume_step_run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("Expecting"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(program_file_text("config.ini"), c.want);
  }
}

uint32_t cfge2e_bind_frame;
uint32_t cfge2e_bind_seen;

// Space goes down at frame 3; player 1's keyboard word is read at frame 6.
void cfge2e_press_space(void) {
  cfge2e_bind_frame++;
  if (cfge2e_bind_frame == 3) {
    desktop_push_key(SDL_SCANCODE_SPACE, true);
  } else if (cfge2e_bind_frame == 6) {
    cfge2e_bind_seen = g_input_state & 0xFFFu;
  }
}

// keybinds.ini saved with a byte-order mark: its first section binds, so
// Space presses player 1's A (bit 8 of the pad word), not nothing.
TEST(ConfigRun, KeybindsWithAByteOrderMarkBindTheirFirstSection) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n";
  std::ofstream("keybinds.ini", std::ios::binary) << "\xEF\xBB\xBF[player1]\r\na = Space\r\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = cfge2e_press_space;
  cfge2e_bind_frame = cfge2e_bind_seen = 0;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 8);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(cfge2e_bind_seen, 0x100u);
}

// Settings a run cannot keep are said on screen once, when the first one
// changes (or at start-up, when a migration's rewrite fails), not found out
// at the next start; a config.ini the player made read-only stays as it is.
TEST(ConfigRun, SettingsThatCannotBeKeptAreSaidOnScreenOnce) {
  struct Case {
    const char *name;
    const char *file;  // null: config.ini is a folder
    bool read_only_file, read_only_folder, step_volume;
    const char *notice;  // null: none
  } cases[] = {
      {"a writable config.ini", "[Sound]\nVolume = 60\n", false, false, true, nullptr},
      {"a read-only config.ini", "[Sound]\nVolume = 60\n", true, false, true, "config.ini is read-only"},
      {"a migration at start-up", "[GamepadMap]\nGamepadDeadzone = 10000\n", true, false, false,
       "config.ini is read-only"},
      {"a migration and a change", "[GamepadMap]\nGamepadDeadzone = 10000\n", true, false, true,
       "config.ini is read-only"},
      {"config.ini is a folder", nullptr, false, false, true, "config.ini cannot be read"},
      {"a read-only folder", nullptr, false, true, true, "config.ini cannot be written"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    if (c.file) std::ofstream("config.ini") << c.file;
    else if (!c.read_only_folder) std::filesystem::create_directory("config.ini");
    if (c.read_only_file) chmod("config.ini", 0444);
    // The screenshot's folder and the run's output files are made first: a
    // read-only folder takes no new ones.
    std::filesystem::create_directory("shots");
    std::ofstream("run.out");
    std::ofstream("run.err");
    if (c.read_only_folder) chmod(".", 0555);
    std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shots/shot.ppm",
                                    "HALVEX_SCREENSHOT_FRAME=5"};
    if (c.step_volume) env.push_back("HALVEX_VOLUME_DEMO=2");
    // Run as a player: the superuser writes in a read-only folder or file all
    // the same.
    ProgramRun r = program_run_headless_as_player({"showcase.sfc"}, env);
    chmod(".", 0755);
    // In a read-only folder the battery save cannot be written either, as
    // a box said before play: no new loss at the end.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string said =
        c.notice ? "on screen: " + std::string(c.notice) + ": settings will not be saved" : "will not be saved";
    EXPECT_EQ(program_text_count(r.err, said), c.notice ? 1u : 0u) << r.err;
    // A migration's rewrite is tried at start-up: its notice comes before play.
    const bool at_start = c.file && std::strstr(c.file, "GamepadDeadzone");
    if (c.notice) {
      EXPECT_LT(r.err.find(said), r.err.find(at_start ? "first frame simulated" : "exit: ")) << r.err;
    }
    EXPECT_EQ(program_osd_panel_shown(program_file_text("shots/shot.ppm"), 180, 100), c.notice != nullptr);
    if (c.read_only_file) {
      EXPECT_EQ(program_file_text("config.ini"), c.file);
      struct stat st;
      ASSERT_EQ(stat("config.ini", &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
  }
}

// A Renderer this build cannot use (another system's driver, as the README's
// direct3d11, or a typo) leaves the output OutputMethod names, and the
// picture says so: OpenGL is not put in its place. A name spelt in other
// letter case is no typo.
TEST(ConfigRun, ARendererThisBuildCannotUseLeavesOutputMethodInCharge) {
  struct Case {
    const char *graphics;  // the [Graphics] lines
    const char *output;    // the output initialized
    const char *notice;    // null: none
  } cases[] = {
      {"OutputMethod = SDL-Software\nRenderer = direct3d11\n", "sdl-software",
       "Renderer = direct3d11 is not available: OutputMethod is used"},
      {"OutputMethod = SDL-Software\nRenderer = sofware\n", "sdl-software",
       "Renderer = sofware is not available: OutputMethod is used"},
      {"OutputMethod = SDL\nRenderer = Software\n", "sdl-software", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.graphics);
    CfgE2eFolder folder;
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\n" << c.graphics;
    const ProgramRun r = program_run_headless(
        {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("renderer initialized: ") + c.output + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(program_text_count(r.err, "is not available in this build"), c.notice ? 1u : 0u) << r.err;
    if (c.notice) {
      EXPECT_EQ(program_text_count(r.err, "on screen: " + std::string(c.notice) + "\n"), 1u) << r.err;
      EXPECT_EQ(program_text_count(r.err, "osd shows: " + std::string(c.notice) + "\n"), 1u) << r.err;
      EXPECT_EQ(r.err.find("overrides OutputMethod"), std::string::npos) << r.err;
    }
    EXPECT_EQ(program_osd_panel_shown(program_file_text("shot.ppm"), 180, 100), c.notice != nullptr);
  }
}

uint32_t cfge2e_volume_frame;
std::vector<int> cfge2e_volumes;

// Ctrl+u at frame 3, Ctrl+d at 6, Keypad + at 9; the volume is noted two
// frames after each.
void cfge2e_press_volume_keys(void) {
  cfge2e_volume_frame++;
  if (cfge2e_volume_frame == 3) desktop_tap_key(SDL_SCANCODE_U, KMOD_LCTRL);
  else if (cfge2e_volume_frame == 6) desktop_tap_key(SDL_SCANCODE_D, KMOD_LCTRL);
  else if (cfge2e_volume_frame == 9) desktop_tap_key(SDL_SCANCODE_KP_PLUS);
  else if (cfge2e_volume_frame % 3 == 2 && cfge2e_volume_frame > 2) cfge2e_volumes.push_back(g_config.volume);
}

// A [KeyMap] with the former default volume key beside the player's own:
// the first start moves Shift+= and Shift+- to the keypad and keeps Ctrl+u
// and Ctrl+d, so the next start binds all of them without a duplicate
// (before, every VolumeUp line became "Keypad +").
TEST(ConfigRun, TheVolumeKeyMigrationKeepsThePlayersOwnKeys) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  CfgE2eFolder folder;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 50\n[General]\nDisableFrameDelay = 1\n"
                                 "[KeyMap]\nVolumeUp = Shift+=\nVolumeUp = Ctrl+u\nVolumeDown = Shift+-, Ctrl+d\n";
  ProgramRun first = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.err.find("config: VolumeUp/VolumeDown moved"), std::string::npos) << first.err;
  EXPECT_EQ(program_file_text("config.ini"),
            "[Sound]\nEnableAudio = 0\nVolume = 50\n[General]\nDisableFrameDelay = 1\n"
            "[KeyMap]\nVolumeUp = Keypad +\nVolumeUp = Ctrl+u\nVolumeDown = Keypad -, Ctrl+d\n");

  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = cfge2e_press_volume_keys;
  cfge2e_volume_frame = 0;
  cfge2e_volumes.clear();
  const DesktopRun next = desktop_run(game, "showcase_hirom", 12);
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err.find("Duplicate key"), std::string::npos) << next.err;
  EXPECT_EQ(next.err.find("moved from Shift+="), std::string::npos) << next.err;
  EXPECT_EQ(cfge2e_volumes, (std::vector<int>{55, 50, 55}));
}

// A setting that a file read after config.ini sets (config.local.ini, or an
// include after config.ini's own line) comes back from that file at every
// start: a volume step is said once on screen, naming the file, and
// config.ini stays as it was. An include before config.ini's line decides
// nothing, and the step is kept (before, each step was written into
// config.ini and lost, without a word).
TEST(ConfigRun, AChangeThatAFileReadLaterUndoesIsSaidOnceAndNotWritten) {
  struct Case {
    const char *name, *config, *other_name;
    const char *notice;  // null: kept
    const char *want;
  } cases[] = {
      {"config.local.ini", "[Sound]\nVolume = 60\n", "config.local.ini",
       "Volume set in config.local.ini: change not kept", "[Sound]\nVolume = 60\n"},
      {"an include after the line", "[Sound]\nVolume = 60\n!include extra.ini\n", "extra.ini",
       "Volume set in extra.ini: change not kept", "[Sound]\nVolume = 60\n!include extra.ini\n"},
      {"an include before the line", "!include extra.ini\n[Sound]\nVolume = 60\n", "extra.ini", nullptr,
       "!include extra.ini\n[Sound]\nVolume = 55\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream("config.ini") << c.config;
    std::ofstream(c.other_name) << "[Sound]\nVolume = 30\n";
    std::filesystem::create_directory("shots");
    ProgramRun r = cfge2e_volume_step_run({"HALVEX_SCREENSHOT=shots/shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(program_text_count(r.err, "change not kept"), c.notice ? 1u : 0u) << r.err;
    if (c.notice) {
      EXPECT_EQ(program_text_count(r.err, "on screen: " + std::string(c.notice)), 1u) << r.err;
      EXPECT_LT(r.err.find(c.notice), r.err.find("exit: ")) << r.err;
    }
    EXPECT_EQ(program_osd_panel_shown(program_file_text("shots/shot.ppm"), 180, 100), c.notice != nullptr);
    EXPECT_EQ(program_file_text("config.ini"), c.want);
  }
}

uint32_t cfge2e_pick_frame;
bool cfge2e_pick_by_wheel;

// One step smaller at frame 3: Ctrl+Down, or Ctrl held while the wheel turns
// down.
void cfge2e_pick_smaller(void) {
  cfge2e_pick_frame++;
  if (cfge2e_pick_frame == 3 && !cfge2e_pick_by_wheel) {
    desktop_tap_key(SDL_SCANCODE_DOWN, KMOD_LCTRL);
  } else if (cfge2e_pick_frame == 3) {
    SDL_SetModState(KMOD_LCTRL);
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = -1;
    SDL_PushEvent(&e);
  } else if (cfge2e_pick_frame == 6) {
    SDL_SetModState(KMOD_NONE);
  }
}

// The game's default config.ini, as the first start writes it, names
// WindowSize=1024x768: a size picked with the window-size key or the wheel
// (scale 3 to 2 here) is still the size of the next start, and the file
// keeps every other line.
TEST(ConfigRun, AWindowSizePickedWithKeysOrWheelComesBackWithTheGamesDefaultFile) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  for (bool wheel : {false, true}) {
    SCOPED_TRACE(wheel ? "Ctrl+wheel" : "Ctrl+Down");
    CfgE2eFolder folder;
    ProgramRun first = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(program_file_text("config.ini"), kGameHost.default_config_ini);
    EXPECT_NE(first.err.find("window created: 1024x768"), std::string::npos) << first.err;
    // The window-size keys have no default binding: the player adds one.
    if (!wheel) std::ofstream("config.ini", std::ios::app) << "[KeyMap]\nWindowSmaller = Ctrl+Down\n";

    DesktopGameDescriptor game = kGameHost;
    game.pre_frame = cfge2e_pick_smaller;
    cfge2e_pick_frame = 0;
    cfge2e_pick_by_wheel = wheel;
    const DesktopRun picked = desktop_run(game, "showcase_hirom", 8);
    ASSERT_EQ(picked.exit_code, 0) << picked.err;
    EXPECT_EQ(g_host.current_window_scale, 2);

    ProgramRun next = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find("window created: 640x480"), std::string::npos) << next.err;
    const std::string text = program_file_text("config.ini");
    EXPECT_NE(text.find("\nWindowSize = Auto\nWindowScale = 2\n"), std::string::npos) << text;
  }
}

}  // namespace
