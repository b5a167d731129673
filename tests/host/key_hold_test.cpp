// The keys the pad and an open overlay see: a key that fired a hotkey stays
// out of both until it is released, a key an overlay took stays out of the
// game's pad until it is released.
#include <SDL.h>
#include <gtest/gtest.h>

#include "host/input/key_hold.h"

namespace key_hold {

SDL_KeyboardEvent key(SDL_Scancode scancode, bool repeat = false) {
  SDL_KeyboardEvent e = {};
  e.keysym.scancode = scancode;
  e.repeat = repeat ? 1 : 0;
  return e;
}

bool in_overlay(SDL_Scancode s) { return key_hold_overlay_state(nullptr)[s] != 0; }
bool in_pad(SDL_Scancode s) { return key_hold_pad_state(nullptr)[s] != 0; }

TEST(KeyHold, AHotkeysKeyStaysOutOfTheOverlayItOpened) {
  key_hold_reset();
  const SDL_Scancode x = SDL_SCANCODE_X, z = SDL_SCANCODE_Z, j = SDL_SCANCODE_J;
  SDL_KeyboardEvent e = key(x);
  key_hold_note_down(&e, true);  // x fired a hotkey that opened an overlay
  e = key(z);
  key_hold_note_down(&e, false);  // z is held as a game button
  EXPECT_FALSE(in_overlay(x));
  EXPECT_TRUE(in_overlay(z));
  e = key(x, true);
  key_hold_note_taken(&e);  // x's repeats reach the overlay's event pump
  EXPECT_FALSE(in_overlay(x));
  key_hold_note_up(&e);
  e = key(x);
  key_hold_note_taken(&e);  // pressed anew while the overlay is open
  EXPECT_TRUE(in_overlay(x));
  e = key(j);
  key_hold_note_taken(&e);
  EXPECT_TRUE(in_overlay(j));
  // Back in the game: keys the overlay took stay off the pad until released.
  EXPECT_FALSE(in_pad(x));
  EXPECT_FALSE(in_pad(j));
  EXPECT_TRUE(in_pad(z));
  key_hold_note_up(&e);
  e = key(j);
  key_hold_note_down(&e, false);
  EXPECT_TRUE(in_pad(j));
  key_hold_reset();
}

}  // namespace key_hold
