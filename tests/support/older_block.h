// Console state blocks in the layout of an older build (versions 6 and 7):
// a 216-byte DMA part and a 40-byte machine part around the parts the live
// machine saves. Telling that layout apart needs a PPU whose block starts
// with its magic and size; older_block_possible says whether this build has
// one.
#pragma once
#include <cstdint>
#include <vector>

struct Snes;

struct OlderBlockValues {
  uint8_t dma[216];
  uint8_t machine[40];
  uint32_t wram_port;
  uint8_t lines[7];  // strobe, serial counters, latched words (version 7)
};

bool older_block_possible(Snes *snes);
// Sample values: channel 0 B address $18, channel 1 A address low $34,
// timer $77, busy; line 200, column 100, NMI enabled, VTIME $E0, vblank,
// automatic read on and busy $0321, results $AAAA/$BBBB/$CCCC; port $100;
// lines 1, 2, 3, $0444, $0555.
OlderBlockValues older_block_sample(void);
std::vector<uint8_t> older_block_build(Snes *snes, int version, const OlderBlockValues &v);
