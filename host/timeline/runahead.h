// Run-ahead: speculative frames that hide input lag. Each presented frame is
// run ahead by a few frames from a rollback point and the ahead frame is
// shown; the real timeline goes on from the kept state.
#pragma once
#include <cstdint>

typedef void RunaheadCaptureFn(void *context, bool full);
void snes_runahead_set_frames(int frames);
void snes_runahead_configure(void);
void snes_runahead_set_capture(RunaheadCaptureFn *capture, void *context);
// True when it ran the frame (false: run it normally).
bool snes_runahead_run_frame(uint32_t input);
// True when run-ahead drew the frame already.
bool snes_runahead_drew_frame(void);
void snes_runahead_shutdown(void);
bool snes_runahead_active(void);
int snes_runahead_frames(void);
// The skip-render flag: set while a frame is simulated but not drawn (turbo,
// run-ahead's hidden frames).
extern uint8_t g_snes_skip_render;
