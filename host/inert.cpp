// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/frame_needs.h"
#include "host/host_report.h"


#include "host/runahead.h"

bool snes_runahead_active(void) { return false; }

// Frame services: no frame dump, no music player, no host report.
FrameDumpCallback *g_framedump_callback;
void halvex_spc_player_reset(void) {}


// The host report until its ring and crash reports exist: each breadcrumb is
// printed on standard error as the report prints it, and flushed so the log
// survives a crash that follows.
#include <cstdarg>
#include <cstdio>

#include "host/host_services.h"
#include "platform/platform.h"

void host_report_breadcrumb(const char *format, ...) {
  static double s_base = -1.0;
  double now = platform_monotonic_seconds();
  if (s_base < 0) s_base = now;
  char text[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  uint32_t ms = (uint32_t)((now - s_base) * 1000.0);
  std::fprintf(stderr, "[host +%u.%03us] %s\n", ms / 1000, ms % 1000, text);
  std::fflush(stdout);
  std::fflush(stderr);
}
void host_report_init(const char *name, const char *version) {
  host_report_breadcrumb("host_report: %s %s", name ? name : "", version ? version : "");
}
void host_report_fatal(const char *message) { host_report_breadcrumb("FATAL: %s", message ? message : "(null)"); }
void host_report_crash_test_tick(void) {}
void host_install_crash_handlers(void) {}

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

// Automation scripts and frame dumps: none.
bool LoadScript(const char *path) {
  std::fprintf(stderr, "script: automation scripts are not available in this build (%s)\n", path);
  return false;
}
uint32_t TickScript(bool *quit) {
  *quit = false;
  return 0;
}
void ApplyScriptForcePokes(void) {}
bool ScriptFailed(void) { return false; }
bool ScriptDrivesSeat(int) { return false; }
void FrameDump_Init(const char *) {}
void FrameDump_Present(uint32_t, const uint8_t *, int, int, int) {}
void FrameDump_Ppu(uint32_t, Ppu *) {}

void PpuSetExtraSpace(int) {}
