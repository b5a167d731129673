// The S-DD1 decompressor's fixed tables: the 33-state probability evolution
// and the Golomb run counts.
#pragma once
#include <cstdint>

struct Sdd1Evolution {
  uint8_t order;     // Golomb code order (bit generator) 0-7
  uint8_t next_mps;  // status after a most-probable run
  uint8_t next_lps;  // status after a least-probable symbol
};

extern const Sdd1Evolution kSdd1Evolution[33];
extern const uint8_t kSdd1RunCount[256];
