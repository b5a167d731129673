// libFuzzer program for the selection-file (state.toml) reader: each input
// is a selection file, read, written and read again through the same entry
// as the fixed-budget run of the test suite.
#include <cstddef>
#include <cstdint>

#include "support/mod_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (state_fuzz_one(data, size) == kModFuzzBroken) __builtin_trap();
  return 0;
}
