// libFuzzer program for the DSP-1: random firmware, host accesses, clock
// steps and state blocks, through the same entry as the test suite's run.
//
// The entry takes the 8 KiB firmware image first and the script after it,
// while libFuzzer keeps its inputs to a few KiB unless its corpus holds
// longer ones: fed that form, a run never got past the firmware. Here the
// script comes first: bytes 0-1 are the script's length (little-endian),
// then the script, then the start of the firmware image (zero-filled to
// its full size).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "coprocessors/dsp1.h"
#include "support/dsp1_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t script = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  const uint8_t *firmware = data + 2 + script;
  const size_t firmware_size = std::min<size_t>(size - 2 - script, kDsp1FirmwareSize);
  std::vector<uint8_t> in(kDsp1FirmwareSize + script, 0);
  std::memcpy(in.data(), firmware, firmware_size);
  std::memcpy(in.data() + kDsp1FirmwareSize, data + 2, script);
  if (dsp1_fuzz_one(in.data(), in.size()) == kDsp1FuzzBroken) __builtin_trap();
  return 0;
}
