// libFuzzer program for the shader preset grammar and the pass source
// reader; see tests/support/glsl_preset_fuzz_entry.h for the input form.
#include <cstddef>
#include <cstdint>

#include "support/glsl_preset_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  glsl_preset_fuzz_one(data, size);
  return 0;
}
