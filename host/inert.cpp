// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/frame_needs.h"
#include "host/host_report.h"
#include "host/host_services.h"

#include <cstdio>


#include "host/runahead.h"

bool snes_runahead_active(void) { return false; }

// Frame services: no frame dump, no music player, no host report.
void halvex_spc_player_reset(void) {}


// On-screen display, savestate browser, rewind, run-ahead: none yet, so the
// loop never opens a modal overlay and runs every frame itself.
void ComposeOsd(uint32_t *, int, int, int, int) {}
void snes_osd_note_frame(void) {}
void snes_osd_set_turbo(bool) {}
void snes_osd_toggle_fps(void) {}
void snes_osd_set_fps_visible(bool) {}
void snes_osd_note_volume(int) {}
uint32_t snes_savestate_menu_filter_guest_input(uint32_t input) { return input; }
bool snes_savestate_menu_poll_open(uint32_t) { return false; }
bool snes_savestate_menu_is_open(void) { return false; }
void snes_savestate_menu_note_frame(const uint32_t *, int, int, int) {}
void snes_savestate_menu_poll_nav(uint32_t, uint32_t) {}
void snes_savestate_menu_handle_key(int32_t, bool) {}
void snes_savestate_menu_close(void) {}
void snes_savestate_menu_set_compose(StateThumbnailComposer *) {}
void snes_rewind_configure(void) {}
void snes_rewind_shutdown(void) {}
void snes_rewind_set_defaults(bool, int, int) {}
bool snes_rewind_open(void) { return false; }
bool snes_rewind_is_open(void) { return false; }
void snes_rewind_note_framebuffer(const uint32_t *, int, int, int) {}
void snes_rewind_note_frame(void) {}
void snes_rewind_step(int) {}
void snes_rewind_commit(void) {}
void snes_rewind_close(void) {}
void snes_runahead_set_frames(int) {}
void snes_runahead_configure(void) {}
void snes_runahead_set_capture(RunaheadCaptureFn *, void *) {}
bool snes_runahead_run_frame(uint32_t) { return false; }
bool snes_runahead_drew_frame(void) { return false; }
void snes_runahead_shutdown(void) {}

void PpuSetExtraSpace(int) {}
