// The diagnostic self-test pad: a virtual gamepad that drives the overlays
// by itself ("OVERLAY_SELFTEST_PAD" = the frame to start at). It holds
// Select+R (the savestate browser) and later Select+R3 (rewind) for one
// frame each, steers each overlay closed from inside its modal loop, and
// reports whether both opened and closed from the pad.
#pragma once
#include <SDL.h>

#include <cstdint>

void OverlaySelftestPadAttach(void);
// Once per new frame counter value, from the main loop.
void OverlaySelftestPadStep(uint32_t frame);
// Each pass of a modal overlay loop.
void OverlaySelftestPadTick(uint32_t pass);
void SelftestPadReleaseAll(void);
// True when a self-test pad exists (other devices are then not opened).
bool selftest_pad_present(void);
bool selftest_pad_is(SDL_JoystickID id);
void selftest_pad_detach(void);
