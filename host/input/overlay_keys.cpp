#include "host/input/overlay_keys.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/config/keybinds.h"
#include "host/input/commands.h"
#include "host/input/key_hold.h"

namespace {

// keybinds.ini rows and the Controls command of the same button.
enum Button { kA, kB, kX, kUp, kDown };
const int kKeybindRow[] = {0, 1, 2, 8, 9};
const int kControlsIndex[] = {6, 7, 8, 0, 1};

// The panel's row runs from x = 20 to the edge at 8 pixels a character.
constexpr size_t kHintWidth = 61;

bool keyboard_drives_seat1(void) { return g_config.player_source[0] == 1; }

void upper(char *text) {
  for (; *text; text++) *text = (char)std::toupper((unsigned char)*text);
}

// The name of the key bound to a seat-1 button, upper-cased; "" unbound.
void key_name(Button b, char *out, size_t size) {
  out[0] = 0;
  if (keyboard_drives_seat1()) {
    int32_t scancode = keybinds_get_button(1, kKeybindRow[b]);
    if (scancode > 0 && scancode < SDL_NUM_SCANCODES)
      std::snprintf(out, size, "%s", SDL_GetScancodeName((SDL_Scancode)scancode));
  } else if (uint16_t code = KeyMapCodeForCommand(kCmd_Controls + kControlsIndex[b])) {
    SDL_Keycode key = (code & 0x1FF) | ((code & kKeyMod_ScancodeFlag) ? SDLK_SCANCODE_MASK : 0);
    std::snprintf(out, size, "%s%s%s%s", (code & kKeyMod_Ctrl) ? "Ctrl+" : "", (code & kKeyMod_Shift) ? "Shift+" : "",
                  (code & kKeyMod_Alt) ? "Alt+" : "", SDL_GetKeyName(key));
  }
  upper(out);
}

}  // namespace

void overlay_keys_poll(void) {
  if (!keyboard_drives_seat1()) return;
  const uint8_t *keys = key_hold_overlay_state(SDL_GetKeyboardState(nullptr));
  g_input_state = (g_input_state & ~0xFFFu) | (keybinds_read_player_runner(keys, 1) & 0xFFFu);
}

void overlay_keys_browser_hint(char *out, size_t size) {
  if (!out || size == 0) return;
  char up[40], down[40], a[40], x[40], slot[96] = "", load[64] = "", save[64] = "";
  key_name(kUp, up, sizeof up);
  key_name(kDown, down, sizeof down);
  key_name(kA, a, sizeof a);
  key_name(kX, x, sizeof x);
  if (!std::strcmp(up, "UP") && !std::strcmp(down, "DOWN")) {
    std::snprintf(slot, sizeof slot, "  ARROWS SLOT");
  } else if (up[0] && down[0]) {
    std::snprintf(slot, sizeof slot, "  %s/%s SLOT", up, down);
  }
  if (a[0]) std::snprintf(load, sizeof load, "  %s LOAD", a);
  if (x[0]) std::snprintf(save, sizeof save, "  %s SAVE", x);
  // Loading and saving matter most; the slot keys and the quick slot's go
  // first when the names are too long for the row.
  const char *kBack = "  ESC BACK", *kQuick = "  Q QUICK";
  char text[256];
  for (int drop = 0; drop < 3; drop++) {
    std::snprintf(text, sizeof text, "KEYS:%s%s%s%s%s", drop < 2 ? slot : "", load, save, kBack,
                  drop < 1 ? kQuick : "");
    if (std::strlen(text) - 1 <= kHintWidth) break;
  }
  // "KEYS:" and the first part are one blank apart, not two.
  std::memmove(text + 5, text + 6, std::strlen(text + 6) + 1);
  if (std::strlen(text) > kHintWidth) text[kHintWidth] = 0;
  std::snprintf(out, size, "%s", text);
}
