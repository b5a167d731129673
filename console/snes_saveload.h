// The console state block: the whole emulated console as one byte stream,
// each part transferring its bytes in a fixed order. The stream's version
// (snes_state_version) decides which parts the block holds.
#pragma once
#include <cstdint>

#include "console/snes_saveload_version.h"

struct Snes;
struct Ppu;
struct SaveLoadStream;

enum {
  kSnesMachinePartSize = 96,
  kSnesOldMachinePartSize = 40,
  // The first eight bytes of the PPU's block: its magic "PPU0" and size.
  kSnesPpuBlockMagic = 0x30555050,
  kSnesPpuBlockSize = 66656,
};

void snes_saveload(Snes *snes, SaveLoadStream *stream);
// True when a loading stream of this version holds the 216-byte DMA part
// (and 40-byte machine part) of an older build next: the PPU block's start
// lies 216 bytes ahead. Only versions up to 7 can.
bool snes_saveload_older_layout_follows(SaveLoadStream *stream, int version);
// Copies the bytes the PPU's block of this build begins with (at most 8)
// into out and returns how many there are, so that a loader can check that
// a block of another build places the PPU where this one does.
int snes_ppu_block_start(Ppu *ppu, uint8_t out[8]);
