// Stand-in until the APU record exposes its S-DSP: no APU has one yet, so
// the audio output sees an empty ring.
#include "console/apu_dsp.h"

Dsp *apu_dsp(Apu *) { return nullptr; }
