// The on-screen display over HD mode 7, read back from the window: the whole
// program runs in-process on the Xvfb display with the OpenGL output and the
// rotating mode-7 floor redrawn at 4x; keys go in as SDL key events. The
// volume bar crosses from native lines into the redrawn floor and must show
// whole, and pause must show: the picture dimmed, "Paused" over it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

// A window screenshot: 1024 x 896, four window pixels to a frame pixel.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // bottom row first, as the BMP keeps them
  // The frame pixel (x, y), from the middle of its 4 x 4 block.
  uint32_t at(int x, int y) const { return px[(size_t)(h - 1 - (4 * y + 1)) * w + 4 * x + 1] & 0xFFFFFF; }
};

std::vector<Shot> take_shots(void) {
  std::vector<std::filesystem::path> names;
  if (std::filesystem::exists("screenshots"))
    for (auto &e : std::filesystem::directory_iterator("screenshots")) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  std::vector<Shot> shots;
  for (auto &name : names) {
    std::ifstream f(name, std::ios::binary);
    std::vector<char> head(54);
    f.read(head.data(), 54);
    Shot s;
    std::memcpy(&s.w, &head[18], 4);
    std::memcpy(&s.h, &head[22], 4);
    if (s.w != 1024 || s.h != 896) continue;
    s.px.resize((size_t)s.w * s.h);
    f.read((char *)s.px.data(), (std::streamsize)(s.px.size() * 4));
    shots.push_back(s);
  }
  return shots;
}

void push_key(SDL_Keycode key) {
  SDL_Event e = {};
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.type = SDL_KEYDOWN;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}

uint32_t g_frame;

// Frame 20: volume down (the bar shows for 1.5 s in the next presentation,
// the 21st, which the renderer saves as presented). Frame 80: PauseDimmed,
// which shows the paused picture at once (the 81st presentation, also
// saved), and PauseDimmed again to go on. (The Screenshot key's shots hold
// the game's picture alone, without the on-screen display.)
void press_keys(void) {
  g_frame++;
  if (g_frame == 20) {
    push_key(SDLK_KP_MINUS);
  } else if (g_frame == 80) {
    push_key(SDLK_p);
    push_key(SDLK_p);
  }
}

int channel_max(uint32_t c) { return std::max({(int)(c >> 16) & 255, (int)(c >> 8) & 255, (int)c & 255}); }

TEST(OsdHdProgram, VolumeBarAndPauseShowOverTheRedrawnFloor) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  if (!program_have_display()) GTEST_SKIP() << "no X display";
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 75\n[Graphics]\nOutputMethod = OpenGL\n"
                                 "WindowSize = 1024x896\nIgnoreAspectRatio = 1\nMode7Enabled = 1\nMode7Scale = 4\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = press_keys;
  g_frame = 0;
  const DesktopRun run = desktop_run(game, "mode7_spin_program_lorom", 100, {"HALVEX_WINDOW_SCREENSHOT_FRAME=21,81"});
  const std::string &out = run.out, &err = run.err;
  ASSERT_EQ(run.exit_code, 0) << err;
  ASSERT_NE(err.find("[snes-hd] mode=visible-samples requested=4x"), std::string::npos) << err;
  std::vector<Shot> shots = take_shots();
  ASSERT_EQ(shots.size(), 2u) << out << err;
  if (const char *keep = getenv("HALVEX_KEEP_SCREENSHOTS"))
    std::filesystem::copy("screenshots", keep,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);

  // The bar (60 x 160, halved) sits at x 224-253, rows 72-151; its track
  // column 238 is grey from row 74 and white (70 %) from row 93 to 137. The
  // floor starts at line 100, below which the GPU redraws every pixel.
  const Shot &bar = shots[0];
  for (int y = 74; y <= 137; y++) {
    SCOPED_TRACE(y);
    EXPECT_EQ(bar.at(238, y), y < 93 ? 0x505050u : 0xFFFFFFu);
  }
  // The label "70%" under the track, in the floor too.
  int white = 0;
  for (int y = 141; y < 149; y++)
    for (int x = 226; x < 252; x++) white += bar.at(x, y) == 0xFFFFFFu;
  EXPECT_GT(white, 20);

  // Paused: the sky (native) and the floor (HD) dimmed by black at alpha 159,
  // the notice's white letters over its dark box at the top left.
  const Shot &paused = shots[1];
  // The sky is blue (0x0000FF) between moving stripes: dimmed, 0x000060.
  int dim_blue = 0, sky_pixels = 0;
  for (int y = 20; y < 96; y += 3)
    for (int x = 0; x < 216; x += 5) {
      sky_pixels++;
      dim_blue += paused.at(x, y) == 0x000060u;
      EXPECT_LE(channel_max(paused.at(x, y)), 96) << x << "," << y;
    }
  EXPECT_GT(dim_blue, sky_pixels / 2);
  // (The volume bar, drawn over the dimmed picture, may still show at the
  // right edge.)
  for (int y = 110; y < 224; y += 7)
    for (int x = 0; x < 216; x += 9) EXPECT_LE(channel_max(paused.at(x, y)), 97) << x << "," << y;
  int letters = 0, box = 0;
  for (int y = 2; y < 14; y++)
    for (int x = 2; x < 54; x++) {
      letters += paused.at(x, y) == 0xFFFFFFu;
      box += paused.at(x, y) == 0x202020u;
    }
  EXPECT_GT(letters, 30);
  EXPECT_GT(box, 100);
}

}  // namespace
