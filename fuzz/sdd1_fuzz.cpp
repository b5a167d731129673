// libFuzzer program for the S-DD1: byte 0 bit 0 chooses the state-block
// loader, otherwise the rest is a length and a compressed stream; each goes
// through the same entry as the suite's fixed corpus.
#include <cstddef>
#include <cstdint>

#include "support/coprocessor_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool ok = (data[0] & 1) ? sdd1_state_fuzz_one(data + 1, size - 1) : sdd1_stream_fuzz_one(data + 1, size - 1);
  if (!ok) __builtin_trap();
  return 0;
}
