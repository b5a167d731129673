// The whole desktop program in-process: its hotkeys, pressed as SDL events,
// open the savestate browser and then the rewind filmstrip, keys typed a moment later steer
// each modal loop, and each presents its overlay over the frozen picture,
// which the dump switches write out.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/config/key_map.h"
#include "support/desktop_run.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// The PPM's size and the colour at (x, y).
struct Ppm {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    size_t i = ((size_t)y * w + x) * 3;
    return (uint32_t)rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2];
  }
};

Ppm read_ppm(const std::string &path) {
  Ppm p;
  std::vector<uint8_t> bytes = read_file_bytes(path);
  int maxval = 0, consumed = 0;
  if (bytes.empty() || std::sscanf((const char *)bytes.data(), "P6 %d %d %d%n", &p.w, &p.h, &maxval, &consumed) != 3)
    return p;
  p.rgb.assign(bytes.begin() + consumed + 1, bytes.end());
  if (p.rgb.size() != (size_t)p.w * p.h * 3) p.w = p.h = 0;
  return p;
}

// Keys arrive from a timer half a second after a hotkey, while its modal loop
// pumps events (the main loop's own pump has run by then).
uint32_t type_keys(uint32_t, void *param) {
  for (const SDL_Keycode *k = (const SDL_Keycode *)param; *k; k++) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = *k;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
  }
  return 0;
}

int g_frames;
const SDL_Keycode kBrowserKeys[] = {SDLK_DOWN, SDLK_ESCAPE, 0};
const SDL_Keycode kRewindKeys[] = {SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_RETURN, 0};

// The key the configuration binds to `command` (the state-menu defaults put
// the overlays on F7 and F8, the older ones on F11 and F12).
SDL_Keycode key_for(int command) {
  for (SDL_Keycode k : {SDLK_F7, SDLK_F8, SDLK_F11, SDLK_F12})
    if (FindCmdForSdlKey(k, 0) == command) return k;
  return SDLK_UNKNOWN;
}

// A hotkey pressed as SDL delivers it, twice before the loop's next pass: the
// loop takes it once.
void press_twice(int command) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key_for(command);
  SDL_PushEvent(&e);
  e.key.repeat = 1;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.repeat = 0;
  SDL_PushEvent(&e);
}

void press_hotkeys(void) {
  g_frames++;
  if (g_frames == 40) {
    press_twice(kCmd_SaveStateMenu);
    SDL_AddTimer(500, type_keys, (void *)kBrowserKeys);
  } else if (g_frames == 120) {
    press_twice(kCmd_Rewind);
    SDL_AddTimer(500, type_keys, (void *)kRewindKeys);
  }
}

TEST(OverlayProgram, HotkeysOpenTheBrowserAndTheFilmstripInTheRealLoop) {
  TempDir dir;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = press_hotkeys;
  g_frames = 0;
  const DesktopRun run =
      desktop_run(game, "showcase_hirom", 200, {"HALVEX_OVERLAY_DUMP=menu.ppm", "HALVEX_REWIND_DUMP=strip.ppm"});
  const std::string &log = run.err;
  EXPECT_EQ(run.exit_code, 0) << log;
  EXPECT_EQ(program_text_count(log, "save-state browser OPEN"), 1u) << log;
  EXPECT_EQ(program_text_count(log, "save-state browser CLOSED"), 1u) << log;
  EXPECT_EQ(program_text_count(log, "rewind filmstrip OPEN"), 1u) << log;
  EXPECT_EQ(program_text_count(log, "rewind filmstrip CLOSED"), 1u) << log;
  // The browser's panel fills the doubled frame: its header colour at the top.
  Ppm menu = read_ppm("menu.ppm");
  ASSERT_EQ(menu.w, 512) << log;
  ASSERT_EQ(menu.h, 448);
  EXPECT_EQ(menu.at(2, 2), 0x171B25u);
  // The filmstrip sits across the bottom 176 rows; the picture stays above.
  Ppm strip = read_ppm("strip.ppm");
  ASSERT_EQ(strip.w, 512) << log;
  ASSERT_EQ(strip.h, 448);
  EXPECT_EQ(strip.at(2, 448 - 176 + 140), 0x171B25u);  // the strip's footer
  EXPECT_EQ(strip.at(12, 448 - 176 + 10), 0xFFD24Du);  // the title's first stroke
  EXPECT_NE(strip.at(12, 100), 0xFFD24Du);             // the picture above it
}

}  // namespace
