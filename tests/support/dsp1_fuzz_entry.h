// One input for the DSP-1, shared by the libFuzzer program and the
// fixed-budget run in the test suite: the first 8192 bytes (zero-filled when
// short) are the firmware image, and the rest is a script of host accesses,
// clock steps and state blocks (one byte of operation, then its operands).
// Afterwards every index must lie within its width, and a state block that
// was loaded must save and load back to the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

enum Dsp1FuzzVerdict { kDsp1FuzzOk, kDsp1FuzzBroken };

Dsp1FuzzVerdict dsp1_fuzz_one(const uint8_t *data, size_t size);
