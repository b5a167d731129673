/*
 * Keeps one extra-bound callback; a second registration replaces the first, and null clears it.
 */
#include "runtime/snes_init_hooks.h"

static RtlStateExtraBoundFn *s_state_extra_bound;

void RtlSetStateExtraBound(RtlStateExtraBoundFn *fn) { s_state_extra_bound = fn; }
RtlStateExtraBoundFn *rtl_state_extra_bound(void) { return s_state_extra_bound; }
