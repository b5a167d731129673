// Shader presets against the window they draw into, as a player meets
// them: the program on the Xvfb display (Mesa's llvmpipe), its window sized
// as a drag sizes it and read back as the X server holds it. A preset that
// does not fit the window now stays loaded and comes back as soon as it
// fits; one that real presets resemble draws in a 3840 x 2160 window.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/own_display.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace {

// The shipped scanlines at full strength: the lower half of each of the
// game's lines is black where the preset draws, and the test picture has
// no black of its own.
std::string scanline_pass(int n) {
  const std::string k = std::to_string(n);
  return "shader" + k + " = scanlines.glsl\nfilter_linear" + k + " = true\nscale_type" + k + " = viewport\n" +
         "textures = grain\ngrain = grain.png\ngrain_linear = true\ngrain_wrap_mode = repeat\n"
         "parameters = STRENGTH\nSTRENGTH = 1.0\n";
}

// `passes` float passes of sharp.glsl at `scale` times the viewport, then
// the scanlines: written beside the shipped shaders.
void write_float_preset(const std::string &path, int passes, const char *scale) {
  std::string text = "shaders = " + std::to_string(passes + 1) + "\n";
  for (int i = 0; i < passes; i++) {
    const std::string k = std::to_string(i);
    text += "shader" + k + " = sharp.glsl\nscale_type" + k + " = viewport\nscale" + k + " = " + scale +
            "\nfloat_framebuffer" + k + " = true\n";
  }
  std::ofstream(path) << text << scanline_pass(passes);
}

// The share of black pixels down the middle column of the window's lower
// half (the notices stand in its upper half): about half where the
// scanlines draw, none in the plain picture.
double black_share(const X11Picture &p) {
  if (p.width == 0) return -1;
  int black = 0, all = 0;
  for (int y = p.height / 2; y < p.height; y++, all++) black += p.at(p.width / 2, y) == 0;
  return (double)black / all;
}

// A window shot the renderer saved (a 32-bit BMP, rows bottom up) as a
// picture.
X11Picture bmp_picture(const std::string &bmp) {
  X11Picture p;
  if (bmp.size() < 54) return p;
  auto le32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bmp[at] | (uint32_t)(uint8_t)bmp[at + 1] << 8 | (uint32_t)(uint8_t)bmp[at + 2] << 16 |
           (uint32_t)(uint8_t)bmp[at + 3] << 24;
  };
  const uint32_t width = le32(18), height = le32(22);
  if (bmp.size() < 54 + (size_t)width * height * 4) return p;
  p.width = (int)width;
  p.height = (int)height;
  p.pixels.resize((size_t)width * height);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++)
      p.pixels[(size_t)y * width + x] = le32(54 + ((size_t)(height - 1 - y) * width + x) * 4) & 0xFFFFFFu;
  return p;
}

// The window once it shows the wanted picture (scanlines or plain) at a
// width past `wider_than`, or the last one read. The X server keeps no
// pixels of a window off its screen: a picture of one larger than the
// screen is the part on it.
X11Picture wait_for_picture(const std::string &window, int wider_than, bool scanlines, double seconds) {
  X11Picture p;
  for (double waited = 0; waited <= seconds; waited += 0.2) {
    p = x11_window_picture(window);
    if (p.width > wider_than && (scanlines ? black_share(p) > 0.3 : black_share(p) == 0)) break;
    usleep(200000);
  }
  return p;
}

struct Program {
  pid_t pid = -1;
  ~Program() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

void set_up_folder(void) {
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy(std::filesystem::path(HALVEX_BRINMOOR_EXE).parent_path() / "shaders", "shaders");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
}

// Three float passes at twice the viewport, then scanlines: 57 MiB in a
// 640 x 480 window, 380 MiB a pass in a 3840 x 2160 one. Grown past it, the
// window shows the plain picture and the screen says why, once; back, the
// preset draws again at once and the screen says so, once (before, it was
// unloaded for the rest of the run). Dragged back and forth across the
// limit, the screen is left with the newest state alone, gone in its 5 s.
TEST(ShaderFit, APresetThatDoesNotFitTheWindowIsUsedAgainWhenItDoes) {
  ASSERT_TRUE(program_have_display());
  TempDir dir;
  set_up_folder();
  write_float_preset("shaders/big.preset", 3, "2.0");
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                 "WindowSize = 640x480\nShader = shaders/big.preset\n";
  Program run;
  run.pid = program_start({"showcase.sfc"}, program_display_env(), "run.out", "run.err", 120);
  ASSERT_GT(run.pid, 0);
  const std::string window = x11_window_of(run.pid, 20);
  ASSERT_FALSE(window.empty()) << program_file_text("run.err");
  ASSERT_TRUE(program_file_says_within("run.err", "on screen: Shader loaded: big.preset\n", 30))
      << program_file_text("run.err");
  const X11Picture small = wait_for_picture(window, 0, true, 10);
  EXPECT_EQ(small.width, 640);
  EXPECT_GT(black_share(small), 0.3) << "the preset does not draw";

  const std::string not_used =
      "on screen: Shader not used at this size: pass 2 would be 5760 x 4320 pixels; the passes up to it and the "
      "preset's other textures would take 1140 MiB, at most 1024 MiB | big.preset is used as soon as it fits\n";
  const std::string used_again = "on screen: Shader used again: big.preset\n";
  ASSERT_TRUE(x11_resize_window(window, 3840, 2160));
  ASSERT_TRUE(program_file_says_within("run.err", not_used, 20)) << program_file_text("run.err");
  EXPECT_EQ(black_share(wait_for_picture(window, 640, false, 10)), 0.0) << "the preset still draws";

  ASSERT_TRUE(x11_resize_window(window, 640, 480));
  ASSERT_TRUE(program_file_says_within("run.err", used_again, 20)) << program_file_text("run.err");
  const X11Picture again = wait_for_picture(window, 0, true, 10);
  EXPECT_EQ(again.width, 640);
  EXPECT_GT(black_share(again), 0.3) << "the preset is not used again";
  const std::string round_trip = program_file_text("run.err");
  EXPECT_EQ(program_text_count(round_trip, not_used), 1u) << round_trip;
  EXPECT_EQ(program_text_count(round_trip, used_again), 1u) << round_trip;
  EXPECT_EQ(program_text_count(round_trip, "Shader not loaded"), 0u) << round_trip;

  // Back and forth four times, ending where it fits: each state takes the
  // place of the one before it, so once the last is handled only the newest
  // is shown after it (a line of them queued would each come in its turn,
  // 5 s apart), and it goes in its time.
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(x11_resize_window(window, 3840, 2160));
    usleep(300000);
    ASSERT_TRUE(x11_resize_window(window, 640, 480));
    usleep(300000);
  }
  const auto panel_of = [](const X11Picture &picture) {
    size_t panel = 0;
    for (uint32_t v : picture.pixels) panel += v == 0x202020u;
    return panel;
  };
  X11Picture settled = x11_window_picture(window);
  for (int i = 0; i < 1200 && (settled.width == 0 || panel_of(settled) != 0); i++) {
    usleep(100000);
    settled = x11_window_picture(window);
  }
  EXPECT_EQ(panel_of(settled), 0u) << "a notice stays on screen";
  EXPECT_GT(black_share(settled), 0.3);
  const std::string err = program_file_text("run.err");
  const size_t last_said = err.rfind("on screen: Shader");
  ASSERT_NE(last_said, std::string::npos) << err;
  EXPECT_LE(program_text_count(err.substr(last_said), "osd shows: "), 1u)
      << "a line of notices was queued:\n" << err.substr(last_said);
  const size_t last_shown = err.rfind("osd shows: ");
  ASSERT_NE(last_shown, std::string::npos) << err;
  const std::string newest = "osd shows: Shader used again: big.preset\n";
  EXPECT_EQ(err.compare(last_shown, newest.size(), newest), 0) << err.substr(last_shown);
}

// Three float passes at the viewport and scanlines with a lookup texture,
// as real presets are, draw in a 3840 x 2160 window (285 MiB; before, a
// budget of 256 MiB refused them there). The window as the renderer
// presented it at the second frame, on a screen of its own that such a
// window fits (on a smaller one it would open fitted to the screen).
TEST(ShaderFit, ARealPresetDrawsAt3840x2160) {
  OwnXServer x("4096x2304x24");
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  TempDir dir;
  set_up_folder();
  write_float_preset("shaders/crt.preset", 3, "1.0");
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = OpenGL\nMode7Enabled = 0\n"
                                 "WindowSize = 3840x2160\nShader = shaders/crt.preset\n";
  const ProgramRun r = program_run_display(
      {"showcase.sfc"},
      {"DISPLAY=" + x.display, "XAUTHORITY=", "HALVEX_RUN_FRAMES=2", "HALVEX_WINDOW_SCREENSHOT_FRAME=2"}, 120);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(program_text_count(r.err, "on screen: Shader loaded: crt.preset\n"), 1u) << r.err;
  EXPECT_EQ(program_text_count(r.err, "Shader not"), 0u) << r.err;
  std::string shot;
  if (std::filesystem::exists("screenshots"))
    for (const auto &entry : std::filesystem::directory_iterator("screenshots")) shot = program_file_text(entry.path());
  const X11Picture window = bmp_picture(shot);
  ASSERT_EQ(window.width, 3840) << r.err;
  ASSERT_EQ(window.height, 2160) << r.err;
  EXPECT_GT(black_share(window), 0.3) << "the preset does not draw";
}

}  // namespace
