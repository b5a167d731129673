// libFuzzer program for the Super FX: random GSU state blocks run over
// random code through the same entry as the suite's fixed corpus; a broken
// invariant stops the run with the input saved.
#include <cstddef>
#include <cstdint>

#include "support/superfx_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (superfx_fuzz_one(data, size) == kSuperFxFuzzBroken) __builtin_trap();
  return 0;
}
