// The SPC700 boot program mapped at $FFC0-$FFFF while the IPL is visible.
#pragma once
#include <cstdint>

extern const uint8_t bootRom[64];
