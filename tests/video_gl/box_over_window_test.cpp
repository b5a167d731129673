// The program on the Xvfb display with its message boxes on: a box raised
// before play stands over the game's window cleared to black, never over
// whatever the screen showed where the window opened (an earlier run's
// picture, another program's window). The screen is read with xwd and the
// windows are found with xdotool (both from x11-apps and xdotool, which
// scripts/deps.sh installs).
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::string command_output(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The first window xdotool finds for the search, by its geometry; empty
// when there is none.
Rect window_rect(const std::string &search) {
  const std::string shell =
      "\n" + command_output("xdotool search " + search + " getwindowgeometry --shell 2>/dev/null");
  Rect r;
  auto value = [&](const char *name) {
    const size_t at = shell.find(std::string("\n") + name + "=");
    return at == std::string::npos ? 0 : std::atoi(shell.c_str() + at + std::strlen(name) + 2);
  };
  r.x = value("X"), r.y = value("Y"), r.w = value("WIDTH"), r.h = value("HEIGHT");
  return r;
}

// The whole screen as 0x00RRGGBB pixels, row after row, from an XWD dump of
// the root window; empty when it could not be taken.
struct ScreenPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

ScreenPicture screen_picture(void) {
  const std::string d = command_output("xwd -root -silent 2>/dev/null");
  ScreenPicture picture;
  if (d.size() < 100) return picture;
  auto field = [&](int i) {
    const unsigned char *p = (const unsigned char *)d.data() + 4 * i;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
  };
  const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7), bits = field(11),
                 line = field(12), masks[3] = {field(14), field(15), field(16)}, colours = field(19);
  const size_t start = header + (size_t)colours * 12;
  if ((bits != 24 && bits != 32) || d.size() < start + (size_t)line * height) return picture;
  picture.width = (int)width, picture.height = (int)height;
  picture.pixels.resize((size_t)width * height);
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      const unsigned char *p = (const unsigned char *)d.data() + start + (size_t)y * line + x * (bits / 8);
      uint32_t v = 0;
      for (uint32_t b = 0; b < bits / 8; b++) v |= (uint32_t)p[b] << (byte_order ? (bits - 8 - 8 * b) : 8 * b);
      uint32_t rgb = 0;
      for (uint32_t mask : masks) {
        uint32_t channel = v & mask;
        while (mask && !(mask & 1)) mask >>= 1, channel >>= 1;
        rgb = rgb << 8 | (channel & 0xFF);
      }
      picture.pixels[(size_t)y * width + x] = rgb;
    }
  }
  return picture;
}

// A window of another program that fills the screen with one colour: what
// the screen shows where the game's window opens.
struct Backdrop {
  SDL_Window *window = nullptr;
  explicit Backdrop(uint32_t rgb) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
    window = SDL_CreateWindow("backdrop", 0, 0, mode.w, mode.h, SDL_WINDOW_BORDERLESS);
    SDL_Surface *surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    SDL_UpdateWindowSurface(window);
  }
  ~Backdrop() {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// The game's pixels that the box leaves in sight (a margin around the box
// for its frame): how many show the backdrop, and how many are black.
struct Uncovered {
  size_t backdrop = 0, black = 0, all = 0;
};

Uncovered uncovered_pixels(const ScreenPicture &screen, const Rect &game, const Rect &box, uint32_t backdrop) {
  Uncovered u;
  const Rect around = {box.x - 8, box.y - 8, box.w + 16, box.h + 16};
  for (int y = game.y; y < game.y + game.h && y < screen.height; y++) {
    for (int x = game.x; x < game.x + game.w && x < screen.width; x++) {
      if (around.holds(x, y)) continue;
      const uint32_t pixel = screen.at(x, y);
      u.all++;
      u.backdrop += pixel == backdrop;
      u.black += pixel == 0;
    }
  }
  return u;
}

// A read-only battery save brings its box before play, over the window the
// game has just opened (each output draws it its own way). The box comes
// up, and the window around it is black, on every output.
TEST(BoxOverWindow, ABoxBeforePlayStandsOverTheGamesWindowClearedToBlack) {
  ASSERT_TRUE(program_have_display());
  for (const char *tool : {"xwd", "xdotool"})
    ASSERT_FALSE(command_output(std::string("command -v ") + tool).empty()) << tool << " is not installed";
  TempDir dir;
  std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
  std::filesystem::create_directory("saves");
  std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
  write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x40));
  ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
  // Boxes on: the environment of a run on the display without the switch
  // that keeps them on standard error.
  std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "HALVEX_RUN_FRAMES=1000000"};
  for (const std::string &e : program_display_env())
    if (e.rfind("HALVEX_NO_DIALOGS=", 0) != 0) env.push_back(e);
  const uint32_t kBackdrop = 0xC040C0;
  Backdrop backdrop(kBackdrop);
  ASSERT_NE(backdrop.window, nullptr) << SDL_GetError();
  for (const char *output : {"SDL-Software", "OpenGL"}) {
    SCOPED_TRACE(output);
    std::ofstream("config.ini") << "[Graphics]\nOutputMethod = " << output << "\n";
    const pid_t pid = program_start({"a.sfc"}, env, "run.out", "run.err", 60);
    ASSERT_GT(pid, 0);
    Rect box, game;
    for (int i = 0; i < 300 && !box.w; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      box = window_rect("--name '^Battery save is read-only$'");
    }
    game = window_rect("--class '^brinmoor$'");
    // The box is drawn by another connection than the window's picture:
    // the screen may take a moment to show both.
    Uncovered seen;
    for (int i = 0; i < 30; i++) {
      seen = uncovered_pixels(screen_picture(), game, box, kBackdrop);
      if (seen.all && !seen.backdrop) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // SDL draws a box in a process of its own: it is answered, and goes
    // before the next run looks for one.
    const std::string box_window = "xdotool search --name '^Battery save is read-only$'";
    for (int i = 0; i < 50 && !command_output(box_window).empty(); i++) {
      command_output(box_window + " windowfocus key --window %1 Return 2>/dev/null");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_GT(box.w, 0) << program_file_text("run.err");
    ASSERT_GT(game.w, 0) << program_file_text("run.err");
    ASSERT_GT(seen.all, (size_t)game.w * game.h / 2);
    EXPECT_EQ(seen.backdrop, 0u);
    EXPECT_EQ(seen.black, seen.all);
  }
}

}  // namespace
