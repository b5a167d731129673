// Stand-in for the crash report's breadcrumb (host report), which snapshots
// and battery saves call. It goes when its module lands.
#include "runtime/state_needs.h"

void host_report_breadcrumb(const char *, ...) {}

