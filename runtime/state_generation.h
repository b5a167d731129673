// A counter of state changes the host cannot see coming: every console reset
// and every snapshot load (but not a rollback load) advances it, and the host
// resets its clocks, audio timeline and rewind ring when it moves.
#pragma once
#include <cstdint>

uint64_t RtlStateGeneration(void);
void rtl_state_generation_advance(void);
// Puts the counter back, for loads that must not count.
void rtl_state_generation_set(uint64_t generation);
