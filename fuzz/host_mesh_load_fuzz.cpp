// libFuzzer program for the host-mesh loader and drawer; see
// tests/support/host_mesh_fuzz_entry.h for the input form.
#include <cstddef>
#include <cstdint>

#include "support/host_mesh_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  host_mesh_fuzz_one(data, size);
  return 0;
}
