// Fuzz entries for the S-DD1 and CX4, shared by the libFuzzer programs and
// the fixed mutated corpora of the test suite. Each returns false when an
// invariant breaks (a crash or out-of-bounds access is caught by the
// sanitizers instead).
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes 0-1: output length (0 = 65536); the rest: a compressed stream. The
// stream decompresses the same from a buffer and through the chip's DMA
// from ROM, and twice in a row.
bool sdd1_stream_fuzz_one(const uint8_t *data, size_t size);
// A 118-byte state block (cut or zero-padded): it loads with every channel
// idle and the bank registers in range, and saves and loads back unchanged.
bool sdd1_state_fuzz_one(const uint8_t *data, size_t size);
// Byte 0: wait states; byte 1: cache locks and the page select; the rest:
// program words for pages 0 and 1. After a sync every register is in range,
// no cycles are left owed, and the state saves and loads back unchanged.
bool cx4_program_fuzz_one(const uint8_t *data, size_t size);
// A 4337-byte state block (cut or zero-padded): it loads with every field
// in range, runs, and saves and loads back unchanged.
bool cx4_state_fuzz_one(const uint8_t *data, size_t size);
// A data-ROM cross-check file: loading always succeeds with 24-bit entries,
// and a 3072-byte file's entries are adopted.
bool cx4_datarom_fuzz_one(const uint8_t *data, size_t size);
