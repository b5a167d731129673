// The Screenshot key as the README binds it ([KeyMap] Screenshot = F9),
// pressed as an SDL key event in the real main loop of the whole program
// (in-process, on the Xvfb display): the screen says what became of it, on
// the OpenGL output (where the file went, or why there is none) and on the
// SDL outputs (that it needs OpenGL), and not only the terminal.
#include <SDL.h>
#include <gtest/gtest.h>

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
