// One input for the MSU-1's file-facing paths, shared by the libFuzzer
// program and the fixed-budget run in the test suite. The first byte chooses
// the form: even, the rest is a track file that is selected, played and mixed
// at rates and volumes taken from the byte, with seeks in between; odd, the
// rest is a sequence of 32-byte playback records restored against a small
// track. Afterwards the unit's own record must be valid, playing only with a
// track open and never with missing set.
#pragma once
#include <cstddef>
#include <cstdint>

enum Msu1FuzzVerdict { kMsu1FuzzOk, kMsu1FuzzBroken };

Msu1FuzzVerdict msu1_fuzz_one(const uint8_t *data, size_t size);
