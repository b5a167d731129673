// libFuzzer program for the CX4: byte 0 mod 3 chooses a program, a state
// block or a data-ROM cross-check file; each goes through the same entry as
// the suite's fixed corpus.
#include <cstddef>
#include <cstdint>

#include "support/coprocessor_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  bool ok;
  switch (data[0] % 3) {
    case 0: ok = cx4_program_fuzz_one(data + 1, size - 1); break;
    case 1: ok = cx4_state_fuzz_one(data + 1, size - 1); break;
    default: ok = cx4_datarom_fuzz_one(data + 1, size - 1); break;
  }
  if (!ok) __builtin_trap();
  return 0;
}
