// A screenshot taken while the game is paused, as a player takes it: the
// program on the Xvfb display (OpenGL on Mesa's llvmpipe), P and then F9
// pressed on its window, and the window read back as the X server holds it.
// The shot's flash fades over 0.15 s whether the game runs or not, so half a
// second after the shot the window shows the paused picture again, not the
// flash's first frame washed over it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace {

// The pixels of the on-screen display's panel (its dark grey).
size_t panel_pixels(const X11Picture &p) {
  size_t n = 0;
  for (uint32_t v : p.pixels) n += v == 0x202020u;
  return n;
}

// The pixels of the window's lower half that differ between two pictures
// (the notices stand in its upper half), and how many of the first are black.
size_t lower_half_differences(const X11Picture &a, const X11Picture &b, size_t *black) {
  *black = 0;
  if (a.width != b.width || a.height != b.height) return (size_t)-1;
  size_t n = 0;
  for (int y = a.height / 2; y < a.height; y++) {
    for (int x = 0; x < a.width; x++) {
      n += a.at(x, y) != b.at(x, y);
      *black += a.at(x, y) == 0;
    }
  }
  return n;
}

TEST(ScreenshotFlash, APausedShotGivesThePausedPictureBackOnceTheFlashIsOver) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  // A window wider than the picture: black margins beside it.
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                 "WindowSize = 800x480\n[KeyMap]\nScreenshot = F9\n";
  const pid_t pid = program_start({"showcase.sfc"}, program_display_env(), "run.out", "run.err", 60);
  ASSERT_GT(pid, 0);
  const std::string window = x11_window_of(pid, 20);
  ASSERT_FALSE(window.empty()) << program_file_text("run.err");
  ASSERT_TRUE(program_file_says_within("run.err", "first frame simulated", 20)) << program_file_text("run.err");

  // P pauses with the picture dimmed and "Paused" over it.
  ASSERT_TRUE(x11_press_key(window, "p"));
  X11Picture paused;
  for (int i = 0; i < 100 && panel_pixels(paused) == 0; i++) {
    usleep(50000);
    paused = x11_window_picture(window);
  }
  ASSERT_GT(panel_pixels(paused), 0u) << "the paused picture never showed";
  usleep(300000);
  paused = x11_window_picture(window);

  ASSERT_TRUE(x11_press_key(window, "F9"));
  ASSERT_TRUE(program_file_says_within("run.out", "Screenshot saved: ", 10)) << program_file_text("run.err");
  // The flash lasts half a second of the program's time: the paused picture
  // comes back once it is over, however long the machine takes to get there.
  X11Picture after;
  size_t black = 0, differences = 0;
  for (int i = 0; i < 300; i++) {
    usleep(100000);
    after = x11_window_picture(window);
    black = 0;
    differences = lower_half_differences(paused, after, &black);
    if (differences == 0 && after.width) break;
  }
  EXPECT_GT(black, 1000u);  // the window's black margins, which a flash left standing greys
  EXPECT_EQ(differences, 0u) << "window pixel (0, " << after.height - 1 << ") is " << std::hex
                             << (after.width ? after.at(0, after.height - 1) : 0);

  kill(pid, SIGTERM);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

}  // namespace
