// The S-DSP inside an APU, for the parts outside the console (the audio
// output renderer, snapshots) that reach the live ring. Null without one.
#pragma once

struct Apu;
struct Dsp;

Dsp *apu_dsp(Apu *apu);
