// libFuzzer program for the DSP-1: random firmware, host accesses, clock
// steps and state blocks, through the same entry as the test suite's run.
#include <cstddef>
#include <cstdint>

#include "support/dsp1_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (dsp1_fuzz_one(data, size) == kDsp1FuzzBroken) __builtin_trap();
  return 0;
}
