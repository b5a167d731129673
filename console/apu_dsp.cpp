/*
 * Hands out an APU's S-DSP, or null without an APU.
 */
#include "console/apu_dsp.h"

#include "console/apu.h"

Dsp *apu_dsp(Apu *apu) { return apu ? apu->dsp : nullptr; }
