// libFuzzer program for the IPS and BPS patcher: each input is a patch file,
// run through the same entry as the fixed-budget run of the test suite; a
// broken invariant stops the run with the input saved.
#include <cstddef>
#include <cstdint>

#include "support/patch_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (rom_patch_fuzz_one(data, size) == kPatchFuzzBroken) __builtin_trap();
  return 0;
}
