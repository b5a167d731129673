// The two modal loops in which the guest is frozen: the rewind filmstrip
// and the savestate browser. Each pumps events, steers its overlay from the
// pads and the keyboard, presents the frozen picture with the overlay over
// it, and on closing keeps still-held buttons away from the guest until they
// are released.
#pragma once
#include <SDL.h>

#include <cstdint>

typedef void OverlayKeyHandler(int32_t sdl_key, bool repeat);

// `running` is the main loop's flag; a quit event clears it and closes the
// overlay. The rewind loop samples the state generation into
// `state_generation`, the one the main loop watches, before its hook runs:
// a committed rewind is not a state change for the main loop.
void RunRewindLoop(bool *running, uint64_t *state_generation);
void RunSavestateMenuLoop(bool *running);
// Takes the queued events up to and including the next fresh key press, so
// that the loop reads each press held before its release comes.
void PumpOverlayEvents(bool *running, OverlayKeyHandler *handler);
void RewindKeyDown(int32_t sdl_key, bool repeat);
// The buttons the overlays read: pads, keyboard and seat 1's stick.
uint32_t overlay_buttons(void);
