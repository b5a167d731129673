// The savestate browser: a modal menu over the frozen game for the twelve
// numbered slots and the quick slot (index 12), driven by the pad word and
// the keyboard, which saves and loads slots, writes a ".thumb" picture beside
// every slot it saves and renders itself into a 512 x 448 panel image.
// Main thread only.
#pragma once
#include <cstdint>

enum { kMenuPanelW = 512, kMenuPanelH = 448, kMenuSlotCount = 13, kMenuComposeCapacity = 0x40000 };

uint32_t snes_savestate_menu_filter_guest_input(uint32_t input);
bool snes_savestate_menu_poll_open(uint32_t buttons);
bool snes_savestate_menu_is_open(void);
void snes_savestate_menu_note_frame(const uint32_t *pixels, int pitch, int width, int height);
void snes_savestate_menu_poll_nav(uint32_t buttons, uint32_t ticks_ms);
void snes_savestate_menu_handle_key(int32_t sdl_key, bool repeat);
void snes_savestate_menu_close(void);
typedef int StateThumbnailComposer(uint32_t *target, int capacity, int *width, int *height);
void snes_savestate_menu_set_compose(StateThumbnailComposer *compose);

int snes_savestate_menu_selected(void);
// A slot's state and its picture are two files, published one after the
// other. Before a new state is published the slot's picture goes aside,
// tied to the state it shows (runtime/state/slot_picture.h); note_slot_saved
// writes the new picture (or drops the old one when there is none to hand),
// note_slot_not_saved puts the old one back. A save cut short after the new
// state was published leaves the state without a picture, never beside an
// older one, whatever the clock said when each was written; one cut short
// before leaves the old state, and start-up puts its picture back.
// note_slot_saving answers false, with the failure noted, when the picture's
// name is a link its picture is not written through (the rule of a slot's picture):
// then the slot is not saved at all.
bool snes_savestate_menu_note_slot_saving(int slot);
void snes_savestate_menu_note_slot_saved(int slot);
void snes_savestate_menu_note_slot_not_saved(int slot);
// The panel while open (redrawn when stale), else null, 0, 0 and 0.
int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
void snes_savestate_menu_viewport(int width, int height, int *x, int *y, int *w, int *h);
// The browser's status line (empty when none).
const char *snes_savestate_menu_status(void);
// The keyboard row of the legend, naming the keys in use (the host draws it
// from its bindings); empty or null puts back the default keys' row.
void snes_savestate_menu_set_key_hint(const char *text);
const char *snes_savestate_menu_key_hint(void);

// Entry points a netplay session drives; in this build no session exists.
void snes_savestate_menu_netplay_show(bool host);
void snes_savestate_menu_netplay_hide(void);
void snes_savestate_menu_netplay_cursor(int index);
void snes_savestate_menu_netplay_status(const char *format, int index);
int snes_savestate_menu_netplay_write_slot(int index);

// Back to the start-up state (closed, slot 0, no thumbnails); for tests.
void snes_savestate_menu_reset(void);
