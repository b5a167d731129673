// Reading config.ini into the Config record: values, messages, includes,
// config.local.ini, the search for an existing file and HostGetenv.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/config/config.h"
#include "base/text/wide_text.h"
#include "host/config/config_lines.h"
#include "support/config_fixture.h"

namespace {

std::string parse_capturing(const char *path) {
  testing::internal::CaptureStderr();
  ParseConfigFile(path);
  return testing::internal::GetCapturedStderr();
}

TEST(ConfigRead, AFullFileFillsTheRecord) {
  ConfigFixtureState s;
  write_text_file("config.ini",
                  "[Graphics]\n"
                  "WindowSize = 640x480\nNewRenderer = yes\nIgnoreAspectRatio = 1\nDisplayAspect = SquarePixels\n"
                  "Fullscreen = 2\nWindowScale = 4\nLinearFiltering = on\nPixelFilter = Scale3x\nMode7Enabled = 0\n"
                  "Mode7Scale = 064\nMode7Supersample = 3\nOutputMethod = OpenGL\nNoSpriteLimits = true\n"
                  "Widescreen = 1\nShader = shaders/crt.glslp\nVSync = adaptive\nRenderer = opengles2\n"
                  "FrameBlend = 1\n"
                  "[Sound]\nEnableAudio = 0\nVolume = 75\nAudioFreq = 96000\nAudioChannels = 1\nAudioSamples = 1024\n"
                  "[General]\nAutosave = 2\nDisplayPerfInTitle = 1\nDisableFrameDelay = 1\nSkipLauncher = 1\n"
                  "EnableReferenceOracle = 0\nRunAhead = 3\n"
                  "[GamepadMap]\nEnableGamepad2 = false\nEnableGamepad5 = true\nGamepadDeadzone = 5000\n"
                  "[Netplay]\nPlayerName = Quill\n"
                  "[Controller]\nRewindGesture = Select+R3\nLauncherGesture = Select+L3\nSourceP2 = 1\n"
                  "[Rewind]\nEnabled = 0\nDepth = 30\nInterval = 3\n"
                  "[Diagnostics]\nExposeCoverageMod = 1\nCoverageCapture = off\n");
  EXPECT_EQ(parse_capturing(nullptr), "");
  const Config &c = g_config;
  EXPECT_EQ(c.window_width, 640);
  EXPECT_EQ(c.window_height, 480);
  EXPECT_EQ(c.new_renderer, 1);
  EXPECT_EQ(c.ignore_aspect_ratio, 1);
  EXPECT_EQ(c.display_aspect, kDisplayAspect8x7);
  EXPECT_EQ(c.fullscreen, 2);
  EXPECT_EQ(c.window_scale, 4);
  EXPECT_EQ(c.linear_filtering, 1);
  EXPECT_EQ(c.pixel_filter, 3);
  EXPECT_EQ(c.mode7_enabled, 0);
  EXPECT_EQ(c.mode7_scale, 64u);
  EXPECT_EQ(c.mode7_supersample, 3u);
  EXPECT_EQ(c.output_method, kOutputMethod_OpenGL);
  EXPECT_EQ(c.no_sprite_limits, 1);
  EXPECT_EQ(c.widescreen, 1);
  EXPECT_STREQ(c.shader, "shaders/crt.glslp");
  EXPECT_EQ(c.vsync, 2);
  EXPECT_STREQ(c.renderer, "opengles2");
  EXPECT_EQ(c.frame_blend, 1);
  EXPECT_EQ(c.enable_audio, 0);
  EXPECT_EQ(c.volume, 75);
  EXPECT_EQ(c.audio_freq, 96000u);  // kept whole; start-up decides it is out of range
  EXPECT_EQ(c.audio_channels, 1);
  EXPECT_EQ(c.audio_samples, 1024);
  EXPECT_EQ(c.autosave, 1);
  EXPECT_EQ(c.display_perf_in_title, 1);
  EXPECT_EQ(c.disable_frame_delay, 1);
  EXPECT_EQ(c.skip_launcher, 1);
  EXPECT_EQ(c.enable_oracle, 0);
  EXPECT_EQ(c.run_ahead, 3);
  EXPECT_EQ(c.enable_gamepad[0], 1);
  EXPECT_EQ(c.enable_gamepad[1], 0);
  EXPECT_EQ(c.enable_gamepad[4], 1);
  EXPECT_EQ(c.gamepad_deadzone, 5000);
  EXPECT_STREQ(c.player_name, "Quill");
  EXPECT_STREQ(c.rewind_gesture, "Select+R3");
  EXPECT_STREQ(c.launcher_gesture, "Select+L3");
  EXPECT_EQ(c.player_source[0], 1);
  EXPECT_EQ(c.player_source[1], 1);
  EXPECT_TRUE(ConfigHasPlayerSource(1));
  EXPECT_FALSE(ConfigHasPlayerSource(0));
  EXPECT_FALSE(ConfigHasPlayerSource(9));
  EXPECT_EQ(c.rewind_enabled, 0);
  EXPECT_EQ(c.rewind_depth, 30);
  EXPECT_EQ(c.rewind_interval, 3);
  EXPECT_EQ(c.expose_coverage_mod, 1);
  EXPECT_EQ(c.coverage_capture, 0);
  EXPECT_FALSE(ConfigDeadzoneMigrated());
}

TEST(ConfigRead, DefaultsOfAMissingFile) {
  ConfigFixtureState s;
  EXPECT_EQ(parse_capturing(nullptr), "Warning: Unable to read config file config.ini\n");
  const Config &c = g_config;
  EXPECT_EQ(c.enable_audio, 1);
  EXPECT_EQ(c.mode7_enabled, 1);
  EXPECT_EQ(c.mode7_scale, 8u);
  EXPECT_EQ(c.mode7_supersample, 1u);
  EXPECT_EQ(c.audio_freq, 32040u);
  EXPECT_EQ(c.audio_channels, 2);
  EXPECT_EQ(c.audio_samples, 512);
  EXPECT_EQ(c.coverage_capture, -1);
  EXPECT_EQ(c.vsync, 1);
  EXPECT_EQ(c.rewind_enabled, 1);
  EXPECT_EQ(c.rewind_depth, 60);
  EXPECT_EQ(c.rewind_interval, 6);
  EXPECT_EQ(c.volume, 100);
  EXPECT_EQ(c.enable_oracle, 1);
  EXPECT_EQ(c.gamepad_deadzone, 3277);
  const uint8_t pads[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  const int32_t sources[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(c.enable_gamepad[i], pads[i]);
    EXPECT_EQ(c.player_source[i], sources[i]);
  }
}

TEST(ConfigRead, MessagesNameTheFileAndLine) {
  ConfigFixtureState s;
  write_text_file("c.ini",
                  "stray = 1\n"
                  "[graphics] # lower case and a comment\n"
                  "no equals here\n"
                  "Bogus = 1\n"
                  "PixelFilter = Bilinear\n"
                  "[Bogus]\n"
                  "Anything = at all\n"
                  "[Features]\n"
                  "Whatever = 1\n"
                  "[Video]\n"
                  "UnknownVideoKey = 1\n"
                  "[Controller.xinput]\n"
                  "Deadzone = 9\n"
                  "!includes x\n"
                  "[Sound]\n"
                  "Volume = 150\n");
  EXPECT_EQ(parse_capturing("c.ini"),
            "c.ini:1: Expecting [section]\n"
            "c.ini:3: Expecting 'key=value'\n"
            "c.ini:4: Can't parse 'Bogus'\n"
            "Unknown PixelFilter: Bilinear (expected None or Scale3x)\n"
            "c.ini:5: Can't parse 'PixelFilter'\n"
            "c.ini:6: Invalid .ini section [Bogus]\n"
            "c.ini:9: Can't parse 'Whatever'\n"
            "c.ini:14: Expecting 'key=value'\n");
  EXPECT_EQ(g_config.volume, 100);
}

// A NUL byte (what a crash of an editor leaves) is a character of its line,
// never the end of the file: around a line's text it is passed over as a
// blank is, between its characters it makes the line one the reader
// reports and ignores (a header so made opens no section), and every line
// after it is read.
TEST(ConfigRead, ANulByteIsACharacterOfItsLine) {
  ConfigFixtureState s;
  write_text_file("c.ini", std::string("# my settings \0\n"
                                       "[Sound]\n"
                                       "Volume = 40\0\n"
                                       "Vol\0ume = 30\n"
                                       "[Gra\0phics]\n"
                                       "WindowScale = 2\n"
                                       "\0[Graphics]\n"
                                       "\0\0\0\n"
                                       "Fullscreen = 1\n",
                                       109));
  EXPECT_EQ(parse_capturing("c.ini"),
            "c.ini:4: The line holds a NUL byte; it is not read\n"
            "c.ini:5: Invalid .ini section: the header holds a NUL byte\n");
  EXPECT_EQ(g_config.volume, 40);
  EXPECT_EQ(g_config.window_scale, 0);
  EXPECT_EQ(g_config.fullscreen, 1);
}

// The blanks around a config.ini line's text are spaces and tabs (with a
// CRLF line end's carriage return): a vertical tab or a form feed there is
// a character of the line, which a header or a key then does not match,
// and a value does not parse (keybinds.ini passes over them as white space).
TEST(ConfigRead, AVerticalTabOrAFormFeedAroundALineIsNoBlank) {
  ConfigFixtureState s;
  write_text_file("c.ini", "[Graphics]\n"
                           "LinearFiltering = 1 \t\r\n"
                           "NoSpriteLimits = 1\v\n"
                           "\fWidescreen = 1\n"
                           "\f[Sound]\n"
                           "Volume = 40\n");
  EXPECT_EQ(parse_capturing("c.ini"), "c.ini:3: Can't parse 'NoSpriteLimits'\n"
                                      "c.ini:4: Can't parse '\fWidescreen'\n"
                                      "c.ini:5: Expecting 'key=value'\n"
                                      "c.ini:6: Can't parse 'Volume'\n");
  EXPECT_EQ(g_config.linear_filtering, 1);
  EXPECT_EQ(g_config.no_sprite_limits, 0);
  EXPECT_EQ(g_config.widescreen, 0);
  EXPECT_EQ(g_config.volume, 100);
}

// One line under one section: whether it is accepted and what it leaves.
TEST(ConfigRead, ValueRules) {
  struct Case {
    const char *section;
    const char *line;
    bool accepted;
    std::function<bool()> check;
  } cases[] = {
      {"General", "Autosave = true", true, [] { return g_config.autosave == 0; }},
      {"General", "Autosave = 2", true, [] { return g_config.autosave == 1; }},
      {"Sound", "Volume = 150", true, [] { return g_config.volume == 100; }},
      {"Sound", "Volume = -5", true, [] { return g_config.volume == 0; }},
      {"Sound", "Volume = 7x", true, [] { return g_config.volume == 7; }},
      {"Sound", "EnableAudio = maybe", false, [] { return g_config.enable_audio == 1; }},
      {"Graphics", "WindowSize = 1024", false, [] { return g_config.window_width == 0; }},
      {"Graphics", "WindowSize = Auto", true, [] { return g_config.window_width == 0 && g_config.window_height == 0; }},
      {"Graphics", "Mode7Scale = 65", false, [] { return g_config.mode7_scale == 8; }},
      {"Graphics", "Mode7Scale = 0", false, [] { return g_config.mode7_scale == 8; }},
      {"Graphics", "Mode7Scale = +5", false, [] { return g_config.mode7_scale == 8; }},
      {"Graphics", "Mode7Supersample = 5", false, [] { return g_config.mode7_supersample == 1; }},
      {"Graphics", "DisplayAspect = squareframe", true, [] { return g_config.display_aspect == 2; }},
      {"Graphics", "DisplayAspect = 16:9", false, [] { return g_config.display_aspect == 0; }},
      {"Graphics", "OutputMethod = Vulkan", true, [] { return g_config.output_method == 0; }},
      {"Graphics", "OutputMethod = sdl-software", true, [] { return g_config.output_method == 1; }},
      {"Graphics", "VSync = 2", true, [] { return g_config.vsync == 2; }},
      {"Graphics", "VSync = off", true, [] { return g_config.vsync == 0; }},
      {"Graphics", "Shader =", true, [] { return g_config.shader == nullptr; }},
      {"Graphics", "Renderer = abcdefghijklmnopqrstuvwxyz0123456789", true,
       [] { return std::string(g_config.renderer) == "abcdefghijklmnopqrstuvwxyz01234"; }},
      {"Controller", "SourceP9 = 1", true, [] { return !ConfigHasPlayerSource(8); }},
      {"Controller", "SourceP1 = 3", false, [] { return !ConfigHasPlayerSource(0); }},
      {"Controller", "SourceP1 = -1", false, [] { return g_config.player_source[0] == 1; }},
      {"Controller", "SourceP3 = 2", true, [] { return g_config.player_source[2] == 2 && ConfigHasPlayerSource(2); }},
      {"Controller", "Something = 1", true, [] { return true; }},
      {"Diagnostics", "CoverageCapture = 2", false, [] { return g_config.coverage_capture == -1; }},
      {"Diagnostics", "CoverageCapture = yes", true, [] { return g_config.coverage_capture == 1; }},
      {"Diagnostics", "Unknown = 1", false, [] { return true; }},
      {"GamepadMap", "GamepadDeadzone = 10000", true,
       [] { return g_config.gamepad_deadzone == 3277 && ConfigDeadzoneMigrated(); }},
      {"GamepadMap", "EnableGamepad9 = true", false, [] { return true; }},
      {"Emulation", "LinearFilter = 1", true, [] { return g_config.linear_filtering == 1; }},
      {"Video", "RunAhead = 2", true, [] { return g_config.run_ahead == 2; }},
      {"Rewind", "Depth = 12", true, [] { return g_config.rewind_depth == 12; }},
      {"Netplay", "PlayerName = A very long name that goes on and on past the sixty-three byte limit!", true,
       [] { return std::string(g_config.player_name).size() == 63; }},
  };
  for (const Case &c : cases) {
    ConfigFixtureState s;
    write_text_file("config.ini", std::string("[") + c.section + "]\n" + c.line + "\n");
    std::string err = parse_capturing(nullptr);
    EXPECT_EQ(err.find("Can't parse") == std::string::npos, c.accepted) << c.line << " -> " << err;
    EXPECT_TRUE(c.check()) << c.line;
  }
}

TEST(ConfigRead, WindowSizeOverridesAnEarlierFile) {
  ConfigFixtureState s;
  write_text_file("a.ini", "[Graphics]\nWindowSize = 800x600\n");
  write_text_file("b.ini", "[Graphics]\nWindowSize = 640x480\n");
  ParseConfigFile("a.ini");
  ParseConfigFile("b.ini");
  EXPECT_EQ(g_config.window_width, 640);
  EXPECT_EQ(g_config.window_height, 480);
}

TEST(ConfigRead, IncludesAreRelativeToTheIncludingFile) {
  ConfigFixtureState s;
  write_text_file("cfg/config.ini",
                  "[Sound]\nVolume = 10\n!include other.ini\nAudioSamples = 256\n!include \"with space.ini\"\n"
                  "!include missing.ini\n");
  write_text_file("cfg/other.ini", "Volume = 1\n[Graphics]\nWindowScale = 5\n");
  write_text_file("cfg/with space.ini", "[General]\nRunAhead = 2\n");
  std::string err = parse_capturing("cfg/config.ini");
  // The included file starts without a section; the includer keeps its own.
  EXPECT_EQ(err,
            "cfg/other.ini:1: Expecting [section]\n"
            "Warning: Unable to read cfg/missing.ini\n");
  EXPECT_EQ(g_config.volume, 10);
  EXPECT_EQ(g_config.window_scale, 5);
  EXPECT_EQ(g_config.audio_samples, 256);
  EXPECT_EQ(g_config.run_ahead, 2);
}

TEST(ConfigRead, IncludeChainStopsBelowTheDepthLimit) {
  ConfigFixtureState s;
  // f0 includes f1 ... f12 includes f13; each sets RunAhead to its number.
  for (int i = 0; i <= 13; i++)
    write_text_file("f" + std::to_string(i) + ".ini",
                    "[General]\nRunAhead = " + std::to_string(i) + "\n!include f" + std::to_string(i + 1) + ".ini\n");
  std::string err = parse_capturing("f0.ini");
  // Depths 0 to 10 include the next file, so f11 (depth 11) is the last one
  // read and its include of f12 is refused.
  EXPECT_EQ(g_config.run_ahead, 11);
  EXPECT_EQ(err, "f11.ini:3: includes nest at most 11 levels deep; f12.ini and every include past that depth not "
                 "read\n");
}

// A diamond twelve levels deep, each file including the next four times,
// meets the depth limit once for every path through it (it printed tens of
// thousands of lines): one read says so once, beside the byte cap's line
// (each file carries 2 KB, so the cap ends the read soon after).
TEST(ConfigRead, ADiamondPastTheDepthLimitSaysSoOnce) {
  ConfigFixtureState s;
  for (int i = 0; i <= 12; i++) {
    std::string text = "[General]\nRunAhead = " + std::to_string(i) + "\n";
    for (int k = 0; k < 4; k++) text += "!include l" + std::to_string(i + 1) + ".ini\n";
    text += "# " + std::string(2048, 'x') + "\n";
    write_text_file("l" + std::to_string(i) + ".ini", text);
  }
  std::string err = parse_capturing("l0.ini");
  EXPECT_EQ(g_config.run_ahead, 11);
  const std::string depth_line =
      "l11.ini:3: includes nest at most 11 levels deep; l12.ini and every include past that depth not read\n";
  EXPECT_EQ(err.substr(0, depth_line.size()), depth_line);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_NE(err.find("included files pass 1048576 bytes in all"), std::string::npos) << err;
}

// A file on the include path is not read again: a self-include and a
// two-file cycle are refused at the line that closes the loop, while a
// diamond (two files including one) reads the shared file twice. The
// messages count the reads: each read of a file says each of its faults
// once (before, four self-includes cost 4^11 reads).
TEST(ConfigRead, IncludeCyclesAreRefusedAndADiamondIsRead) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;  // the first is read
    std::string err;
    int volume, run_ahead;
  } cases[] = {
      {"self-include",
       {{"a.ini", "[Sound]\nVolume = 7\n!include a.ini\n!include a.ini\n!include a.ini\n!include a.ini\n"}},
       "a.ini:3: include cycle: a.ini is already being read; not read again\n"
       "a.ini:4: include cycle: a.ini is already being read; not read again\n"
       "a.ini:5: include cycle: a.ini is already being read; not read again\n"
       "a.ini:6: include cycle: a.ini is already being read; not read again\n",
       7, 0},
      {"two-file cycle",
       {{"a.ini", "[General]\nRunAhead = 1\n!include sub/b.ini\n"},
        {"sub/b.ini", "[Sound]\nVolume = 9\n!include ../a.ini\n"}},
       "sub/b.ini:3: include cycle: sub/../a.ini is already being read; not read again\n", 9, 1},
      {"diamond",
       {{"top.ini", "!include left.ini\n!include right.ini\n"},
        {"left.ini", "[Sound]\nVolume = 3\n!include base.ini\n"},
        {"right.ini", "[General]\nRunAhead = 2\n!include base.ini\n"},
        {"base.ini", "stray line\n"}},
       "base.ini:1: Expecting [section]\nbase.ini:1: Expecting [section]\n", 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConfigFixtureState s;
    for (const auto &[path, text] : c.files) write_text_file(path, text);
    std::string err = parse_capturing(c.files[0].first.c_str());
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(g_config.volume, c.volume);
    EXPECT_EQ(g_config.run_ahead, c.run_ahead);
  }
}

// The files one read includes hold at most 1 MiB together: a second copy
// of a 700,000-byte file is refused, with one message for the read.
TEST(ConfigRead, IncludedBytesAreCapped) {
  ConfigFixtureState s;
  write_text_file("big.ini", "[Sound]\nVolume = 5\n" + std::string(700000 - 19, '#'));
  write_text_file("top.ini", "!include left.ini\n!include right.ini\n!include right.ini\n[General]\nRunAhead = 3\n");
  write_text_file("left.ini", "!include big.ini\n");
  write_text_file("right.ini", "[Sound]\nVolume = 6\n!include big.ini\n");
  std::string err = parse_capturing("top.ini");
  EXPECT_EQ(err, "right.ini:3: included files pass 1048576 bytes in all; big.ini and later includes not read\n");
  EXPECT_EQ(g_config.volume, 6);  // right.ini was read, its copy of big.ini was not
  EXPECT_EQ(g_config.run_ahead, 3);
}

// The Shader value outlives the file text it was read from.
TEST(ConfigRead, ShaderOutlivesTheFileText) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[Graphics]\nShader = presets/crt.glslp\n!include other.ini\n");
  write_text_file("other.ini", "[Graphics]\nShader = presets/lcd.glslp\n");
  write_text_file("config.local.ini", "[Sound]\nVolume = 20\n");
  ConfigReadFiles(nullptr);
  EXPECT_STREQ(g_config.shader, "presets/lcd.glslp");
  ASSERT_NE(ConfigFileOwnValues(), nullptr);
  EXPECT_STREQ(ConfigFileOwnValues()->shader, "presets/crt.glslp");
  EXPECT_STREQ(ConfigLoadedValues()->shader, "presets/lcd.glslp");
}

TEST(ConfigRead, LocalFileOverridesOnlyTheKeysItNames) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[Graphics]\nWindowScale = 4\nRenderer = software\n[Sound]\nVolume = 50\n");
  write_text_file("config.local.ini", "[Graphics]\nRenderer = opengl\n");
  ConfigReadFiles(nullptr);
  EXPECT_STREQ(g_config.renderer, "opengl");
  EXPECT_EQ(g_config.window_scale, 4);
  EXPECT_EQ(g_config.volume, 50);  // not reset to the default by the local file
  EXPECT_STREQ(ConfigFileOwnValues()->renderer, "software");
  EXPECT_STREQ(ConfigLoadedValues()->renderer, "opengl");
}

// An editor's "UTF-8 with BOM" puts three bytes before the first line of
// config.ini, an included file or config.local.ini, with LF or CRLF line
// ends: the first section is read like any other and nothing is said.
TEST(ConfigRead, AByteOrderMarkIsNoPartOfTheFirstLine) {
  ConfigFixtureState s;
  write_text_file("config.ini", "\xEF\xBB\xBF[Graphics]\r\nWindowScale = 4\r\n!include inc.ini\r\n");
  write_text_file("inc.ini", "\xEF\xBB\xBF[Graphics]\nFullscreen = 1\n");
  write_text_file("config.local.ini", "\xEF\xBB\xBF[Sound]\r\nVolume = 20\r\n");
  testing::internal::CaptureStderr();
  ConfigReadFiles(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_config.window_scale, 4);
  EXPECT_EQ(g_config.fullscreen, 1);
  EXPECT_EQ(g_config.volume, 20);
}

TEST(ConfigRead, SwitchDirectoryFindsTheGrandparentsFileOnly) {
  ConfigFixtureState s;
  write_text_file("a/config.ini", "[Sound]\n");
  mkdir("a/b", 0755);
  mkdir("a/b/c", 0755);
  ASSERT_EQ(chdir("a/b/c"), 0);
  testing::internal::CaptureStdout();
  SwitchDirectory();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found config.ini in " + s.dir.path + "/a\n");
  char cwd[4096];
  EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), s.dir.path + "/a");

  // Three levels up is not looked at.
  write_text_file(s.dir.path + "/config.ini", "");
  std::remove((s.dir.path + "/a/config.ini").c_str());
  mkdir("b/c/d", 0755);
  ASSERT_EQ(chdir("b/c/d"), 0);
  testing::internal::CaptureStdout();
  SwitchDirectory();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), s.dir.path + "/a/b/c/d");
}

TEST(ConfigRead, SwitchDirectoryIgnoresAFileOthersCanWrite) {
  ConfigFixtureState s;
  write_text_file("config.ini", "[Sound]\n");
  chmod("config.ini", 0666);
  mkdir("sub", 0755);
  ASSERT_EQ(chdir("sub"), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SwitchDirectory();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Ignoring " + s.dir.path + "/config.ini: it is not owned by you or others can write to it\n");
  char cwd[4096];
  EXPECT_EQ(std::string(getcwd(cwd, sizeof cwd)), s.dir.path + "/sub");
}

TEST(ConfigRead, HostGetenvPrefersHalvexThenTheGamePrefix) {
  ConfigFixtureState s;
  setenv("HALVEX_TEST_SWITCH", "", 1);
  setenv("BRIN_TEST_SWITCH", "game", 1);
  EXPECT_EQ(HostGetenv("TEST_SWITCH"), nullptr);  // empty counts as unset; no prefix yet
  ConfigSetEnvPrefix("BRIN");
  EXPECT_STREQ(HostGetenv("TEST_SWITCH"), "game");
  setenv("HALVEX_TEST_SWITCH", "host", 1);
  EXPECT_STREQ(HostGetenv("TEST_SWITCH"), "host");
  unsetenv("HALVEX_TEST_SWITCH");
  unsetenv("BRIN_TEST_SWITCH");
}

TEST(ConfigRead, PadSeatsAreClamped) {
  struct Case {
    int in, out;
  } cases[] = {{1, 2}, {2, 2}, {3, 3}, {8, 8}, {12, 8}, {-4, 2}};
  for (const Case &c : cases) {
    ConfigSetPadSeats(c.in);
    EXPECT_EQ(ConfigPadSeats(), c.out) << c.in;
  }
}

}  // namespace

namespace {

// A settings file an editor saved as "Unicode" is known by where its NUL
// bytes stand, with a byte-order mark or without one, whatever its first
// letters: ASCII, "é", or lines in Japanese, which leave no NUL byte in
// UTF-16 but at their ends. A file of 8 bits is none, with a NUL byte or a
// run of them anywhere, or in Japanese.
TEST(ConfigRead, WideTextsAreKnownByWhereTheirNulBytesStand) {
  const std::u32string settings = U"[Graphics]\r\nWindowScale = 1\r\n[Sound]\r\nVolume = 60\r\n";
  const std::u32string accented = U"# \u00e9\n" + settings;
  const std::u32string japanese = U"# \u8a2d\u5b9a\u30d5\u30a1\u30a4\u30eb\u306e\u30b3\u30e1\u30f3\u30c8\u3002"
                                  U"\u4e00\u3000\u4e0a\u65e5\u672c\u8a9e\u3067\u66f8\u304d\u307e\u3057\u305f\n" +
                                  settings;
  std::u32string long_japanese;
  for (int line = 0; line < 6; line++) long_japanese += U"# " + std::u32string(200, U'\u8a9e') + U"\n";
  long_japanese += settings;
  const std::string utf8_japanese = "# \xE8\xA8\xAD\xE5\xAE\x9A\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\n"
                                    "[Sound]\nVolume = 60\n";
  std::string stray_nuls = "[Sound]\nVolume = 60\n[Graphics]\nWindowScale = 2\n";
  for (size_t at : {3, 9, 11, 13, 21}) stray_nuls[at] = '\0';
  struct Case {
    const char *name;
    std::string text;
    const char *encoding;  // null: not wide
  } cases[] = {
      {"UTF-16 LE mark", std::string("\xFF\xFE[\0", 4), "UTF-16"},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0[", 4), "UTF-16"},
      {"UTF-32 LE mark", std::string("\xFF\xFE\0\0[\0\0\0", 8), "UTF-32"},
      {"UTF-32 BE mark", std::string("\0\0\xFE\xFF\0\0\0[", 8), "UTF-32"},
      {"UTF-16 LE", std::string("[\0S\0o\0u\0", 8), "UTF-16"},
      {"UTF-16 BE", std::string("\0[\0S\0o\0u", 8), "UTF-16"},
      {"UTF-16 LE, one letter", std::string("[\0", 2), "UTF-16"},
      {"UTF-32 LE", std::string("[\0\0\0S\0\0\0", 8), "UTF-32"},
      {"UTF-32 BE", std::string("\0\0\0[\0\0\0S", 8), "UTF-32"},
      {"UTF-16 LE from a letter past ASCII", std::string("\xE9\0[\0", 4), "UTF-16"},
      {"UTF-16 LE, # é first", wide_text(accented, 2, false), "UTF-16"},
      {"UTF-16 BE, # é first", wide_text(accented, 2, true), "UTF-16"},
      {"UTF-32 LE, # é first", wide_text(accented, 4, false), "UTF-32"},
      {"UTF-32 BE, # é first", wide_text(accented, 4, true), "UTF-32"},
      {"UTF-16 LE, a comment in Japanese first", wide_text(japanese, 2, false), "UTF-16"},
      {"UTF-16 BE, a comment in Japanese first", wide_text(japanese, 2, true), "UTF-16"},
      {"UTF-32 LE, a comment in Japanese first", wide_text(japanese, 4, false), "UTF-32"},
      {"UTF-16 LE, six long lines in Japanese first", wide_text(long_japanese, 2, false), "UTF-16"},
      {"UTF-8", "[Sound]\nVolume = 50\n", nullptr},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Sound]\n", nullptr},
      {"UTF-8, a comment in Japanese first", utf8_japanese, nullptr},
      {"a NUL byte after the first line", std::string("[Sound]\n\0[Sound]", 16), nullptr},
      {"a NUL byte second", std::string("[\0Sound]\nVolume = 50\n", 21), nullptr},
      {"NUL bytes after five letters", stray_nuls, nullptr},
      {"settings, then a run of NUL bytes", "[Sound]\nVolume = 60\n" + std::string(300, '\0'), nullptr},
      {"settings after a run of NUL bytes", std::string(301, '\0') + "[Sound]\nVolume = 60\n", nullptr},
      {"NUL bytes alone", std::string(100, '\0'), nullptr},
      {"half a byte-order mark", "\xEF\xBB", nullptr},
      {"one byte", "[", nullptr},
      {"nothing", "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char *encoding = TextWideEncoding(c.text.data(), c.text.size());
    if (c.encoding) {
      EXPECT_STREQ(encoding, c.encoding);
    } else {
      EXPECT_EQ(encoding, nullptr);
    }
  }
}

// What an editor leaves of an emptied file (blanks, line ends, a byte-order
// mark), or a crash of one (NUL bytes, the first bytes of a mark), holds
// nothing; a comment or any other byte is the player's.
TEST(ConfigRead, ATextOfBlanksLineEndsNulBytesAndAMarkHoldsNothing) {
  struct Case {
    std::string text;
    bool nothing;
  } cases[] = {
      {"", true},
      {"\xEF\xBB\xBF", true},
      {" \t\r\n\n", true},
      {"\xEF\xBB\xBF\r\n  ", true},
      {"\xEF\xBB", true},
      {"\xEF", true},
      {std::string(1, '\0'), true},
      {std::string(100, '\0'), true},
      {std::string("\xEF\xBB\xBF\0\n\0 ", 7), true},
      {"#", false},
      {" \n\xEF\xBB\xBF", false},
      {"\xEF\xBB[Sound]", false},
      {std::string("\0\0#", 3), false},
      {"[Sound]", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConfigTextHoldsNothing(c.text.data(), c.text.size()), c.nothing);
  }
}

}  // namespace
