// Fallbacks from recompiled code to the interpreter for targets without a
// body. Each returns a guest-call status.
#pragma once
#include <cstdint>

struct CpuState;

int32_t interp_tier_dispatch(CpuState *state, uint32_t target);
int32_t interp_tier_dispatch_popped_return(CpuState *state, uint32_t target, uint32_t site, uint16_t restore_s);
int32_t interp_tier_run_call(CpuState *state, uint32_t target, uint32_t site);
int32_t interp_tier_run_call_frame(CpuState *state, uint32_t target, uint32_t site, uint8_t frame_size,
                                   uint32_t *return_pc_out);
