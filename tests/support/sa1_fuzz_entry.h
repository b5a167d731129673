// One input for the SA-1 fuzz target, shared by the libFuzzer program and
// the fixed-budget run in the test suite. Byte 0 counts state edits (low 4
// bits); then come that many edits of a 2-byte offset and a byte XORed into
// a valid saved SA-1 state there; the rest is the SA-1's code, placed at ROM
// offset 0 ($00:8000), and also seeds the S-CPU's accesses between syncs.
#pragma once
#include <cstddef>
#include <cstdint>

enum Sa1FuzzVerdict {
  kSa1FuzzClean,
  // A value left its range, a sync stopped short of its target, or a state
  // did not save and load back to the same bytes.
  kSa1FuzzBroken,
};

Sa1FuzzVerdict sa1_fuzz_one(const uint8_t *data, size_t size);
