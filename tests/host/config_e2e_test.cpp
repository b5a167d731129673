// The settings a run uses and keeps, through the program itself: the game's
// default configuration when config.ini cannot be written, the window size
// chosen with the keys and the wheel written back at exit, a setting named
// twice, a byte-order mark, and a config.ini that cannot take the settings.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "host/overlay/osd.h"
#include "support/config_fixture.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "platform/dir_lock.h"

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

// The bytes of a literal, NUL bytes in it included.
template <size_t N>
std::string cfge2e_bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

uint32_t cfge2e_player2_seen;

// Space goes down at frame 3; the keyboard word of both seats is read at
// frame 6.
void cfge2e_press_space_for_two(void) {
  cfge2e_bind_frame++;
  if (cfge2e_bind_frame == 3) {
    desktop_push_key(SDL_SCANCODE_SPACE, true);
  } else if (cfge2e_bind_frame == 6) {
    cfge2e_player2_seen = g_input_state & 0xFFFFFFu;
  }
}

// A keybinds.ini with a NUL byte before [player2] (what a crash of an editor
// leaves), on that header's line or on a line of its own: player 2's Space
// presses player 2's A (bit 8 of seat 2's word, bit 20 of the keyboard
// word), not player 1's (before, a NUL in front of the header hid it, and
// player 2's keys were read as player 1's).
TEST(ConfigRun, AKeybindsIniWithANulByteBeforePlayer2KeepsItsKeys) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  for (const std::string &binds : {cfge2e_bytes("[player1]\na = X\n\0[player2]\na = Space\n"),
                                   cfge2e_bytes("[player1]\na = X\n# mine\0\n\0\0\n[player2]\na = Space\n")}) {
    SCOPED_TRACE(binds.size());
    TempDir dir;
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n"
                                   "[Controller]\nSourceP2 = 1\n";
    std::ofstream("keybinds.ini", std::ios::binary) << binds;
    DesktopGameDescriptor game = kGameHost;
    game.pre_frame = cfge2e_press_space_for_two;
    cfge2e_bind_frame = cfge2e_player2_seen = 0;
    const DesktopRun run = desktop_run(game, "showcase_hirom", 8);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(cfge2e_player2_seen, 0x100000u) << run.err;
    EXPECT_EQ(program_file_text("keybinds.ini"), binds);
  }
}

// Settings a run cannot keep are said on screen once, when the first one
// changes (or at start-up, when a migration's rewrite fails), not found out
// at the next start; a config.ini the player made read-only stays as it is.
// config.ini a link to a file of another name is read, not written through
// (a link put there never has another file rewritten), and the words say so
// and what puts it right; before, they gave no reason.
TEST(ConfigRun, SettingsThatCannotBeKeptAreSaidOnScreenOnce) {
  struct Case {
    const char *name;
    const char *file;  // null: config.ini is a folder
    bool read_only_file, read_only_folder, step_volume;
    const char *notice;  // null: none
    const char *link_end = nullptr;  // config.ini a link to this file, which holds file
    const char *told = nullptr;      // more words the log and the screen say
  } cases[] = {
      {"a writable config.ini", "[Sound]\nVolume = 60\n", false, false, true, nullptr},
      {"a read-only config.ini", "[Sound]\nVolume = 60\n", true, false, true, "config.ini is read-only"},
      {"a migration at start-up", "[GamepadMap]\nGamepadDeadzone = 10000\n", true, false, false,
       "config.ini is read-only"},
      {"a migration and a change", "[GamepadMap]\nGamepadDeadzone = 10000\n", true, false, true,
       "config.ini is read-only"},
      {"config.ini is a folder", nullptr, false, false, true, "config.ini cannot be read"},
      {"a read-only folder", nullptr, false, true, true, "config.ini cannot be written"},
      {"a link to a file of another name", "[Sound]\nVolume = 60\nAudioFreq = 44100\n", false, false, true,
       "config.ini cannot be written (a link to a file of another name)", "dotfiles/brinmoor.ini",
       "To keep them, make the link's end carry the name config.ini, or replace the link by the file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    if (c.link_end) {
      std::filesystem::create_directory("dotfiles");
      std::ofstream(c.link_end) << c.file;
      std::filesystem::create_symlink(c.link_end, "config.ini");
    } else if (c.file) {
      std::ofstream("config.ini") << c.file;
    } else if (!c.read_only_folder) {
      std::filesystem::create_directory("config.ini");
    }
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
    if (c.told) {
      EXPECT_NE(r.err.find(said + ". " + c.told + "\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("[config.ini] config.ini cannot be written (a link to a file of another name): it leads to "
                           "./dotfiles/brinmoor.ini, which is not written through; the settings changed in this run are "
                           "not saved; to keep them, make the link's end carry the name config.ini, or replace the "
                           "link by the file\n"),
                std::string::npos)
          << r.err;
    }
    if (c.link_end) {
      // Read as before, and neither the link nor its end written.
      EXPECT_NE(r.err.find(" freq=44100 "), std::string::npos) << r.err;
      EXPECT_TRUE(std::filesystem::is_symlink("config.ini"));
      EXPECT_EQ(program_file_text(c.link_end), c.file);
    }
    if (c.read_only_file) {
      EXPECT_EQ(program_file_text("config.ini"), c.file);
      struct stat st;
      ASSERT_EQ(stat("config.ini", &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
  }
}

// A Renderer name is matched exactly: one this build does not have (SDL's
// GL drivers, which the list leaves out, another system's driver, a typo or
// another letter case) is said on standard error and on the picture, and
// Auto stands for it, not OutputMethod: with HD mode 7 off Auto is the SDL
// output, neither the SDL-Software that OutputMethod names nor OpenGL.
TEST(ConfigRun, ARendererThisBuildDoesNotHaveIsSaidAndAutoIsUsed) {
  struct Case {
    const char *graphics;  // the [Graphics] lines
    const char *output;    // the output initialized
    const char *missing;   // the Renderer said to be missing, or null
  } cases[] = {
      {"OutputMethod = SDL-Software\nRenderer = opengles2\n", "sdl", "opengles2"},
      {"OutputMethod = SDL-Software\nRenderer = OpenGL\n", "sdl", "OpenGL"},
      {"OutputMethod = OpenGL\nRenderer = direct3d11\n", "sdl", "direct3d11"},
      {"OutputMethod = SDL\nRenderer = software\n", "sdl-software", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.graphics);
    CfgE2eFolder folder;
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nMode7Enabled = 0\n" << c.graphics;
    const ProgramRun r = program_run_headless(
        {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("renderer initialized: ") + c.output + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(program_text_count(r.err, "is not available in this build"), c.missing ? 3u : 0u) << r.err;
    if (c.missing) {
      const std::string said = "Renderer '" + std::string(c.missing) + "' is not available in this build; using Auto\n";
      EXPECT_EQ(program_text_count(r.err, "[video] " + said), 1u) << r.err;
      EXPECT_EQ(program_text_count(r.err, "on screen: " + said), 1u) << r.err;
      EXPECT_EQ(program_text_count(r.err, "osd shows: " + said), 1u) << r.err;
      EXPECT_EQ(r.err.find("overrides OutputMethod"), std::string::npos) << r.err;
    }
    EXPECT_EQ(program_osd_panel_shown(program_file_text("shot.ppm"), 180, 100), c.missing != nullptr);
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
    // Said once: the notice noted as it is pushed, and as a picture shows it.
    EXPECT_EQ(program_text_count(r.err, "change not kept"), c.notice ? 2u : 0u) << r.err;
    if (c.notice) {
      EXPECT_EQ(program_text_count(r.err, "on screen: " + std::string(c.notice) + "\n"), 1u) << r.err;
      EXPECT_EQ(program_text_count(r.err, "osd shows: " + std::string(c.notice) + "\n"), 1u) << r.err;
      EXPECT_LT(r.err.find(c.notice), r.err.find("exit: ")) << r.err;
    }
    EXPECT_EQ(program_osd_panel_shown(program_file_text("shots/shot.ppm"), 180, 100), c.notice != nullptr);
    EXPECT_EQ(program_file_text("config.ini"), c.want);
  }
}

uint32_t cfge2e_unkept_frame;
uint32_t cfge2e_unkept_osd_ms;
std::vector<std::string> cfge2e_unkept_shown;  // each message in the order shown

// Keypad + at frame 3, Alt+Return at frame 4: two settings config.local.ini
// sets, changed one after the other.
void cfge2e_press_two_unkept(void) {
  cfge2e_unkept_frame++;
  if (cfge2e_unkept_frame == 3) desktop_tap_key(SDL_SCANCODE_KP_PLUS);
  if (cfge2e_unkept_frame == 4) desktop_tap_key(SDL_SCANCODE_RETURN, KMOD_LALT);
}

void cfge2e_note_unkept(const DesktopPostFrame *) {
  const std::string now = snes_osd_message();
  if (!now.empty() && (cfge2e_unkept_shown.empty() || cfge2e_unkept_shown.back() != now))
    cfge2e_unkept_shown.push_back(now);
  cfge2e_unkept_osd_ms += 100;
}

uint32_t cfge2e_unkept_ticks(void) { return cfge2e_unkept_osd_ms; }
uint64_t cfge2e_unkept_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t cfge2e_unkept_frequency(void) { return SDL_GetPerformanceFrequency(); }

// Two settings that config.local.ini keeps, each changed by its key in one
// run: each is said on screen in one notice with its explanation (before,
// the second "change not kept" had the first one's words and was merged
// away, leaving "Fullscreen set in config.local.ini" unexplained). The OSD's
// clock runs 100 ms a frame, so both notices take their 5 s turns.
TEST(ConfigRun, TwoSettingsThatALaterFileKeepsAreEachSaidWithTheirExplanation) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[General]\nDisableFrameDelay = 1\n[Graphics]\nFullscreen = 0\n"
                                 "[Sound]\nEnableAudio = 0\nVolume = 50\n";
  std::ofstream("config.local.ini") << "[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 30\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = cfge2e_press_two_unkept;
  game.post_frame = cfge2e_note_unkept;
  cfge2e_unkept_frame = 0;
  cfge2e_unkept_osd_ms = 1000;
  cfge2e_unkept_shown.clear();
  static const OsdClock kClock = {cfge2e_unkept_ticks, cfge2e_unkept_counter, cfge2e_unkept_frequency};
  snes_osd_set_clock(&kClock);
  const DesktopRun run = desktop_run(game, "showcase_hirom", 150);
  snes_osd_set_clock(nullptr);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> expected = {"Volume set in config.local.ini: change not kept",
                                             "Fullscreen set in config.local.ini: change not kept"};
  EXPECT_EQ(cfge2e_unkept_shown, expected) << run.err;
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
// (1024 x 768 to 960 x 720, scale 3, here) is still the size of the next
// start, and the file keeps every other line.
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
    EXPECT_EQ(g_host.current_window_scale, 3);

    ProgramRun next = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find("window created: 960x720"), std::string::npos) << next.err;
    const std::string text = program_file_text("config.ini");
    // WindowScale keeps its line as written: its value did not change.
    EXPECT_NE(text.find("\nWindowSize = Auto\nWindowScale=3\n"), std::string::npos) << text;
  }
}

uint32_t cfge2e_copy_frame;
bool cfge2e_copy_is_a;

void cfge2e_wait_for_file(const char *name) {
  for (int i = 0; i < 3000 && access(name, F_OK) != 0; i++) usleep(10000);
}

// Copy A turns the volume down a step at frame 2 and goes on to its end only
// once copy B has started (read config.ini); B makes the window smaller at
// frame 2 and goes on to its end only once A has ended (written config.ini).
void cfge2e_copy_keys(void) {
  cfge2e_copy_frame++;
  if (cfge2e_copy_is_a) {
    if (cfge2e_copy_frame == 2) desktop_tap_key(SDL_SCANCODE_KP_MINUS);
    else if (cfge2e_copy_frame == 4) cfge2e_wait_for_file("b.started");
  } else {
    if (cfge2e_copy_frame == 1) std::ofstream("b.started");
    else if (cfge2e_copy_frame == 2) desktop_tap_key(SDL_SCANCODE_DOWN, KMOD_LCTRL);
    else if (cfge2e_copy_frame == 4) cfge2e_wait_for_file("a.ended");
  }
}

// One copy of the program in a process of its own, on its own ROM; its
// output goes to a.err or b.err.
pid_t cfge2e_start_copy(bool a, const char *rom) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = cfge2e_copy_keys;
  cfge2e_copy_frame = 0;
  cfge2e_copy_is_a = a;
  const DesktopRun run = desktop_run(game, rom, 8);
  std::ofstream(a ? "a.err" : "b.err") << run.err;
  _exit(run.exit_code);
}

// Two copies side by side in one folder (two ROMs), each changing another
// setting with its key: A ends first, B last, and config.ini keeps both
// changes (before, B wrote back the volume it had read at its start, and
// A's change was lost without a word).
TEST(ConfigRun, TwoCopiesSideBySideKeepEachOthersChanges) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 50\n[General]\nDisableFrameDelay = 1\n"
                                 "[Graphics]\nWindowScale = 3\n[KeyMap]\nVolumeDown = Keypad -\n"
                                 "WindowSmaller = Ctrl+Down\n";
  const pid_t a = cfge2e_start_copy(true, "showcase_hirom");
  ASSERT_GT(a, 0);
  const pid_t b = cfge2e_start_copy(false, "cpu_selfcheck_hirom");
  ASSERT_GT(b, 0);
  int status_a = -1, status_b = -1;
  waitpid(a, &status_a, 0);
  std::ofstream("a.ended");
  waitpid(b, &status_b, 0);
  EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << program_file_text("a.err");
  EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << program_file_text("b.err");
  EXPECT_EQ(program_file_text("config.ini"),
            "[Sound]\nEnableAudio = 0\nVolume = 45\n[General]\nDisableFrameDelay = 1\n"
            "[Graphics]\nWindowScale = 2\n[KeyMap]\nVolumeDown = Keypad -\nWindowSmaller = Ctrl+Down\n");
}

// An empty config.ini or keybinds.ini (a first start of an older build cut
// off before its write reached the disk) holds no settings of the player's:
// the start writes the game's default file in its place, says so once, and
// plays on it (before, the empty config.ini was read as "no settings" at
// every start, on built-in defaults: a 640 x 480 window, SDL output, full
// volume). So does a file holding nothing but a byte-order mark, line ends
// and blanks (what an editor leaves of an emptied file), and one of NUL
// bytes or half a byte-order mark (what a crash of another program leaves;
// before, such a config.ini was played on the built-in defaults without a
// word, and a changed setting wrote its lines in front of the NUL bytes,
// and such a keybinds.ini was "Loaded" as it was). The next start finds the
// default file and says nothing of it. One the player made read-only stays,
// and the game's defaults are used all the same; the log says it stays
// (before, an empty read-only keybinds.ini was said to be replaced).
TEST(ConfigRun, AnEmptySettingsFileIsReplacedByTheDefaultFile) {
  const char *const kConfigSaid = "[config.ini] config.ini was empty; the game's default file is written in its place";
  const char *const kKeybindsSaid = "keybinds.ini is empty; the default bindings are written in its place";
  struct Case {
    const char *name;
    const char *file;
    std::string content;
    bool read_only;
    const char *said;  // on standard error, once
  } cases[] = {
      {"config.ini", "config.ini", "", false, kConfigSaid},
      {"a read-only config.ini", "config.ini", "", true, "[config.ini] config.ini is empty\n"},
      {"keybinds.ini", "keybinds.ini", "", false, kKeybindsSaid},
      {"config.ini holding a byte-order mark", "config.ini", "\xEF\xBB\xBF", false, kConfigSaid},
      {"config.ini holding line ends and blanks", "config.ini", "\xEF\xBB\xBF \r\n\t\n\n", false, kConfigSaid},
      {"config.ini of NUL bytes", "config.ini", std::string(100, '\0'), false, kConfigSaid},
      {"config.ini of one NUL byte", "config.ini", std::string(1, '\0'), false, kConfigSaid},
      {"config.ini holding half a byte-order mark", "config.ini", "\xEF\xBB", false, kConfigSaid},
      {"a read-only config.ini holding a line end", "config.ini", "\n", true, "[config.ini] config.ini is empty\n"},
      {"a read-only config.ini of NUL bytes", "config.ini", std::string(100, '\0'), true,
       "[config.ini] config.ini is empty\n"},
      {"a read-only keybinds.ini", "keybinds.ini", "", true,
       "keybinds.ini is empty and read-only: it is kept as it is, and the default bindings are used"},
      {"keybinds.ini holding blanks and line ends", "keybinds.ini", " \r\n\t\n\n", false, kKeybindsSaid},
      {"keybinds.ini holding a byte-order mark", "keybinds.ini", "\xEF\xBB\xBF", false, kKeybindsSaid},
      {"keybinds.ini of NUL bytes", "keybinds.ini", std::string(100, '\0'), false, kKeybindsSaid},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream(c.file, std::ios::binary) << c.content;
    if (c.read_only) chmod(c.file, 0444);
    ProgramRun r = program_run_headless_as_player({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("window created: 1024x768"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("renderer initialized: sdl-software"), std::string::npos) << r.err;
    EXPECT_EQ(program_text_count(r.err, c.said), 1u) << r.err;
    if (c.read_only) {
      EXPECT_EQ(program_file_text(c.file), c.content);
      EXPECT_EQ(r.err.find("written in its place"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(program_file_text("config.ini"), kGameHost.default_config_ini);
    const std::string binds = program_file_text("keybinds.ini");
    EXPECT_NE(binds.find("[player1]\na       = X\n"), std::string::npos);
    ProgramRun next = program_run_headless_as_player({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    for (const char *unsaid : {"config.ini was empty", "config.ini is empty", "keybinds.ini is empty", "in its place"})
      EXPECT_EQ(next.err.find(unsaid), std::string::npos) << unsaid << "\n" << next.err;
    EXPECT_EQ(next.out.find("[config.ini] Generated"), std::string::npos) << next.out;
    EXPECT_NE(next.out.find("[Keybinds] Loaded"), std::string::npos) << next.out;
    EXPECT_EQ(program_file_text("config.ini"), kGameHost.default_config_ini);
    EXPECT_EQ(program_file_text("keybinds.ini"), binds);
  }
}

// A keybinds.ini that holds text, if only a comment, is the player's: it is
// read and never written over, though it binds nothing.
TEST(ConfigRun, AKeybindsIniHoldingOnlyACommentIsKept) {
  for (const char *content : {"# mine\n", "\xEF\xBB\xBF\n; later\n", "\n\n   #\n"}) {
    SCOPED_TRACE(content);
    CfgE2eFolder folder;
    std::ofstream("keybinds.ini", std::ios::binary) << content;
    ProgramRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("[Keybinds] Loaded"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("keybinds.ini is empty"), std::string::npos) << r.err;
    EXPECT_EQ(program_file_text("keybinds.ini"), content);
  }
}

// The first start's config.ini and keybinds.ini reach their names whole, by
// the rename of a temporary file that was written and flushed: a kill just
// before that rename leaves no file there at all, never an empty or a
// partial one, and the next start clears the temporary file and writes the
// file whole (before, each was written in place, where a kill or a power cut
// left it empty or cut short for good).
TEST(ConfigRun, AFirstStartKilledAtItsSettingsWriteLeavesNoHalfFile) {
  for (const char *name : {"config.ini", "keybinds.ini"}) {
    SCOPED_TRACE(name);
    CfgE2eFolder folder;
    ProgramRun killed = program_run_headless(
        {"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3", std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                           std::string("KILL_AT_RENAME=") + name});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
    EXPECT_FALSE(std::filesystem::exists(name));
    ProgramRun next = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_FALSE(std::filesystem::exists(std::string(name) + ".tmp"));
    EXPECT_EQ(program_file_text("config.ini"), kGameHost.default_config_ini);
    EXPECT_NE(program_file_text("keybinds.ini").find("[player2]\na       = X\n"), std::string::npos);
  }
}

// A copy stopped just before the rename of its config.ini rewrite (its
// temporary file whole, its folder's lock held, as on a stalled disk) while
// another copy starts beside it on another ROM: the start does not take the
// temporary file for a leftover, and the stopped copy's change reaches
// config.ini once it goes on (before, the start removed config.ini.tmp, the
// rename failed and the change was lost).
TEST(ConfigRun, AStartBesideASettingsWriteInProgressLeavesItsTemporaryFile) {
  CfgE2eFolder folder;
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "other.sfc");
  std::ofstream("config.ini") << "[Sound]\nVolume = 50\n";
  const std::vector<std::string> env = program_env_with(
      program_headless_env(), {"HALVEX_RUN_FRAMES=5", "HALVEX_VOLUME_DEMO=2",
                               std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB, "KILL_AT_RENAME=config.ini",
                               "KILL_AT_RENAME_SIGNAL=STOP"});
  const pid_t writer = program_start({"showcase.sfc"}, env, "writer.out", "writer.err", 60);
  ASSERT_GT(writer, 0);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
  ASSERT_TRUE(WIFSTOPPED(status)) << program_file_text("writer.err");
  ASSERT_TRUE(std::filesystem::exists("config.ini.tmp"));

  ProgramRun beside = program_run_headless({"other.sfc"}, {"HALVEX_RUN_FRAMES=3", "HALVEX_CLAIM_WAIT_MS=100"});
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  EXPECT_EQ(beside.err.find("removed config.ini.tmp"), std::string::npos) << beside.err;
  EXPECT_TRUE(std::filesystem::exists("config.ini.tmp")) << beside.err;

  kill(writer, SIGCONT);
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program_file_text("writer.err");
  EXPECT_EQ(program_file_text("config.ini"), "[Sound]\nVolume = 45\n");
  EXPECT_FALSE(std::filesystem::exists("config.ini.tmp"));
}

// Text as an editor saves it as "Unicode": UTF-16 with its byte-order mark,
// little- or big-endian.
std::string cfge2e_utf16(const std::string &text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// Text as an editor saves it as "UTF-16 LE without BOM" (unit 2) or "UTF-32
// LE without BOM" (unit 4): each character in its low byte, NUL bytes after.
std::string cfge2e_wide_without_mark(const std::string &text, size_t unit) {
  std::string out;
  for (char c : text) out += c + std::string(unit - 1, '\0');
  return out;
}

// A settings file saved as UTF-16 is said once before play (on screen and
// in the log), none of its settings is used (config.ini's place is taken by
// the game's defaults: a 1024 x 768 window), and it is left byte for byte
// although the run changes a setting (before, every setting was silently
// ignored and the rewrite put its own lines into the UTF-16 text at its
// first NUL byte, which the editor then showed as garbage). So is one
// without a byte-order mark, known by the NUL bytes between its first
// letters, and one saved as UTF-32 (before, such a file was read as
// nothing, and the rewrite put [Sound] lines in front of it). So is one
// whose first line has a letter past ASCII, "# é" or a comment in Japanese,
// before the game's default file (before, it was read as text of 8 bits,
// "config.ini:1: Expecting [section]", and rewritten in mixed encodings). A
// UTF-16 config.local.ini is said and skipped, and config.ini is rewritten
// as ever.
TEST(ConfigRun, ASettingsFileSavedAsUtf16IsSaidAndLeftAsItIs) {
  const std::string kLongName = "settings-" + std::string(110, 'x') + ".ini";
  const std::string settings = "[Graphics]\r\nWindowScale = 1\r\n[Sound]\r\nVolume = 60\r\n";
  std::u32string defaults;
  for (const char *c = kGameHost.default_config_ini; *c; c++) defaults += (char32_t)(unsigned char)*c;
  const std::u32string accented = U"# \u00e9\n" + defaults;
  const std::u32string japanese = U"# \u8a2d\u5b9a\u30d5\u30a1\u30a4\u30eb\u3002\u4e0a\u3000\u4e00\n" + defaults;
  struct Case {
    const char *name;
    std::string config, local;
    const char *said;                  // the file the notice names
    std::string want;                  // config.ini afterwards
    const char *window;
    const char *encoding = "UTF-16";
  } cases[] = {
      {"config.ini, UTF-16 without a byte-order mark", cfge2e_wide_without_mark(settings, 2), "", "config.ini",
       cfge2e_wide_without_mark(settings, 2), "window created: 1024x768"},
      {"config.ini, UTF-32 without a byte-order mark", cfge2e_wide_without_mark(settings, 4), "", "config.ini",
       cfge2e_wide_without_mark(settings, 4), "window created: 1024x768", "UTF-32"},
      {"config.ini, UTF-16 LE without a mark, # \u00e9 first", wide_text(accented, 2, false), "", "config.ini",
       wide_text(accented, 2, false), "window created: 1024x768"},
      {"config.ini, UTF-16 BE without a mark, # \u00e9 first", wide_text(accented, 2, true), "", "config.ini",
       wide_text(accented, 2, true), "window created: 1024x768"},
      {"config.ini, UTF-32 LE without a mark, # \u00e9 first", wide_text(accented, 4, false), "", "config.ini",
       wide_text(accented, 4, false), "window created: 1024x768", "UTF-32"},
      {"config.ini, UTF-16 LE without a mark, Japanese first", wide_text(japanese, 2, false), "", "config.ini",
       wide_text(japanese, 2, false), "window created: 1024x768"},
      {"config.ini, little-endian", cfge2e_utf16(settings, false), "", "config.ini", cfge2e_utf16(settings, false),
       "window created: 1024x768"},
      {"config.ini, big-endian", cfge2e_utf16(settings, true), "", "config.ini", cfge2e_utf16(settings, true),
       "window created: 1024x768"},
      {"config.local.ini", "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 60\n", cfge2e_utf16(settings, false),
       "config.local.ini", "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 55\n", "window created: 640x480"},
      // A long name keeps the whole notice after it.
      {"an included file of a long name", "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 60\n!include " + kLongName + "\n",
       "", kLongName.c_str(), "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 55\n!include " + kLongName + "\n",
       "window created: 640x480"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream("config.ini", std::ios::binary) << c.config;
    if (!c.local.empty()) std::ofstream("config.local.ini", std::ios::binary) << c.local;
    if (c.said == kLongName) std::ofstream(kLongName, std::ios::binary) << cfge2e_utf16(settings, false);
    std::filesystem::create_directory("shots");
    ProgramRun r = cfge2e_volume_step_run({"HALVEX_SCREENSHOT=shots/shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string notice =
        std::string(c.said) + " is saved as " + c.encoding + ": its settings are not read, nor saved. Save it as UTF-8\n";
    EXPECT_EQ(program_text_count(r.err, "on screen: " + notice), 1u) << r.err;
    EXPECT_LT(r.err.find(notice), r.err.find("first frame simulated")) << r.err;
    EXPECT_EQ(program_text_count(r.err, " is saved as " + std::string(c.encoding) + " (an editor's \"Unicode\")"), 1u)
        << r.err;
    EXPECT_TRUE(program_osd_panel_shown(program_file_text("shots/shot.ppm"), 180, 100));
    EXPECT_NE(r.err.find(c.window), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Expecting"), std::string::npos) << r.err;
    EXPECT_EQ(program_file_text("config.ini"), c.want);
    if (!c.local.empty()) {
      EXPECT_EQ(program_file_text("config.local.ini"), c.local);
    }
  }
}

// keybinds.ini saved as UTF-16 without a byte-order mark is known by its
// NUL bytes and said, its bindings the defaults, and it is left as it is
// (before, it was "Loaded" as a file of no bindings, without a word).
TEST(ConfigRun, AKeybindsIniSavedAsUtf16WithoutAMarkIsSaidAndLeftAsItIs) {
  for (const std::string &binds : {cfge2e_wide_without_mark("[player1]\r\na = Space\r\n", 2),
                                   wide_text(U"# \u00e9\u3000\u30ad\u30fc\n[player1]\na = Space\n", 2, false)}) {
    CfgE2eFolder folder;
    std::ofstream("keybinds.ini", std::ios::binary) << binds;
    ProgramRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("keybinds.ini is saved as UTF-16 (an editor's \"Unicode\"), which is not read: the default "
                         "bindings are used"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("[Keybinds] Loaded"), std::string::npos) << r.out;
    EXPECT_EQ(program_file_text("keybinds.ini"), binds);
  }
}

// The game's default file with one value of it in place of another.
std::string cfge2e_default_with(const std::string &from, const std::string &to) {
  std::string text = kGameHost.default_config_ini;
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Waits for a file the program makes (a screenshot once its main loop
// runs), for at most 30 s.
bool cfge2e_appears(const char *name) {
  for (int i = 0; i < 3000; i++) {
    if (access(name, F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

// config.ini deleted, emptied or left with only blanks and a byte-order
// mark, or filled with NUL bytes, while the game runs, by a run that turns
// the volume down: the exit rewrite starts from the game's default file, so
// the next start plays on the game's settings with the change (before,
// config.ini became "\n[Sound]\nVolume = 70\n" for good, with the NUL bytes
// after it, and every later start ran on the built-in defaults: a 640 x 480
// window).
TEST(ConfigRun, AConfigIniRemovedOrEmptiedDuringARunIsWrittenFromTheDefaultFile) {
  struct Case {
    const char *name;
    bool removed;
    std::string left;
    const char *said;
  } cases[] = {
      {"removed", true, "", "[config.ini] config.ini is not there; it is written from the game's default file"},
      {"emptied", false, "", "[config.ini] config.ini is empty; it is written from the game's default file"},
      {"blanks, line ends and a byte-order mark", false, "\xEF\xBB\xBF\r\n  \n",
       "[config.ini] config.ini is empty; it is written from the game's default file"},
      {"NUL bytes", false, std::string(100, '\0'),
       "[config.ini] config.ini is empty; it is written from the game's default file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    ProgramRun first = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(program_file_text("config.ini"), kGameHost.default_config_ini);
    std::filesystem::create_directory("shots");
    const pid_t run = program_start(
        {"showcase.sfc"},
        program_env_with(program_headless_env(), {"HALVEX_RUN_FRAMES=120", "HALVEX_VOLUME_DEMO=5",
                                                  "HALVEX_SCREENSHOT=shots/shot.ppm", "HALVEX_SCREENSHOT_FRAME=2"}),
        "run.out", "run.err", 60);
    ASSERT_GT(run, 0);
    // Once the run plays, config.ini goes.
    EXPECT_TRUE(cfge2e_appears("shots/shot.ppm"));
    if (c.removed) std::filesystem::remove("config.ini");
    else std::ofstream("config.ini", std::ios::binary | std::ios::trunc) << c.left;
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    const std::string err = program_file_text("run.err");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(program_file_text("config.ini"), cfge2e_default_with("Volume=75\n", "Volume = 70\n"));
    ProgramRun next = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find("window created: 1024x768"), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("renderer initialized: sdl-software"), std::string::npos) << next.err;
  }
}

// A run that changes the volume keeps every other setting's line as the
// file has it, byte for byte, values the reader did not understand included
// (before, OutputMethod = Vulkan came back as OutputMethod = SDL, WindowSize
// = banana as WindowSize = Auto, and every row was respelled): the reader
// still says what it could not take.
TEST(ConfigRun, ASettingTheRunDidNotChangeKeepsItsLineByteForByte) {
  CfgE2eFolder folder;
  std::ofstream("config.ini") << "[Graphics]\nOutputMethod = Vulkan\nWindowSize = banana\nwindowscale=2\n"
                                 "[Sound]\nEnableAudio=0\nVolume=60\n";
  ProgramRun r = cfge2e_volume_step_run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("config.ini:3: Can't parse 'WindowSize'"), std::string::npos) << r.err;
  EXPECT_EQ(program_file_text("config.ini"), "[Graphics]\nOutputMethod = Vulkan\nWindowSize = banana\nwindowscale=2\n"
                                             "[Sound]\nEnableAudio=0\nVolume = 55\n");
}

// config.ini with a NUL byte in a line (an editor's crash left it in the
// first line's comment, or in the middle of a setting): every line after
// it is read, the line that is no setting is reported with its file and
// line number, and a volume step keeps the player's lines in place byte for
// byte, the NUL line too, with the change on its own line in its own
// section (before, the run played on built-in settings, a 640 x 480 window,
// without a word, and the change went into a second [Sound] in front of
// the NUL byte; a NUL on line 3 hid every line after it).
TEST(ConfigRun, ANulByteInConfigIniHidesNoSetting) {
  const std::string defaults = kGameHost.default_config_ini;
  const std::string crashed = cfge2e_bytes("# my settings \0\n");
  const std::string third = cfge2e_bytes("[Graphics]\nWindowScale = 2\nOutput\0Method = OpenGL\n");
  struct Case {
    const char *name;
    std::string file, want;
    const char *window;
    const char *said;  // the report of the line, or null for none
  } cases[] = {
      {"a NUL in the first line's comment", crashed + defaults,
       crashed + cfge2e_default_with("Volume=75\n", "Volume = 70\n"), "window created: 1024x768", nullptr},
      {"a NUL in a setting on line 3", third + "[Sound]\nVolume = 60\n", third + "[Sound]\nVolume = 55\n",
       "window created: 640x480", "config.ini:3: The line holds a NUL byte; it is not read\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream("config.ini", std::ios::binary) << c.file;
    ProgramRun r = cfge2e_volume_step_run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(c.window), std::string::npos) << r.err;
    EXPECT_EQ(program_text_count(r.err, "NUL byte"), c.said ? 1u : 0u) << r.err;
    if (c.said) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find("is empty"), std::string::npos) << r.err;
    EXPECT_EQ(program_file_text("config.ini"), c.want);
  }
}

// What start-up works out from the settings is no change of the player's:
// the SDL output in place of an OpenGL that cannot start (the dummy video
// driver makes no OpenGL window) and the audio rate the device takes in
// place of one out of range stay out of config.ini, while the volume the run
// turned down is written (a volume out of range is taken as 100 first).
TEST(ConfigRun, WhatStartUpWorksOutIsNotWrittenBack) {
  CfgE2eFolder folder;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 250\nAudioFreq = 7\n"
                                 "[Graphics]\nOutputMethod = OpenGL\n";
  ProgramRun r = cfge2e_volume_step_run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("renderer initialized: sdl\n"), std::string::npos) << r.err;
  EXPECT_EQ(program_file_text("config.ini"), "[Sound]\nEnableAudio = 0\nVolume = 95\nAudioFreq = 7\n"
                                             "[Graphics]\nOutputMethod = OpenGL\n");
}

// A folder with files in it at the settings file's temporary name, which
// the rewrite may not clear: said on screen before play, once, that settings
// changed in this run will not be kept (before, the run's changes were lost
// at exit with a line on standard error alone). The folder stays. The run's
// notes keep what the screen said whole, for a --config file of a
// 200-character name too (before, cut at 191 characters).
TEST(ConfigRun, AFolderAtTheSettingsTemporaryNameIsSaidBeforePlay) {
  const std::string long_name = std::string(196, 's') + ".ini";
  struct Case {
    const char *name;
    std::string settings;             // the settings file
    std::vector<std::string> config;  // the arguments that name it
  } cases[] = {
      {"config.ini", "config.ini", {}},
      {"a --config file of a 200-character name", long_name, {"--config", long_name}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CfgE2eFolder folder;
    std::ofstream(c.settings) << "[Sound]\nVolume = 60\n";
    const std::string tmp = c.settings + ".tmp";
    std::filesystem::create_directory(tmp);
    std::ofstream(tmp + "/notes.txt") << "mine";
    std::filesystem::create_directory("shots");
    std::vector<std::string> args = c.config;
    args.push_back("showcase.sfc");
    ProgramRun r = program_run_headless(args, {"HALVEX_RUN_FRAMES=5", "HALVEX_VOLUME_DEMO=2",
                                               "HALVEX_SCREENSHOT=shots/shot.ppm", "HALVEX_SCREENSHOT_FRAME=1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string said = "on screen: " + tmp + " is a folder: settings changed in this run will not be kept\n";
    EXPECT_EQ(program_text_count(r.err, said), 1u) << r.err;
    EXPECT_LT(r.err.find(said), r.err.find("first frame simulated")) << r.err;
    EXPECT_EQ(r.err.find("settings will not be saved"), std::string::npos) << r.err;
    EXPECT_TRUE(program_osd_panel_shown(program_file_text("shots/shot.ppm"), 180, 100));
    EXPECT_EQ(program_file_text(tmp + "/notes.txt"), "mine");
    EXPECT_EQ(program_file_text(c.settings), "[Sound]\nVolume = 60\n");
  }
}

// A first start while another process holds the folder's lock all the
// while (a stalled disk, a stopped copy): the default file is not written
// at start, the log says what the run does instead, and the exit of a run
// that turned the volume down writes the game's default file with that
// change (before, the log said the settings were not saved, and then they
// were).
TEST(ConfigRun, AFirstStartBesideAHeldFolderSaysWhenItsSettingsAreWritten) {
  CfgE2eFolder folder;
  int held = -1;
  ASSERT_EQ(platform_lock_dir(".", &held), kLockTaken);
  ProgramRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_VOLUME_DEMO=2",
                                                         "HALVEX_CLAIM_WAIT_MS=100"});
  platform_unlock_dir(held);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[config.ini] another process holds the folder of config.ini; it is not written now"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[config.ini] using the game's default settings; they are written to config.ini at exit "
                       "when a setting changes, else by the next start"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("they are not saved"), std::string::npos) << r.err;
  EXPECT_EQ(program_file_text("config.ini"), cfge2e_default_with("Volume=75\n", "Volume = 70\n"));
}

// Copy A stopped inside its config.ini rewrite (its temporary file whole,
// the folder's lock held, as on a stalled disk) while copy B, on another
// ROM beside it, changes another setting and ends: B's rewrite goes ahead
// without the lock through a temporary file of its own and leaves A's be,
// and once A goes on its change lands whole: the later rename wins
// (before, B's publish removed A's config.ini.tmp, and A's change was lost
// with "unable to write config file").
TEST(ConfigRun, AStoppedCopysChangeStillLands) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 50\n[General]\nDisableFrameDelay = 1\n"
                                 "[Graphics]\nWindowScale = 3\n[KeyMap]\nWindowSmaller = Ctrl+Down\n";
  const pid_t a = program_start(
      {"showcase.sfc"},
      program_env_with(program_headless_env(), {"HALVEX_RUN_FRAMES=5", "HALVEX_VOLUME_DEMO=2",
                                                std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                                                "KILL_AT_RENAME=config.ini", "KILL_AT_RENAME_SIGNAL=STOP"}),
      "a.out", "a.err", 60);
  ASSERT_GT(a, 0);
  int status = 0;
  ASSERT_EQ(waitpid(a, &status, WUNTRACED), a);
  ASSERT_TRUE(WIFSTOPPED(status)) << program_file_text("a.err");

  // B makes the window smaller at frame 2, as WindowSmaller does.
  const pid_t b = fork();
  ASSERT_GE(b, 0);
  if (b == 0) {
    DesktopGameDescriptor game = kGameHost;
    game.pre_frame = cfge2e_pick_smaller;
    cfge2e_pick_frame = 0;
    cfge2e_pick_by_wheel = false;
    const DesktopRun run = desktop_run(game, "cpu_selfcheck_hirom", 8, {"HALVEX_CLAIM_WAIT_MS=100"});
    std::ofstream("b.err") << run.err;
    _exit(run.exit_code);
  }
  ASSERT_EQ(waitpid(b, &status, 0), b);
  const std::string b_err = program_file_text("b.err");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << b_err;
  EXPECT_NE(b_err.find("it is written without waiting longer, through a temporary file of its own"),
            std::string::npos)
      << b_err;
  EXPECT_EQ(b_err.find("unable to write config file"), std::string::npos) << b_err;
  EXPECT_NE(program_file_text("config.ini").find("WindowScale = 2\n"), std::string::npos);

  kill(a, SIGCONT);
  ASSERT_EQ(waitpid(a, &status, 0), a);
  const std::string a_err = program_file_text("a.err");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << a_err;
  EXPECT_EQ(a_err.find("unable to write config file"), std::string::npos) << a_err;
  EXPECT_EQ(program_file_text("config.ini"), "[Sound]\nEnableAudio = 0\nVolume = 45\n[General]\nDisableFrameDelay = 1\n"
                                             "[Graphics]\nWindowScale = 3\n[KeyMap]\nWindowSmaller = Ctrl+Down\n");
  for (const auto &entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
