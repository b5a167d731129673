// libFuzzer program for the S-DD1: byte 0 bit 0 chooses the state-block
// loader, otherwise the rest is a length and a compressed stream; each goes
// through the same entry as the suite's fixed corpus.
//
// The stream entry decodes its output three times (twice from a buffer, once
// through DMA), bit by bit, so its cost follows the declared length: at up to
// 64 KiB a run managed a few dozen inputs a second. Lengths are kept under
// 1 KiB here (8,184 output bits, which still walk every probability state and
// context many times over); the 64 KiB length (a declared 0) is left to the
// test suite.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/coprocessor_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    if (!sdd1_state_fuzz_one(data + 1, size - 1)) __builtin_trap();
    return 0;
  }
  // A copy of its exact size, so that a read past the input still trips
  // the address sanitizer.
  std::vector<uint8_t> stream(data + 1, data + size);
  if (stream.size() >= 2) {
    stream[1] &= 0x03;
    if (stream[0] == 0 && stream[1] == 0) stream[0] = 1;
  }
  if (!sdd1_stream_fuzz_one(stream.data(), stream.size())) __builtin_trap();
  return 0;
}
