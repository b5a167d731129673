// The burst of a GSU running at 10.7 MHz (CLSR 0), in a unit of its own (see
// superfx_core.h).
#include "coprocessors/superfx_core.h"

uint32_t superfx_run_burst_slow(SuperFx *gsu, uint32_t budget) { return run_burst<0>(gsu, budget); }
