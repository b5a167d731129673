// One input for the manifest reader and one for the selection-file reader,
// shared by the libFuzzer programs and the fixed-budget runs in the test
// suite. Both take the bytes as the file's text.
#pragma once
#include <cstddef>
#include <cstdint>

enum ModFuzzVerdict {
  kModFuzzRefused,   // manifest refused with a message / selection file damaged
  kModFuzzAccepted,  // manifest accepted / selection file read cleanly
  // An accepted manifest breaks a rule the rest of the runtime relies on, a
  // refusal has no message, a second read differs; or a selection does not
  // write, read and write again to the same text.
  kModFuzzBroken,
};

ModFuzzVerdict manifest_fuzz_one(const uint8_t *data, size_t size);
// Read with package "full.pack" (the full fixture manifest) installed, so
// resource records without a feature resolve against real rows.
ModFuzzVerdict state_fuzz_one(const uint8_t *data, size_t size);
