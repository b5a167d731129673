// The interpreter tiers before the bridge exists: nothing runs, every
// fallback reports a normal return. Replaced by the tier dispatch module.
#include "runtime/tier_dispatch.h"

int32_t interp_tier_dispatch(CpuState *, uint32_t) { return 0; }
int32_t interp_tier_dispatch_popped_return(CpuState *, uint32_t, uint32_t, uint16_t) { return 0; }
int32_t interp_tier_run_call(CpuState *, uint32_t, uint32_t) { return 0; }
int32_t interp_tier_run_call_frame(CpuState *, uint32_t, uint32_t, uint8_t, uint32_t *) { return 0; }
int32_t tier2_record(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) { return 0; }
void Tier2CoverageTick(void) {}
