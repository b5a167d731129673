// Shared by the DSP-1 family (dsp1*.cpp).
#pragma once
#include "coprocessors/dsp1.h"

// Registers and flags (stack through flags B) and the clock account to zero.
void dsp1_clear_registers(Dsp1 *dsp);
// HALVEX_DSP1_TIMING_TRACE, read once per process.
bool dsp1_trace_on(void);
// Tests: 1 on, 0 off, -1 read the switch again at the next use.
void dsp1_trace_override(int on);
void dsp1_trace_stage_up(Dsp1 *dsp);
