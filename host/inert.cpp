// Host services the console calls before the desktop host exists. They do
// nothing; each is replaced by its real module.
#include "host/frame_needs.h"
#include "host/host_report.h"
#include "host/host_services.h"

#include <cstdio>


void PpuSetExtraSpace(int) {}
