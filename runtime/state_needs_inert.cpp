// Stand-ins for the neighbours that snapshots and battery saves call: the
// state generation counter (frame core) and the crash report's breadcrumb
// (host report). Each goes when its module lands.
#include "runtime/state_needs.h"

static uint64_t s_state_generation;
uint64_t RtlStateGeneration(void) { return s_state_generation; }
void rtl_state_generation_advance(void) { s_state_generation++; }

void host_report_breadcrumb(const char *, ...) {}

