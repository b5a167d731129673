// One input for the ROM patcher and one for the translation-table reader,
// shared by the libFuzzer programs and the fixed-budget runs in the suite.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum PatchFuzzVerdict {
  kPatchFuzzRefused,
  kPatchFuzzAccepted,
  // A status outside the six, outputs left set on failure, a result past
  // the cap, or a second application that differs; for the table reader a
  // loaded table whose statistics do not read as loaded.
  kPatchFuzzBroken,
};

// The input is the patch, applied to a fixed 4 KiB source under a 1 MiB cap.
// The fixed source the patcher's inputs are applied to.
const std::vector<uint8_t> &rom_patch_fuzz_source();
PatchFuzzVerdict rom_patch_fuzz_one(const uint8_t *data, size_t size);
// The input is a table text; a loaded table is then applied to a small
// machine's ROM, work RAM and VRAM.
PatchFuzzVerdict xlate_table_fuzz_one(const uint8_t *data, size_t size);
