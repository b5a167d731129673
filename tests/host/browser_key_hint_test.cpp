// The savestate browser's keyboard row names the keys that steer it: those of
// keybinds.ini while the keyboard drives seat 1, else the Controls keys of
// [KeyMap]; long names give way so that the row fits the panel.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/config/keybinds.h"
#include "host/input/overlay_keys.h"
#include "support/config_fixture.h"

namespace browser_key_hint {

enum Row { kA = 0, kX = 2, kUp = 8, kDown = 9 };

std::string hint(void) {
  char text[64];
  overlay_keys_browser_hint(text, sizeof text);
  return text;
}

TEST(BrowserKeyHint, NamesTheKeysInUse) {
  struct Case {
    const char *what;
    int source;            // SourceP1: 1 keyboard
    const char *controls;  // a [KeyMap] Controls line, or null
    struct Bind {
      int row = -1;  // none
      SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
    } binds[4];
    const char *expected;
  } cases[] = {
      {"defaults", 1, nullptr, {}, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK"},
      {"keybinds.ini moved", 1, nullptr,
       {{kA, SDL_SCANCODE_J}, {kX, SDL_SCANCODE_K}, {kUp, SDL_SCANCODE_W}, {kDown, SDL_SCANCODE_S}},
       "KEYS: W/S SLOT  J LOAD  K SAVE  ESC BACK  Q QUICK"},
      {"a unbound: no load key", 1, nullptr, {{kA, SDL_SCANCODE_UNKNOWN}},
       "KEYS: ARROWS SLOT  S SAVE  ESC BACK  Q QUICK"},
      {"long names: the slot and quick keys give way", 1, nullptr,
       {{kA, SDL_SCANCODE_RSHIFT}, {kX, SDL_SCANCODE_LCTRL}, {kUp, SDL_SCANCODE_KP_8}, {kDown, SDL_SCANCODE_KP_2}},
       "KEYS: RIGHT SHIFT LOAD  LEFT CTRL SAVE  ESC BACK"},
      {"seat 1 on a pad: [KeyMap] Controls", 2, "I, K, J, L, Right Shift, Return, Ctrl+X, Z, S, A, C, V", {},
       "KEYS: I/K SLOT  CTRL+X LOAD  S SAVE  ESC BACK  Q QUICK"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ConfigFixtureState state;
    if (c.controls) {
      char line[128];
      std::snprintf(line, sizeof line, "%s", c.controls);
      KeyMapHandleLine("Controls", line);
    }
    KeyMapAddDefaults();
    keybinds_reset_player(1);
    for (const auto &b : c.binds)
      if (b.row >= 0) keybinds_set_button(1, b.row, b.key);
    g_config.player_source[0] = c.source;
    std::string text = hint();
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(text.size(), 61u);
  }
  keybinds_reset_player(1);
}

}  // namespace browser_key_hint
