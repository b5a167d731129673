// The whole desktop program in-process on the SDL-Software output: paused,
// the window gets smaller, goes fullscreen and comes back (the window-size
// key and Alt+Return, as SDL key events from a timer while the paused loop
// pumps them). After each change the paused picture must be shown again at
// the new size, as the running game shows it at that size: each picture is
// the one the window was given to show, as SDL's dummy video driver saves it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace {

struct PwShownPicture {
  bool paused = false;  // presented while the game was paused
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

// SDL's dummy video driver saves every picture it is given to show while
// SDL_VIDEO_DUMMY_SAVE_FRAMES is set, as SDL_window<id>-<n>.bmp in order;
// the present hook notes, for each presentation made meanwhile, whether the
// game was paused.
std::vector<bool> g_pw_saved_paused;
uint32_t g_pw_frame;

int pw_note_presentation(uint32_t *, int, const uint32_t *, int, int, double) {
  if (std::getenv("SDL_VIDEO_DUMMY_SAVE_FRAMES")) g_pw_saved_paused.push_back(g_host.paused);
  return 0;  // the program draws the picture as always
}

void pw_save_frames(bool on) {
  if (on) {
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
  } else {
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
  }
}

std::vector<PwShownPicture> pw_shown_pictures(void) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator("."))
    if (e.path().extension() == ".bmp") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<PwShownPicture> shown;
  for (size_t i = 0; i < names.size() && i < g_pw_saved_paused.size(); i++) {
    SDL_Surface *bmp = SDL_LoadBMP(names[i].c_str());
    SDL_Surface *s = bmp ? SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB888, 0) : nullptr;
    SDL_FreeSurface(bmp);
    if (!s) continue;
    PwShownPicture p;
    p.paused = g_pw_saved_paused[i];
    p.w = s->w;
    p.h = s->h;
    for (int y = 0; y < s->h; y++) {
      const uint32_t *row = (const uint32_t *)((const uint8_t *)s->pixels + (size_t)s->pitch * y);
      p.px.insert(p.px.end(), row, row + s->w);
    }
    SDL_FreeSurface(s);
    shown.push_back(std::move(p));
  }
  return shown;
}

void pw_push_key(SDL_Keycode key, uint16_t mod) { desktop_tap_key(SDL_GetScancodeFromKey(key), mod); }

uint32_t pw_toggle_fullscreen(uint32_t, void *) {
  pw_push_key(SDLK_RETURN, KMOD_LALT);
  return 0;
}

uint32_t pw_toggle_pause(uint32_t, void *) {
  pw_push_key(SDLK_p, KMOD_LSHIFT);
  return 0;
}

uint32_t pw_window_smaller(uint32_t, void *) {
  pw_push_key(SDLK_o, 0);
  return 0;
}

// Frame 10 pauses (Shift+P, the pause that does not dim). While paused, 400
// ms apart: the window gets smaller (512 x 448 to 320 x 240), goes
// fullscreen and comes back (at 320 x 240); then the game goes on, and at
// frame 20 the window goes fullscreen again, so that the running game shows
// every size the paused picture was shown at. The pictures shown from
// frame 10 to 11 and from 20 to 23 are kept.
void pw_pause_and_toggle(void) {
  ++g_pw_frame;
  if (g_pw_frame == 10 || g_pw_frame == 20) pw_save_frames(true);
  if (g_pw_frame == 12 || g_pw_frame == 24) pw_save_frames(false);
  if (g_pw_frame == 20) pw_push_key(SDLK_RETURN, KMOD_LALT);
  if (g_pw_frame != 10) return;
  pw_push_key(SDLK_p, KMOD_LSHIFT);
  SDL_AddTimer(400, pw_window_smaller, nullptr);
  SDL_AddTimer(800, pw_toggle_fullscreen, nullptr);
  SDL_AddTimer(1200, pw_toggle_fullscreen, nullptr);
  SDL_AddTimer(1600, pw_toggle_pause, nullptr);
}

// Equal but for the top left quarter, where the paused picture carries the
// "Paused" notice.
bool pw_same_outside_notice(const PwShownPicture &a, const PwShownPicture &b) {
  if (a.w != b.w || a.h != b.h) return false;
  for (int y = 0; y < a.h; y++)
    for (int x = 0; x < a.w; x++) {
      if (x < a.w / 2 && y < a.h / 4) continue;
      if (a.px[(size_t)y * a.w + x] != b.px[(size_t)y * a.w + x]) return false;
    }
  return true;
}

TEST(PausedWindow, EachChangeOfTheWindowShowsThePausedPictureAtTheNewSize) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[Graphics]\nOutputMethod = SDL-Software\n"
                                 "WindowSize = 512x448\n[KeyMap]\nWindowSmaller = O\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = pw_pause_and_toggle;
  game.present = pw_note_presentation;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 26);
  pw_save_frames(false);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<PwShownPicture> shown = pw_shown_pictures();

  // The sizes the paused picture was shown at, in order: the window's, the
  // smaller window's and the screen's.
  std::vector<const PwShownPicture *> paused;
  for (const PwShownPicture &p : shown)
    if (p.paused && (paused.empty() || p.w != paused.back()->w || p.h != paused.back()->h)) paused.push_back(&p);
  ASSERT_GE(paused.size(), 3u) << shown.size() << " pictures";
  EXPECT_EQ(paused[0]->w, 512);
  EXPECT_EQ(paused[1]->w, 320);
  EXPECT_GT(paused[2]->w, 512);
  // Every paused picture is the running game's picture at its size.
  for (const PwShownPicture &p : shown) {
    if (!p.paused) continue;
    SCOPED_TRACE(std::to_string(p.w) + "x" + std::to_string(p.h));
    const PwShownPicture *running = nullptr;
    for (const PwShownPicture &q : shown)
      if (!q.paused && q.w == p.w && q.h == p.h) running = &q;
    ASSERT_TRUE(running) << "the game never ran at that size";
    EXPECT_TRUE(pw_same_outside_notice(p, *running));
  }
}

}  // namespace
