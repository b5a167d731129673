// libFuzzer program for the SA-1: mutated saved states run over random code
// with S-CPU accesses between syncs, through the same entry as the test
// suite's fixed-budget run. A broken invariant stops the run with the input
// saved.
#include <cstddef>
#include <cstdint>

#include "support/sa1_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (sa1_fuzz_one(data, size) == kSa1FuzzBroken) __builtin_trap();
  return 0;
}
