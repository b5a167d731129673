// The keyboard as the modal overlays read it, and the keys their legends
// name. An overlay is steered by seat 1's pad word; the keyboard's share of
// it comes from the same bindings the game reads: keybinds.ini while the
// keyboard drives seat 1, else the Controls keys of [KeyMap]. The legend is
// drawn from those bindings, so it names the keys that act.
#pragma once
#include <cstddef>
#include <cstdint>

// Rebuilds seat 1's bits of the keyboard word from the keys down now, when
// the keyboard drives seat 1 (the Controls commands set them otherwise).
void overlay_keys_poll(void);
// The savestate browser's keyboard row ("KEYS: ARROWS SLOT  X LOAD ..."),
// at most 61 characters, the width of the panel's row.
void overlay_keys_browser_hint(char *out, size_t size);
