// libFuzzer program for the DEFLATE decoder: two bytes of declared size,
// then a raw stream, through the same entry as the test suite's fixed run.
#include <cstddef>
#include <cstdint>

#include "support/archive_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (inflate_fuzz_one(data, size) == kArchiveFuzzBroken) __builtin_trap();
  return 0;
}
