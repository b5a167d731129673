// libFuzzer program for the package manifest reader: each input is a
// manifest text, read through the same entry as the fixed-budget run of the
// test suite; a broken invariant stops the run with the input saved.
#include <cstddef>
#include <cstdint>

#include "support/mod_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (manifest_fuzz_one(data, size) == kModFuzzBroken) __builtin_trap();
  return 0;
}
