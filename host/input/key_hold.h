// Keys the pad does not see. The keyboard pad is read from the keys held
// each frame (keybinds.ini), so a key that starts a host command would also
// press the game button bound to it: Alt+Return would toggle fullscreen and
// press Start. A key that fired a host command, a key pressed while a
// modifier that some command uses is held, and a key an overlay took are
// held back from the pad until that key is released.
#pragma once
#include <SDL.h>

#include <cstdint>

// A key went down in the main loop; fired: it started a host command.
void key_hold_note_down(const SDL_KeyboardEvent *key, bool fired);
// A key went down while a modal overlay had the keyboard.
void key_hold_note_taken(const SDL_KeyboardEvent *key);
void key_hold_note_up(const SDL_KeyboardEvent *key);
// The keyboard as the pad reads it, indexed by scancode: the keys SDL holds
// or the key events said went down, less the keys held back.
const uint8_t *key_hold_pad_state(const uint8_t *sdl_state);
// The keyboard as an overlay reads it while it has the keyboard: the keys
// down, less those held back before it opened (a key that opened it keeps
// out); a key pressed while it is open counts. Shares its buffer with
// key_hold_pad_state.
const uint8_t *key_hold_overlay_state(const uint8_t *sdl_state);
void key_hold_reset(void);
