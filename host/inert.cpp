// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/frame_needs.h"
#include "host/host_report.h"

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
