// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/frame_needs.h"
#include "host/host_report.h"


#include "host/runahead.h"

bool snes_runahead_active(void) { return false; }

// Frame services: no frame dump, no music player, no host report.
FrameDumpCallback *g_framedump_callback;
void halvex_spc_player_reset(void) {}
void host_report_breadcrumb(const char *, ...) {}
