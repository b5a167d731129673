// A test-side S-DD1 compressor: it runs the same context model and
// probability estimation as the chip and writes each bit generator's runs as
// Golomb codewords, in the order the decompressor asks for them. Streams it
// writes decompress to the input exactly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// type: 0 two bitplanes, 1 eight, 2 four, 3 mode-7 bytes; code: context bits 0-3.
std::vector<uint8_t> sdd1_encode(const uint8_t *data, size_t length, int type, int code);
