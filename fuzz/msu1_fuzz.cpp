// libFuzzer program for the MSU-1's track files and playback records, through
// the same entry as the fixed-budget run of the test suite.
#include <cstddef>
#include <cstdint>

#include "support/msu1_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (msu1_fuzz_one(data, size) == kMsu1FuzzBroken) __builtin_trap();
  return 0;
}
