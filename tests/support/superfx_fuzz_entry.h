// One input for the Super FX fuzzing, shared by the libFuzzer program and
// the fixed mutated corpus of the test suite. Form: 8 header bytes (byte 7:
// the number of syncs, mod 8, plus 1; bytes 0-1: the debt the block starts
// with, as a signed 16-bit value), then a GSU state block (696 bytes, cut
// short inputs are padded with zeros), then bytes that fill the 64 KiB ROM
// (repeated; the RAM starts as the same bytes XOR $5A) and also give the
// S-CPU register writes made between the syncs.
//
// Invariant: whatever the block and the code, the GSU stays inside its
// memories (the sanitizers check), every loaded and run state keeps its
// values in range, and a save loads back to the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>

enum SuperFxFuzzVerdict { kSuperFxFuzzOk, kSuperFxFuzzBroken };

SuperFxFuzzVerdict superfx_fuzz_one(const uint8_t *data, size_t size);
