// The burst of a GSU running at 21 MHz (CLSR 1), in a unit of its own (see
// superfx_core.h).
#include "coprocessors/superfx_core.h"

uint32_t superfx_run_burst_fast(SuperFx *gsu, uint32_t budget) { return run_burst<1>(gsu, budget); }
