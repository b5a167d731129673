// On-screen display: the status line (frame rate and turbo marker), one
// transient message (with the notices that wait their turn for its place)
// and the volume bar, each built on demand as an ARGB image that the
// presentation path blends over the frame. Main thread only.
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
// Shows text (cut to 63 characters) for duration_ms, 2000 when below 1, at
// once, in place of the message shown. A notice it replaces on screen waits
// to be shown again, whole.
void snes_osd_push(const char *text, int duration_ms);
// The answer to a key the player pressed (a screenshot saved or not): as
// snes_osd_push, whole (it is laid out in lines like a notice), so that the
// player sees it as the key acts and the next answer replaces it.
void snes_osd_push_key_result(const char *text, int duration_ms);
// What a notice is about: warnings about saves are said before the others,
// while the player can still put them right.
enum OsdNoticeKind { kOsdNotice, kOsdNoticeSaves };
// A notice: said on screen for duration_ms from the first picture that shows
// it, and never dropped or cut. It takes the message place when that is
// free, else waits its turn behind the notices before it; a warning about
// saves waits ahead of the others, and takes the place at once from any
// message but another such warning. The same words on screen or waiting are
// said once. One that needs more lines than a part may take (half the
// picture's) is shown in parts, each its own turn and its share of the time
// (at least 4 s), one after the other; the run's notes get the whole text
// once, as its first part is shown ("osd shows: ...").
void snes_osd_push_notice(const char *text, int duration_ms, OsdNoticeKind kind = kOsdNotice);
// A notice of the present state of `subject` (a shader preset used or not):
// as snes_osd_push_notice, but it takes the place of what was said of the
// same subject before: at once when that is on screen, in its turn when it
// waits. A state that changes often (a window dragged back and forth) so
// leaves its newest state to be read, never a line of notices each out of
// date; the same words already shown or waiting are said once.
void snes_osd_push_notice_about(const char *subject, const char *text, int duration_ms);
// How long a text is given to be read on screen: 4 s and 50 ms a byte, at
// most 30 s (a box's text said on the game's screen is given that).
int snes_osd_reading_ms(const char *text);
// The room the picture gives the message image: characters a line (8-64)
// and lines (1-24, the status line included). A message is laid out in it,
// broken at blanks, a path after its slashes, so that a path that fits a
// line reads as one piece. 64 and 24 until set.
void snes_osd_set_text_area(int columns, int rows);
// The message on screen (a notice from when it takes the place; the part
// shown of a long one), "" when none.
const char *snes_osd_message(void);
// Takes the message off the screen when it is the one shown (a notice that
// lasts as long as a state, like pause, ends with it; a part the player has
// read makes way for the next).
void snes_osd_drop_message(const char *text);
// The slot number as the player sees it (the browser's SLOT 01 is slot 1).
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
void snes_osd_note_volume(int percent);
// Each out pointer may be null. 1 with the image while it is shown, else 0.
int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height);
// The status and message image, as a picture shows it: a notice's time
// starts when this first hands it out.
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
