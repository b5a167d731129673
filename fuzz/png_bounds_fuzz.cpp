// libFuzzer program for the PNG check and the DEFLATE counter under it: each
// input is a lookup texture's file, through the same entry as the test
// suite's fixed run; a broken invariant stops the run with the input saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/png_bounds_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *broken = nullptr;
  if (png_bounds_fuzz_one(data, size, &broken) == kPngBoundsFuzzBroken) {
    std::fprintf(stderr, "png_bounds_fuzz: %s\n", broken);
    __builtin_trap();
  }
  return 0;
}
