// The program itself on the Xvfb display with HD mode 7: a rotating
// perspective floor is captured, handed to the OpenGL renderer and redrawn
// at 4x; the window screenshot is compared with the one of native output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::string run_program(int frames) {
  const std::string run_frames = "HALVEX_RUN_FRAMES=" + std::to_string(frames);
  const std::string shot_frame = "HALVEX_WINDOW_SCREENSHOT_FRAME=" + std::to_string(frames - 2);
  return program_run_display({"mode7.sfc"}, {run_frames, shot_frame}, 90).err;
}

struct Bmp {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // bottom row first
};

// Moves the one screenshot the run wrote to `keep` and reads it.
Bmp take_screenshot(const std::string &keep) {
  Bmp bmp;
  if (!std::filesystem::exists("screenshots")) return bmp;
  for (auto &e : std::filesystem::directory_iterator("screenshots")) {
    std::filesystem::rename(e.path(), keep);
    std::ifstream f(keep, std::ios::binary);
    std::vector<char> head(54);
    f.read(head.data(), 54);
    std::memcpy(&bmp.width, &head[18], 4);
    std::memcpy(&bmp.height, &head[22], 4);
    if (bmp.width <= 0 || bmp.height <= 0 || bmp.width > 8192 || bmp.height > 8192) return Bmp{};
    bmp.pixels.resize((size_t)bmp.width * bmp.height);
    f.read((char *)bmp.pixels.data(), (std::streamsize)(bmp.pixels.size() * 4));
    for (uint32_t &p : bmp.pixels) p &= 0xFFFFFF;
    break;
  }
  std::filesystem::remove_all("screenshots");
  return bmp;
}

// Horizontal groups of four window pixels, aligned to the native columns
// (the window is four times the frame's width), that hold more than one
// colour in the floor (the bottom third): native output scales each native
// pixel to a whole group, the 4x redraw draws inside them.
uint64_t split_groups(const Bmp &b) {
  uint64_t n = 0;
  for (int y = 0; y < b.height / 3; y++)
    for (int x = 0; x + 4 <= b.width; x += 4) {
      const uint32_t *p = &b.pixels[(size_t)y * b.width + x];
      n += p[1] != p[0] || p[2] != p[0] || p[3] != p[0];
    }
  return n;
}

TEST(HdHost, Mode7At4xRedrawsTheFloorInTheWindow) {
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("mode7_spin_program_lorom"), "mode7.sfc");
  const char *keep = getenv("HALVEX_KEEP_SCREENSHOTS");  // a directory to look at them in
  Bmp shots[2];
  for (int hd = 1; hd >= 0; hd--) {
    std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\n"
                                   "WindowSize = 1024x896\nMode7Enabled = "
                                << hd << "\nMode7Scale = 4\n";
    std::string err = run_program(40);
    EXPECT_NE(err.find("exit: RUN_FRAMES reached after 40 frames"), std::string::npos) << err;
    if (hd) {
      EXPECT_NE(err.find("SNES HD GPU available: "), std::string::npos) << err;
      EXPECT_NE(err.find("[snes-hd] mode=visible-samples requested=4x"), std::string::npos) << err;
      EXPECT_EQ(err.find("native fallback"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("[snes-hd]"), std::string::npos) << err;
    }
    std::string name = hd ? "mode7_hd_4x.bmp" : "mode7_native.bmp";
    shots[hd] = take_screenshot(name);
    ASSERT_GT(shots[hd].width, 0) << err;
    if (keep) std::filesystem::copy_file(name, std::string(keep) + "/" + name,
                                         std::filesystem::copy_options::overwrite_existing);
  }
  ASSERT_EQ(shots[0].width, shots[1].width);
  ASSERT_EQ(shots[0].height, shots[1].height);
  // The sky above the floor is native in both.
  const size_t sky = (size_t)shots[0].width * (shots[0].height * 7 / 8);
  EXPECT_EQ(shots[0].pixels[sky], shots[1].pixels[sky]);
  const uint64_t groups = (uint64_t)(shots[0].width / 4) * (shots[0].height / 3);
  EXPECT_LT(split_groups(shots[0]), groups / 100);
  EXPECT_GT(split_groups(shots[1]), groups / 10);
}

}  // namespace
