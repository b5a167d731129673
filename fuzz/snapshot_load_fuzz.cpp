// libFuzzer program for the snapshot and rollback loaders: each input goes
// through the same entries as the fixed-budget runs of the test suite, and a
// broken invariant stops the run with the input saved.
#include <cstddef>
#include <cstdint>

#include "support/snapshot_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (snapshot_fuzz_one(data, size) == kSnapshotFuzzBroken) __builtin_trap();
  if (rollback_fuzz_one(data, size) == kSnapshotFuzzBroken) __builtin_trap();
  return 0;
}
