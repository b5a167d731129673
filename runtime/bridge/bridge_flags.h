// What the console and the register bus read from the interpreter bridge.
#pragma once
#include <cstdint>

// Set while the interpreter bridge drives the APU; a $4212 read then does
// not nudge the beam.
extern uint8_t g_interp_apu_driving;
// The guest PC the bridge logged last, for diagnostics.
uint32_t interp_bridge_last_logged_pc(void);
extern uint32_t g_interp_bridge_last_pc;
