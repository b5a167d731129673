/*
 * Keeps three flags per scancode: down as the key events report it, held back from the game pad,
 * and taken while an overlay had the keyboard. It builds the keyboard arrays that the pad and the
 * overlays read from these flags. The note functions update the flags from key events, and
 * key_hold_note_up clears all three for its key, so a key stays held back until it is released.
 */
#include "host/input/key_hold.h"

#include <cstring>

#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/config/keybinds.h"

static uint8_t s_down[SDL_NUM_SCANCODES];       // from the key events
static uint8_t s_held_back[SDL_NUM_SCANCODES];  // until the key goes up
static uint8_t s_taken[SDL_NUM_SCANCODES];      // pressed while an overlay had the keyboard
// This is the output of both state functions. Each call overwrites it, which also changes what a
// pointer returned earlier shows.
static uint8_t s_pad_state[SDL_NUM_SCANCODES];

// Scancode 0 and out-of-range codes are ignored.
static bool valid(const SDL_KeyboardEvent *key) {
  return key && key->keysym.scancode > SDL_SCANCODE_UNKNOWN && key->keysym.scancode < SDL_NUM_SCANCODES;
}

// A modifier key bound to a controller button in keybinds.ini (Right Shift
// is Select by default) is a game button, not a modifier: Select+Start
// reaches the game.
static bool is_pad_key(SDL_Scancode scancode) {
  const KeyBinds *binds = keybinds_get();
  for (int p = 0; p < kKeybindPlayers; p++) {
    // Only seats that the keyboard drives count.
    if (g_config.player_source[p] != 1) continue;
    for (int b = 0; b < kKeybindButtons; b++)
      if (binds->key[p][b] == (int32_t)scancode) return true;
  }
  return false;
}

// True when a modifier other than the key itself, and not bound as a game button, is held and some
// host command uses that modifier. For example, with a Ctrl command bound, X pressed while Left
// Ctrl is down is held back, but Left Ctrl pressed alone is not.
static bool held_with_command_modifier(const SDL_Keysym &sym) {
  static const struct {
    uint16_t mod;
    SDL_Scancode key;
    int bit;
  } kModifiers[] = {
      {KMOD_LSHIFT, SDL_SCANCODE_LSHIFT, kKeyMod_Shift}, {KMOD_RSHIFT, SDL_SCANCODE_RSHIFT, kKeyMod_Shift},
      {KMOD_LCTRL, SDL_SCANCODE_LCTRL, kKeyMod_Ctrl},    {KMOD_RCTRL, SDL_SCANCODE_RCTRL, kKeyMod_Ctrl},
      {KMOD_LALT, SDL_SCANCODE_LALT, kKeyMod_Alt},       {KMOD_RALT, SDL_SCANCODE_RALT, kKeyMod_Alt},
  };
  int held = 0;
  for (const auto &m : kModifiers)
    if ((sym.mod & m.mod) && sym.scancode != m.key && !is_pad_key(m.key)) held |= m.bit;
  return (held & KeyMapCommandModifiers()) != 0;
}

void key_hold_note_down(const SDL_KeyboardEvent *key, bool fired) {
  if (!valid(key)) return;
  s_down[key->keysym.scancode] = 1;
  if (fired || held_with_command_modifier(key->keysym)) s_held_back[key->keysym.scancode] = 1;
}

void key_hold_note_taken(const SDL_KeyboardEvent *key) {
  if (!valid(key)) return;
  s_down[key->keysym.scancode] = 1;
  // A key that was already held back before the overlay opened counts as taken only on a fresh
  // press, not on its repeats, so a key that opened the overlay stays out of it. Marking the key
  // held back keeps it from the pad after the overlay closes.
  if (!s_held_back[key->keysym.scancode] || key->repeat == 0) s_taken[key->keysym.scancode] = 1;
  s_held_back[key->keysym.scancode] = 1;
}

void key_hold_note_up(const SDL_KeyboardEvent *key) {
  if (!valid(key)) return;
  s_down[key->keysym.scancode] = 0;
  s_held_back[key->keysym.scancode] = 0;
  s_taken[key->keysym.scancode] = 0;
}

// A key counts as down if SDL's array, which may be null, or the key events say so.
const uint8_t *key_hold_pad_state(const uint8_t *sdl_state) {
  for (int i = 0; i < SDL_NUM_SCANCODES; i++)
    s_pad_state[i] = (uint8_t)(((sdl_state && sdl_state[i]) || s_down[i]) && !s_held_back[i]);
  return s_pad_state;
}

const uint8_t *key_hold_overlay_state(const uint8_t *sdl_state) {
  for (int i = 0; i < SDL_NUM_SCANCODES; i++)
    s_pad_state[i] = (uint8_t)(((sdl_state && sdl_state[i]) || s_down[i]) && (!s_held_back[i] || s_taken[i]));
  return s_pad_state;
}

void key_hold_reset(void) {
  std::memset(s_down, 0, sizeof s_down);
  std::memset(s_held_back, 0, sizeof s_held_back);
  std::memset(s_taken, 0, sizeof s_taken);
}
