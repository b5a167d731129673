// Rewriting config.ini byte for byte, and the default files.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/config/config_default.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"
#include "host/render/renderer.h"
#include "support/config_fixture.h"

namespace {

std::string quiet_parse_and_write(const char *path) {
  testing::internal::CaptureStderr();
  ConfigReadFiles(path);
  WriteConfigFile(path);
  return testing::internal::GetCapturedStderr();
}

// The settings changed during the run replace their lines (a commented-out
// one becomes active; of two lines the last, which the reader takes) or,
// where the file leaves the key out, join the end of their section or a new
// section; an unchanged setting keeps its lines as written, and one the file
// leaves out (or only names in a comment) is not added, so the file means
// what it meant.
TEST(ConfigWrite, RewriteKeepsTheUsersLinesAndPlacesChangedRows) {
  ConfigFixtureState s;
  std::string long_line = "# " + std::string(3000, 'z');
  write_text_file("config.ini",
                  "# my settings\r\n"
                  "[Graphics]\r\n"
                  "  # VSync = 0\r\n"
                  "# Fullscreen = 0\r\n"
                  "VSyncMode = 3\r\n"
                  "WindowScale = 2\r\n" +
                      long_line +
                      "\n"
                      "[Sound]\n"
                      "Volume = 50\n"
                      "volume=50\n"
                      "# Msu1Enabled = 1\n"
                      "Msu1Dir = x\n"
                      "[GamepadMap]\n"
                      "EnableGamepad3 = true\n"
                      "[Custom]\n"
                      "Key = v");
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  testing::internal::GetCapturedStderr();
  g_config.mode7_scale = 4;
  g_config.fullscreen = 1;
  g_config.run_ahead = 2;
  std::snprintf(g_config.player_name, sizeof g_config.player_name, "Ana");
  WriteConfigFile(nullptr);
  EXPECT_EQ(read_text_file("config.ini"),
            "# my settings\n"
            "[Graphics]\n"
            "  # VSync = 0\n"
            "Fullscreen = 1\n"
            "VSyncMode = 3\n"
            "WindowScale = 2\n" +
                long_line +
                "\n"
                "Mode7Scale = 4\n"
                "[Sound]\n"
                "Volume = 50\n"
                "volume=50\n"
                "[GamepadMap]\n"
                "EnableGamepad3 = true\n"
                "[Custom]\n"
                "Key = v\n"
                "\n"
                "[Netplay]\n"
                "PlayerName = Ana\n"
                "\n"
                "[General]\n"
                "RunAhead = 2\n");
  EXPECT_NE(access("config.ini.tmp", F_OK), 0);
  // A second rewrite changes nothing.
  std::string first = read_text_file("config.ini");
  quiet_parse_and_write(nullptr);
  EXPECT_EQ(read_text_file("config.ini"), first);
}

// What start-up works out from the settings (the renderer and output it
// resolved, the audio rate it accepted) is not a change: a run that only
// turned the volume down leaves the game's default file as it was, byte
// for byte, but for that line, with no Renderer pinning the output and no
// HD mode 7 rows; an empty Renderer and a WindowScale of 0 stay as the user
// wrote them.
TEST(ConfigWrite, ValuesStartUpWorkedOutAreNotWrittenBack) {
  ConfigFixtureState s;
  write_text_file("config.ini", kGameHost.default_config_ini);
  write_text_file("mine.ini",
                  "[Graphics]\nRenderer =\nWindowScale = 0\nOutputMethod = OpenGL\n[Sound]\nAudioFreq = 8000\n");
  struct Case {
    const char *file;
    std::string want;
  } cases[] = {
      {"config.ini",
       "[Graphics]\nOutputMethod=SDL-Software\nPixelFilter=None\nLinearFiltering=0\nShader=\nNewRenderer=0\n"
       "WindowSize=1024x768\nWindowScale=3\nFullscreen=0\nWidescreen=0\nIgnoreAspectRatio=0\n"
       "DisplayAspect=4:3\n[Sound]\nEnableAudio=1\nVolume = 45\nAudioFreq=32040\nAudioChannels=2\n"
       "AudioSamples=512\n[General]\nDisableFrameDelay=0\nRunAhead=0\nAutosave=0\n[GamepadMap]\n"
       "EnableGamepad1=true\nEnableGamepad2=true\n"},
      {"mine.ini",
       "[Graphics]\nRenderer =\nWindowScale = 0\nOutputMethod = OpenGL\n[Sound]\nAudioFreq = 8000\nVolume = 70\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    testing::internal::CaptureStderr();
    ConfigReadFiles(c.file);
    // As start-up does: the renderer resolved (a window that cannot take
    // OpenGL falls back to SDL), the audio rate made one the device takes.
    RendererApply(RendererChoice());
    if (g_config.output_method == kOutputMethod_OpenGL) g_config.output_method = kOutputMethod_SDL;
    g_config.audio_freq = 44100;
    ConfigNoteSettled();
    testing::internal::GetCapturedStderr();
    g_config.volume -= 30;
    WriteConfigFile(c.file);
    EXPECT_EQ(read_text_file(c.file), c.want);
  }
}

// A setting the file names more than once (twice in a section, in a second
// section of that name, after a commented-out line, or under its name in
// [Video] or [Emulation]) is rewritten on the line the reader takes it from,
// and every other line stays as it was: the next start reads what the run
// set, and a second rewrite changes nothing. Each line of a key list counts.
TEST(ConfigWrite, ASettingNamedTwiceIsRewrittenWhereTheReaderTakesIt) {
  struct Case {
    const char *name;
    std::string file;
    void (*change)(void);
    std::string want;
    int (*read_back)(void);
    int expected;
  } cases[] = {
      {"two lines in one section", "[Sound]\nVolume = 50\n# louder\nVolume = 55\n",
       [] { g_config.volume = 30; }, "[Sound]\nVolume = 50\n# louder\nVolume = 30\n",
       [] { return (int)g_config.volume; }, 30},
      {"a second [Sound] section", "[Sound]\nVolume = 50\n[General]\nAutosave = 0\n[sound]\nvolume=55\n",
       [] { g_config.volume = 30; }, "[Sound]\nVolume = 50\n[General]\nAutosave = 0\n[sound]\nVolume = 30\n",
       [] { return (int)g_config.volume; }, 30},
      {"a commented-out line before the active one", "[Sound]\n# Volume = 50\nVolume = 55\n",
       [] { g_config.volume = 30; }, "[Sound]\n# Volume = 50\nVolume = 30\n", [] { return (int)g_config.volume; },
       30},
      {"two commented-out lines: the first turns active", "[Sound]\n# Volume = 50\n# Volume = 55\n",
       [] { g_config.volume = 30; }, "[Sound]\nVolume = 30\n# Volume = 55\n", [] { return (int)g_config.volume; },
       30},
      {"Vsync under [Video] after [Graphics]", "[Graphics]\nVSync = 1\n[Video]\nVsync = 1\n",
       [] { g_config.vsync = 0; }, "[Graphics]\nVSync = 1\n[Video]\nVsync = 0\n", [] { return (int)g_config.vsync; },
       0},
      {"LinearFilter under [Emulation] after [Graphics]", "[Graphics]\nLinearFiltering = 0\n[Emulation]\nLinearFilter = 0\n",
       [] { g_config.linear_filtering = 1; }, "[Graphics]\nLinearFiltering = 0\n[Emulation]\nLinearFilter = 1\n",
       [] { return (int)g_config.linear_filtering; }, 1},
      {"VSync under [Graphics] after [Video]", "[Video]\nVsync = 0\n[Graphics]\nVSync = 0\n",
       [] { g_config.vsync = 1; }, "[Video]\nVsync = 0\n[Graphics]\nVSync = 1\n", [] { return (int)g_config.vsync; },
       1},
      {"Renderer only under [Video]", "[Video]\nRenderer = opengl\n[Graphics]\nFrameBlend = 0\n",
       [] { g_config.renderer[0] = 0; }, "[Video]\nRenderer = \n[Graphics]\nFrameBlend = 0\n",
       [] { return (int)g_config.renderer[0]; }, 0},
      {"a key list named twice", "[KeyMap]\nVolumeUp = Shift+=\nVolumeUp = Shift+=\n", [] {},
       "[KeyMap]\nVolumeUp = Keypad +\nVolumeUp = Keypad +\n", [] { return ConfigKeyMapMigrated() ? 1 : 0; }, 0},
      // A header the reader refuses opens no section: its lines set nothing,
      // so the change goes where the reader takes the setting.
      {"a second [Sound] header the reader refuses", "[Sound]\nVolume = 50\n[Sound] ; daytime\nVolume = 80\n",
       [] { g_config.volume = 55; }, "[Sound]\nVolume = 55\n[Sound] ; daytime\nVolume = 80\n",
       [] { return (int)g_config.volume; }, 55},
      {"a header typo", "[Sound]\nVolume = 50\n[Sound\nVolume = 80\n", [] { g_config.volume = 55; },
       "[Sound]\nVolume = 55\n[Sound\nVolume = 80\n", [] { return (int)g_config.volume; }, 55},
      {"only under a header typo", "[Sound\nVolume = 80\n# Volume = 20\n", [] { g_config.volume = 55; },
       "[Sound\nVolume = 80\n# Volume = 20\n\n[Sound]\nVolume = 55\n", [] { return (int)g_config.volume; }, 55},
      {"Vsync under a refused [Emulation] header", "[Graphics]\nVSync = 1\n[Emulation] old\nVsync = 1\n",
       [] { g_config.vsync = 0; }, "[Graphics]\nVSync = 0\n[Emulation] old\nVsync = 1\n",
       [] { return (int)g_config.vsync; }, 0},
      {"a line before the first header", "Volume = 80\n[Sound]\nEnableAudio = 1\n", [] { g_config.volume = 55; },
       "Volume = 80\n[Sound]\nEnableAudio = 1\nVolume = 55\n", [] { return (int)g_config.volume; }, 55},
      // A NUL byte is a character of its line: the lines after it are read.
      // Before a header it is passed over as a blank is, and the header
      // opens its section; inside one it makes a header the reader refuses.
      // Either line keeps its bytes.
      {"a NUL byte before a second header", std::string("[Sound]\nVolume = 50\n\0[Sound]\nVolume = 80", 40),
       [] { g_config.volume = 55; }, std::string("[Sound]\nVolume = 50\n\0[Sound]\nVolume = 55\n", 41),
       [] { return (int)g_config.volume; }, 55},
      {"a NUL byte inside a second header", std::string("[Sound]\nVolume = 50\n[So\0und]\nVolume = 80\n", 41),
       [] { g_config.volume = 55; }, std::string("[Sound]\nVolume = 55\n[So\0und]\nVolume = 80\n", 41),
       [] { return (int)g_config.volume; }, 55},
      // Such a header ends the section before it, as any header does: a
      // setting the file leaves out goes before it, where the reader reads it.
      {"a NUL byte inside a header after the setting's section", std::string("[Sound]\nEnableAudio = 1\n[S\0]\n", 29),
       [] { g_config.volume = 55; }, std::string("[Sound]\nEnableAudio = 1\nVolume = 55\n[S\0]\n", 41),
       [] { return (int)g_config.volume; }, 55},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConfigFixtureState s;
    write_text_file("config.ini", c.file);
    testing::internal::CaptureStderr();
    ConfigReadFiles(nullptr);
    c.change();
    WriteConfigFile(nullptr);
    EXPECT_EQ(read_text_file("config.ini"), c.want);
    KeyMapResetAll();
    ConfigReadFiles(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.read_back(), c.expected);
    quiet_parse_and_write(nullptr);
    EXPECT_EQ(read_text_file("config.ini"), c.want);
  }
}

// A rewrite starts from config.ini as it is then: a setting the run did not
// change (or changed and changed back) keeps what the file holds, which
// another copy of the program in the folder may have written meanwhile;
// only the run's own changes are written over it.
TEST(ConfigWrite, ASettingTheRunDidNotChangeKeepsWhatTheFileHoldsThen) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[Graphics]\nWindowScale = 3\nFullscreen = 0\n[Sound]\nVolume = 75\n");
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  testing::internal::GetCapturedStderr();
  g_config.window_scale = 2;
  g_config.volume = 50;
  g_config.volume = 75;
  // Another copy's rewrite.
  write_text_file("config.ini", "[Graphics]\nWindowScale = 3\nFullscreen = 1\n[Sound]\nVolume = 40\n");
  ASSERT_TRUE(WriteConfigFile(nullptr));
  EXPECT_EQ(read_text_file("config.ini"), "[Graphics]\nWindowScale = 2\nFullscreen = 1\n[Sound]\nVolume = 40\n");
}

// An editor's "UTF-8 with BOM": the three bytes stay in front of the first
// line and the section after them is the file's own, so nothing is added.
TEST(ConfigWrite, AByteOrderMarkStaysAndItsSectionIsNotAddedAgain) {
  for (const char *eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
    ConfigFixtureState s;
    write_text_file("config.ini", std::string("\xEF\xBB\xBF[Sound]") + eol + "Volume = 60" + eol);
    testing::internal::CaptureStderr();
    ConfigReadFiles(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.volume, 60);
    g_config.volume = 55;
    WriteConfigFile(nullptr);
    EXPECT_EQ(read_text_file("config.ini"), "\xEF\xBB\xBF[Sound]\nVolume = 55\n");
  }
}

// A config.ini the player made read-only is not replaced (the rename would
// do it all the same), and the reason is there to tell; so is a file that
// cannot be read and a folder where nothing can be written.
TEST(ConfigWrite, AReadOnlyFileIsLeftAsItIsAndEachProblemIsNamed) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[Sound]\nVolume = 40\n");
  EXPECT_EQ(ConfigSaveProblem(nullptr), nullptr);
  ASSERT_EQ(chmod("config.ini", 0444), 0);
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  g_config.volume = 10;
  EXPECT_FALSE(WriteConfigFile(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: config file config.ini is read-only; the settings of this run are not saved\n");
  EXPECT_EQ(read_text_file("config.ini"), "[Sound]\nVolume = 40\n");
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_STREQ(ConfigSaveProblem(nullptr), "is read-only");
  ASSERT_EQ(mkdir("folder.ini", 0755), 0);
  EXPECT_STREQ(ConfigSaveProblem("folder.ini"), "cannot be read");
  write_text_file("file", "not a folder");
  EXPECT_STREQ(ConfigSaveProblem("file/config.ini"), "cannot be written");
  EXPECT_EQ(ConfigSaveProblem("missing.ini"), nullptr);
  EXPECT_EQ(ConfigSaveRemedy("missing.ini"), "");
  // A link to a file of another name is not written through: the words say
  // so, and what puts it right.
  ASSERT_EQ(mkdir("dotfiles", 0755), 0);
  write_text_file("dotfiles/brinmoor.ini", "[Sound]\nVolume = 40\n");
  ASSERT_EQ(symlink("dotfiles/brinmoor.ini", "linked.ini"), 0);
  EXPECT_STREQ(ConfigSaveProblem("linked.ini"), "cannot be written (a link to a file of another name)");
  EXPECT_EQ(ConfigSaveRemedy("linked.ini"),
            "make the link's end carry the name linked.ini, or replace the link by the file");
}

TEST(ConfigWrite, MissingFileGetsOnlyTheRowsAndOptionalRowsFollowTheirSwitches) {
  ConfigFixtureState s;
  ConfigSetPadSeats(3);
  ConfigEnableRewindKeys();
  testing::internal::CaptureStderr();
  ParseConfigFile("none.ini");
  testing::internal::GetCapturedStderr();
  g_config.display_aspect = 2;
  g_config.output_method = kOutputMethod_OpenGL;
  g_config.vsync = 2;
  g_config.enable_gamepad[2] = 1;
  g_config.player_source[2] = 2;
  g_config.enable_gamepad[3] = 1;
  g_config.player_source[3] = 2;
  g_config.rewind_depth = 30;
  WriteConfigFile("fresh.ini");
  std::string text = read_text_file("fresh.ini");
  EXPECT_EQ(text.substr(0, 12), "\n[Graphics]\n");
  for (const char *row : {"DisplayAspect = 1:1\n", "OutputMethod = OpenGL\n", "VSync = adaptive\n",
                          "EnableGamepad3 = true\n", "SourceP3 = 2\n", "[Rewind]\nDepth = 30\n"})
    EXPECT_NE(text.find(row), std::string::npos) << row;
  // Settings left as read are not added; seat 4 is past the seats in use.
  for (const char *row : {"EnableGamepad4", "SourceP4", "[KeyMap]", "WindowScale", "Enabled"})
    EXPECT_EQ(text.find(row), std::string::npos) << row;
}

TEST(ConfigWrite, MigratedVolumeKeysAreRewritten) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n[GamepadMap]\nGamepadDeadzone = 10000\n");
  quiet_parse_and_write(nullptr);
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_TRUE(ConfigDeadzoneMigrated());
  std::string text = read_text_file("config.ini");
  const std::string head =
      "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n[GamepadMap]\nGamepadDeadzone = 3277\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
}

// The migration's rewrite moves the former default entry alone: the
// player's own keys, on its line and on other lines of the command, stay,
// and the next start binds them all without a duplicate.
TEST(ConfigWrite, TheVolumeKeyMigrationKeepsThePlayersOwnKeys) {
  ConfigFixtureState s;
  write_text_file("config.ini",
                  "[KeyMap]\nVolumeUp = Shift+=\nVolumeUp = Ctrl+u\nVolumeDown = Shift+-, Ctrl+d\n"
                  "[KeyMap] ; old\nVolumeUp = Shift+=\n");
  quiet_parse_and_write(nullptr);
  EXPECT_EQ(read_text_file("config.ini"),
            "[KeyMap]\nVolumeUp = Keypad +\nVolumeUp = Ctrl+u\nVolumeDown = Keypad -, Ctrl+d\n"
            "[KeyMap] ; old\nVolumeUp = Shift+=\n");
  KeyMapResetAll();
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "config.ini:5: Invalid .ini section [KeyMap] ; old\n");
  EXPECT_FALSE(ConfigKeyMapMigrated());
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_PLUS, 0), kCmd_VolumeUp);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_u, KMOD_LCTRL), kCmd_VolumeUp);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_KP_MINUS, 0), kCmd_VolumeDown);
  EXPECT_EQ(FindCmdForSdlKey(SDLK_d, KMOD_LCTRL), kCmd_VolumeDown);
}

TEST(ConfigWrite, LocalAndIncludedValuesStayOutOfConfigIni) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[Sound]\nVolume = 50\n!include extra.ini\n[Graphics]\nWindowScale = 4\n");
  write_text_file("extra.ini", "[Graphics]\nFullscreen = 1\n");
  write_text_file("config.local.ini", "[Sound]\nVolume = 20\n[Graphics]\nRenderer = opengl\n");
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.volume, 20);
  EXPECT_EQ(g_config.fullscreen, 1);
  g_config.window_scale = 6;  // changed during the run: written
  WriteConfigFile(nullptr);
  std::string text = read_text_file("config.ini");
  EXPECT_NE(text.find("Volume = 50\n"), std::string::npos);
  EXPECT_NE(text.find("WindowScale = 6\n"), std::string::npos);
  EXPECT_EQ(text.find("Fullscreen"), std::string::npos);
  EXPECT_EQ(text.find("Renderer"), std::string::npos);
}

// A setting whose value in force a file read after config.ini gives
// (config.local.ini, an include after config.ini's own line) comes back
// from that file at the next start: the run's change is told once, naming
// the file, and config.ini's line stays as it was. A file read before
// config.ini's line decides nothing, and the change is kept.
TEST(ConfigWrite, AChangeAFileReadLaterUndoesIsToldAndNotWritten) {
  struct Case {
    const char *name, *config, *other_name, *other;
    const char *told;  // the file named, null: kept
    const char *want;
  } cases[] = {
      {"config.local.ini", "[Sound]\nVolume = 50\n", "config.local.ini", "[Sound]\nVolume = 30\n",
       "config.local.ini", "[Sound]\nVolume = 50\n"},
      {"config.local.ini alone", "[Graphics]\nWindowScale = 2\n", "config.local.ini", "[Sound]\nVolume = 30\n",
       "config.local.ini", "[Graphics]\nWindowScale = 2\n"},
      {"an include after the line", "[Sound]\nVolume = 50\n!include inc/extra.ini\n", "inc/extra.ini",
       "[Sound]\nVolume = 30\n", "inc/extra.ini", "[Sound]\nVolume = 50\n!include inc/extra.ini\n"},
      {"an include before the line", "!include extra.ini\n[Sound]\nVolume = 50\n", "extra.ini",
       "[Sound]\nVolume = 30\n", nullptr, "!include extra.ini\n[Sound]\nVolume = 25\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConfigFixtureState s;
    write_text_file("config.ini", c.config);
    write_text_file(c.other_name, c.other);
    testing::internal::CaptureStderr();
    ConfigReadFiles(nullptr);
    testing::internal::GetCapturedStderr();
    ConfigUnkeptChange change;
    EXPECT_FALSE(ConfigNextUnkeptChange(&change));
    g_config.volume = 25;
    if (c.told) {
      ASSERT_TRUE(ConfigNextUnkeptChange(&change));
      EXPECT_STREQ(change.key, "Volume");
      EXPECT_STREQ(change.file, c.told);
      EXPECT_EQ(change.line, 2);
    }
    // Once a run.
    g_config.volume = 20;
    EXPECT_FALSE(ConfigNextUnkeptChange(&change));
    g_config.volume = 25;
    WriteConfigFile(nullptr);
    EXPECT_EQ(read_text_file("config.ini"), c.want);
  }
}

TEST(ConfigWrite, ALinkedConfigIsRewrittenWhereItPoints) {
  ConfigFixtureState s;
  write_text_file("dotfiles/config.ini", "[Sound]\nVolume = 40\n");
  ASSERT_EQ(symlink("dotfiles/config.ini", "config.ini"), 0);
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  testing::internal::GetCapturedStderr();
  g_config.enable_audio = 0;
  WriteConfigFile(nullptr);
  struct stat st;
  ASSERT_EQ(lstat("config.ini", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_text_file("dotfiles/config.ini").substr(0, 20), "[Sound]\nVolume = 40\n");
  EXPECT_NE(read_text_file("dotfiles/config.ini").find("EnableAudio = 0\n"), std::string::npos);
}

std::string written(int setting, const Config &c) {
  CfgValue value;
  config_write_value(ConfigSettingRuleOf(setting), c, &value);
  return value.text;
}

// A line of a setting's own key with the value its row writes sets that
// setting, and nothing else, to that value: a row that named another
// setting's field, a key the reader files elsewhere, or a value the reader
// does not take back would each lose the setting at the next start.
TEST(ConfigWrite, EverySettingReadsBackWhatItsRowWritesAndNothingElse) {
  ConfigFixtureState s;
  testing::internal::CaptureStderr();
  ParseConfigFile("none.ini");
  testing::internal::GetCapturedStderr();
  const Config base = g_config;
  Config changed = base;
  changed.mode7_enabled = 0;
  changed.mode7_scale = 16;
  changed.mode7_supersample = 3;
  changed.window_scale = 5;
  changed.window_width = 800;
  changed.window_height = 600;
  changed.fullscreen = 2;
  changed.display_aspect = kDisplayAspect1x1;
  changed.output_method = kOutputMethod_OpenGL;
  changed.linear_filtering = 1;
  changed.pixel_filter = 3;
  changed.shader = const_cast<char *>("shaders/crt.preset");
  changed.widescreen = 1;
  changed.enable_audio = 0;
  changed.audio_freq = 44100;
  changed.skip_launcher = 1;
  changed.gamepad_deadzone = 5000;
  std::strcpy(changed.player_name, "Ana");
  changed.frame_blend = 1;
  changed.vsync = 2;
  std::strcpy(changed.renderer, "opengl");
  changed.run_ahead = 2;
  changed.volume = 40;
  changed.rewind_enabled = 0;
  changed.rewind_depth = 30;
  changed.rewind_interval = 3;
  for (int seat = 0; seat < kConfigMaxPadSeats; seat++) {
    changed.enable_gamepad[seat] = !base.enable_gamepad[seat];
    changed.player_source[seat] = base.player_source[seat] == 1 ? 2 : 1;
  }
  for (int setting = 0; setting < kSettingCount; setting++) {
    const ConfigSettingRule &rule = ConfigSettingRuleOf(setting);
    SCOPED_TRACE(rule.key);
    const std::string value = written(setting, changed);
    ASSERT_NE(value, written(setting, base)) << "the case changes nothing";
    EXPECT_EQ(ConfigSettingOfKey(rule.section, rule.key), setting);
    g_config = base;
    std::string line_value = value;
    ASSERT_TRUE(HandleIniConfig(rule.section, rule.key, line_value.data()));
    for (int other = 0; other < kSettingCount; other++)
      EXPECT_EQ(written(other, g_config), written(other, other == setting ? changed : base))
          << ConfigSettingRuleOf(other).key;
  }
}

TEST(ConfigWrite, AnUnwritablePathLeavesNothingAndWarns) {
  ConfigFixtureState s;
  testing::internal::CaptureStderr();
  WriteConfigFile("no/such/dir/config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file no/such/dir/config.ini\n");
}

TEST(ConfigWrite, DefaultFiles) {
  {
    ConfigFixtureState s;
    ConfigSetGame(&kGameHost);
    testing::internal::CaptureStdout();
    EnsureConfigIniNextToExe("/x/brinmoor");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[config.ini] Generated config.ini in the anchored directory\n");
    EXPECT_EQ(read_text_file("config.ini"), kGameHost.default_config_ini);
    // An existing file is left alone.
    write_text_file("config.ini", "mine");
    EnsureConfigIniNextToExe("/x/brinmoor");
    EXPECT_EQ(read_text_file("config.ini"), "mine");
  }
  {
    ConfigFixtureState s;
    testing::internal::CaptureStdout();
    EnsureConfigIniNextToExe(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text_file("config.ini"), kDefaultConfigIniContent);
    // The generic text reads back without a complaint.
    testing::internal::CaptureStderr();
    ParseConfigFile(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.window_scale, 3);
    EXPECT_EQ(g_config.audio_freq, 32000u);
  }
  {
    ConfigFixtureState s;
    DesktopGameDescriptor menu_game = {};
    menu_game.state_menu_keys = 1;
    ConfigSetGame(&menu_game);
    testing::internal::CaptureStdout();
    EnsureConfigIniNextToExe(nullptr);
    testing::internal::GetCapturedStdout();
    std::string text = read_text_file("config.ini");
    std::string generic = kDefaultConfigIniContent;
    size_t at = generic.find("SaveStateMenu = F11\n");
    size_t end = generic.find("Save = Shift+F1");
    EXPECT_EQ(text, generic.substr(0, at) + "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n" +
                        generic.substr(end));
  }
}

TEST(ConfigWrite, DefaultFileGoesBesideTheProgramWhenTheWorkingDirectoryIsGone) {
  ConfigFixtureState s;
  mkdir("exe", 0755);
  mkdir("gone", 0755);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir((s.dir.path + "/gone").c_str()), 0);
  testing::internal::CaptureStdout();
  EnsureConfigIniNextToExe((s.dir.path + "/exe/brinmoor").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[config.ini] Generated " + s.dir.path + "/exe/config.ini\n");
  char cwd[4096];
  EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), s.dir.path + "/exe");
  EXPECT_EQ(read_text_file("config.ini"), kDefaultConfigIniContent);
}

// The working directory takes no new file and a config.ini is there beside
// the program already: it is left as it is, the run does not move there, and
// the log says so (before, it said the default file could not be written to
// that file's path).
TEST(ConfigWrite, AConfigIniBesideTheProgramIsLeftAsItIsWhenTheWorkingDirectoryIsGone) {
  ConfigFixtureState s;
  write_text_file("exe/config.ini", "[Sound]\nVolume = 40\n");
  mkdir("gone", 0755);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir((s.dir.path + "/gone").c_str()), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EnsureConfigIniNextToExe((s.dir.path + "/exe/brinmoor").c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err, "[config.ini] no default config.ini is written: the working directory takes no new file, and " +
                     s.dir.path + "/exe/config.ini, beside the program, is left as it is and not used\n");
  char cwd[4096];
  EXPECT_EQ(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(read_text_file(s.dir.path + "/exe/config.ini"), "[Sound]\nVolume = 40\n");
}

}  // namespace

namespace {

void rewrite_forever(void) {
  for (;;) WriteConfigFile("config.ini");
}

// A process killed at any moment of a config.ini rewrite leaves the whole
// file, old or new, for the next start.
TEST(ConfigWrite, AKilledRewriteLeavesAWholeFile) {
  ConfigFixtureState s;
  std::string text = "[Graphics]\nWindowScale = 2\n";
  for (int i = 0; i < 2000; i++) text += "# padding line " + std::to_string(i) + " keeps the write long\n";
  write_text_file("config.ini", text);
  testing::internal::CaptureStderr();
  ConfigReadFiles("config.ini");
  testing::internal::GetCapturedStderr();
  const std::string want = config_rewrite_text(text.data(), text.size());
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rewrite_forever();
      _exit(0);
    }
    usleep((useconds_t)(2000 + 1500 * round));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::string now = read_text_file("config.ini");
    EXPECT_TRUE(now == text || now == want) << "a torn config.ini of " << now.size() << " bytes";
  }
}

}  // namespace
