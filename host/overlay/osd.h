// On-screen display: the status line (frame rate and turbo marker), one
// transient message and the volume bar, each built on demand as an ARGB
// image that the presentation path blends over the frame. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Renderer;

void snes_osd_toggle_fps(void);
void snes_osd_set_fps_visible(bool visible);
bool snes_osd_fps_visible(void);
void snes_osd_note_frame(void);
float snes_osd_fps(void);
void snes_osd_set_turbo(bool on);
bool snes_osd_turbo(void);
// Shows text (cut to 63 characters) for duration_ms, 2000 when below 1.
void snes_osd_push(const char *text, int duration_ms);
// A notice: shown like a pushed message when the message place is free,
// else shown in turn once the messages before it have run out (at most eight
// wait; a further one is dropped). A notice wider than the picture is said in
// parts of at most 31 characters, broken after blanks, or after slashes
// where a part has no blank (a path).
void snes_osd_push_notice(const char *text, int duration_ms);
// The message on screen, "" when none.
const char *snes_osd_message(void);
// Takes the message off the screen when it is the one shown (a notice that
// lasts as long as a state, like pause, ends with it).
void snes_osd_drop_message(const char *text);
// The slot number as the player sees it (the browser's SLOT 01 is slot 1).
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
void snes_osd_note_volume(int percent);
// Each out pointer may be null. 1 with the image while it is shown, else 0.
int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height);
int snes_osd_image(const uint32_t **pixels, int *width, int *height);
bool snes_osd_needs_present(void);
// Changes whenever what the OSD shows changes: a message shown, dropped or
// run out, the volume bar shown, moved or run out. A caller that draws only
// on demand (the paused picture) redraws when it differs from the last.
uint32_t snes_osd_revision(void);
void snes_osd_present_done(void);
void snes_osd_draw_sdl(SDL_Renderer *renderer);

// The clocks the OSD reads: millisecond ticks and a performance counter with
// its frequency. SDL's by default; tests put fixed clocks in.
struct OsdClock {
  uint32_t (*ticks_ms)(void);
  uint64_t (*counter)(void);
  uint64_t (*frequency)(void);
};
void snes_osd_set_clock(const OsdClock *clock);
// Back to the start-up state (no counter, no turbo, no message, no bar).
void snes_osd_reset(void);
