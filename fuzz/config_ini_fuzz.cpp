// libFuzzer program for the config.ini reader and writer: each input goes
// through the same entry as the fixed-budget run of the test suite.
#include <cstddef>
#include <cstdint>

#include "support/config_ini_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!config_fuzz_one(data, size)) __builtin_trap();
  return 0;
}
