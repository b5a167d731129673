// Hooks installed around console construction.
#pragma once
#include <cstddef>

typedef size_t RtlStateExtraBoundFn(void);
// Registers the callback giving extra bytes a rollback buffer may need.
void RtlSetStateExtraBound(RtlStateExtraBoundFn *fn);
RtlStateExtraBoundFn *rtl_state_extra_bound(void);
