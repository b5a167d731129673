/*
 * Holds a process-wide counter, zero at start, that callers read, advance by one or set.
 */
#include "runtime/state_generation.h"

static uint64_t s_state_generation;

uint64_t RtlStateGeneration(void) { return s_state_generation; }
void rtl_state_generation_advance(void) { s_state_generation++; }
void rtl_state_generation_set(uint64_t generation) { s_state_generation = generation; }
