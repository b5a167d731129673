// The Screenshot key as the README binds it ([KeyMap] Screenshot = F9),
// pressed as an SDL key event in the real main loop of the whole program
// (in-process, on the Xvfb display): the screen says what became of it, on
// the OpenGL output (where the file went, or why there is none) and on the
// SDL outputs (that it needs OpenGL), and not only the terminal.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/overlay/osd.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

uint32_t g_shot_frame;
std::vector<std::string> g_shot_messages;  // the message on screen after each frame from the press on

// F9 goes in before frame 10; the loop hands it to the host before frame 11.
void press_screenshot_key(void) {
  if (++g_shot_frame == 10) desktop_tap_key(SDL_SCANCODE_F9);
}

void note_shot_message(const DesktopPostFrame *info) {
  if (info->frame >= 11) g_shot_messages.push_back(snes_osd_message());
}

// The run of `output` with F9 pressed once; the messages shown afterwards
// are in g_shot_messages.
DesktopRun run_with_screenshot_key(const char *output) {
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n[Graphics]\n"
                                 "OutputMethod = "
                              << output << "\nMode7Enabled = 0\n[KeyMap]\nScreenshot = F9\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = press_screenshot_key;
  game.post_frame = note_shot_message;
  g_shot_frame = 0;
  g_shot_messages.clear();
  return desktop_run(game, "showcase_hirom", 16);
}

// True when a message shown after the press begins with `start`.
bool shown_starting(const std::string &start) {
  for (const std::string &m : g_shot_messages)
    if (m.rfind(start, 0) == 0) return true;
  return false;
}

TEST(ScreenshotKey, OpenGLSaysOnScreenWhereTheFileWent) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  const DesktopRun run = run_with_screenshot_key("OpenGL");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.err.find("renderer initialized: opengl"), std::string::npos) << run.err;
  std::vector<std::string> files;
  if (std::filesystem::exists("screenshots"))
    for (const auto &entry : std::filesystem::directory_iterator("screenshots"))
      files.push_back("screenshots/" + entry.path().filename().string());
  ASSERT_EQ(files.size(), 1u) << run.out;
  EXPECT_NE(run.out.find("Screenshot saved: " + files[0] + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("on screen: Screenshot saved: " + files[0] + "\n"), std::string::npos) << run.err;
  EXPECT_TRUE(shown_starting("Screenshot saved")) << run.err;
}

// A shot that cannot be written (here a file named "screenshots" stands where
// the folder goes) is said on screen with the reason.
TEST(ScreenshotKey, OpenGLSaysOnScreenWhenNoFileCouldBeWritten) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::ofstream("screenshots") << "a file, not a folder\n";
  const DesktopRun run = run_with_screenshot_key("OpenGL");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("on screen: Screenshot not saved: screenshots/screenshot_"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(".bmp (Not a directory)\n"), std::string::npos) << run.err;
  EXPECT_TRUE(shown_starting("Screenshot not saved")) << run.err;
  EXPECT_EQ(run.out.find("Screenshot saved"), std::string::npos) << run.out;
}

// Ten shots, F9 pressed before frames 10, 45, ..., 325 (0.58 s apart, past
// the key's 0.5 s), on a run whose start-up said a notice (a missing shader
// preset). The OSD's clock runs 100 ms a frame, so an answer lasts 50
// frames and each is still on screen when the next shot comes.
uint32_t g_ten_frame;
uint32_t g_ten_osd_ms;
std::vector<std::string> g_ten_shown;  // the message on screen after frame i + 1

bool ten_press_frame(uint32_t frame) { return frame >= 10 && frame <= 325 && (frame - 10) % 35 == 0; }

void press_ten_screenshots(void) {
  if (ten_press_frame(++g_ten_frame)) desktop_tap_key(SDL_SCANCODE_F9);
}

void note_ten(const DesktopPostFrame *) {
  g_ten_shown.push_back(snes_osd_message());
  g_ten_osd_ms += 100;
}

uint32_t ten_osd_ticks(void) { return g_ten_osd_ms; }
uint64_t ten_osd_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t ten_osd_frequency(void) { return SDL_GetPerformanceFrequency(); }

// The pixels of a screenshot (BMP) in the grey of the message panel.
size_t panel_grey_pixels(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  const std::string bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t grey = 0;
  for (size_t at = 54; at + 4 <= bmp.size(); at += 4) grey += bmp.compare(at, 3, "\x20\x20\x20") == 0;
  return grey;
}

TEST(ScreenshotKey, TenQuickShotsAnswerAtOnceOneAtATimeAndHoldOnlyTheGame) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                 "Shader = missing.glsl\n[KeyMap]\nScreenshot = F9\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = press_ten_screenshots;
  game.post_frame = note_ten;
  g_ten_frame = 0;
  g_ten_osd_ms = 1000;
  g_ten_shown.clear();
  static const OsdClock kClock = {ten_osd_ticks, ten_osd_counter, ten_osd_frequency};
  snes_osd_set_clock(&kClock);
  const DesktopRun run = desktop_run(game, "showcase_hirom", 400);
  snes_osd_set_clock(nullptr);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.err.find("renderer initialized: opengl"), std::string::npos) << run.err;
  ASSERT_EQ(g_ten_shown.size(), 400u);
  std::vector<std::string> saved;
  const std::string mark = "Screenshot saved: ";
  for (size_t at = run.out.find(mark); at != std::string::npos; at = run.out.find(mark, at + 1))
    saved.push_back(run.out.substr(at + mark.size(), run.out.find('\n', at) - at - mark.size()));
  ASSERT_EQ(saved.size(), 10u) << run.out << run.err;

  const std::string startup = g_ten_shown[0];
  ASSERT_EQ(startup.rfind("Shader not loaded: ", 0), 0u) << startup;
  // Each answer two frames after its press (the key is read before the
  // next frame, whose picture is the shot), in place of the last one: from
  // then on the screen shows no earlier shot's answer.
  size_t answered = 0;
  for (uint32_t frame = 1; frame <= 400; frame++) {
    if (frame > 2 && ten_press_frame(frame - 2)) {
      ASSERT_LT(answered, saved.size());
      answered++;
    }
    const std::string &now = g_ten_shown[frame - 1];
    if (answered && now.rfind("Screenshot", 0) == 0) {
      EXPECT_EQ(now, mark + saved[answered - 1]) << frame;
    }
    if (frame > 2 && ten_press_frame(frame - 2)) {
      EXPECT_EQ(now, mark + saved[answered - 1]) << frame;
    }
  }
  // The start-up notice is back once the last answer has had its time.
  EXPECT_EQ(g_ten_shown[399], startup);
  // Each shot holds the game's picture: no message panel, neither the
  // start-up notice's nor the previous shot's answer.
  for (const std::string &file : saved) EXPECT_EQ(panel_grey_pixels(file), 0u) << file;
}

TEST(ScreenshotKey, SdlOutputsSayOnScreenThatTheyNeedOpenGL) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  const DesktopRun run = run_with_screenshot_key("SDL-Software");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.err.find("renderer initialized: sdl-software"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists("screenshots"));
  EXPECT_NE(run.err.find("Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
                         "limitation).\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("on screen: Screenshots require OutputMethod = OpenGL in config.ini\n"), std::string::npos)
      << run.err;
  EXPECT_TRUE(shown_starting("Screenshots require")) << run.err;
}

}  // namespace
