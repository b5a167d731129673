// Flags the console reads from the interpreter bridge.
#pragma once
#include <cstdint>

// Set while the interpreter bridge drives the APU; a $4212 read then does
// not nudge the beam.
extern uint8_t g_interp_apu_driving;
