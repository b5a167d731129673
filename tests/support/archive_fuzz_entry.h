// One input for the ZIP reader and one for the DEFLATE decoder, shared by
// the libFuzzer programs and the fixed mutated-corpus runs of the test suite.
#pragma once
#include <cstddef>
#include <cstdint>

enum ArchiveFuzzVerdict {
  kArchiveFuzzRefused,
  kArchiveFuzzAccepted,
  // An accepted archive lists an unsafe name, too many entries or too much
  // data, or an entry decodes to another size than declared; the decoder
  // writes past its declared size or succeeds with another size.
  kArchiveFuzzBroken,
};

// The bytes are a whole archive: directory checks, then every file entry
// decoded in memory.
ArchiveFuzzVerdict zip_fuzz_one(const uint8_t *data, size_t size);
// The first two bytes give the declared size (little-endian), the rest is
// a raw DEFLATE stream.
ArchiveFuzzVerdict inflate_fuzz_one(const uint8_t *data, size_t size);
