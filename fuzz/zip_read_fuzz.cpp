// libFuzzer program for the ZIP reader: each input is a whole archive,
// checked and decoded in memory through the same entry as the fixed-budget
// run of the test suite; a broken invariant stops the run with the input.
#include <cstddef>
#include <cstdint>

#include "support/archive_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (zip_fuzz_one(data, size) == kArchiveFuzzBroken) __builtin_trap();
  return 0;
}
