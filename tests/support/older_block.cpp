/*
 * Builds console state blocks in the older layout by joining the live machine's saved parts with
 * caller-given DMA, machine, WRAM port and, from version 7, line bytes. older_block_sample puts
 * fixed test values at fixed offsets in those arrays.
 */
#include "support/older_block.h"

#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "support/memory_stream.h"
#include "base/le_bytes.h"

bool older_block_possible(Snes *snes) {
  uint8_t start[8];
  // The layout can only be told apart when the PPU's block start reports 8 bytes.
  return snes_ppu_block_start(snes->ppu, start) == 8;
}

OlderBlockValues older_block_sample(void) {
  OlderBlockValues v = {};
  v.dma[0] = 0x18;
  v.dma[26 + 2] = 0x34;
  le_put32(v.dma + 208, 0x77);
  v.dma[212] = 1;
  le_put16(v.machine + 0, 100);
  le_put16(v.machine + 2, 200);
  v.machine[18] = 1;
  le_put16(v.machine + 22, 0x0E0);
  v.machine[26] = 1;
  v.machine[27] = 1;
  le_put16(v.machine + 28, 0x0321);
  le_put16(v.machine + 32, 0xAAAA);
  le_put16(v.machine + 34, 0xBBBB);
  le_put16(v.machine + 36, 0xCCCC);
  v.wram_port = 0x100;
  const uint8_t lines[7] = {1, 2, 3, 0x44, 0x04, 0x55, 0x05};
  std::memcpy(v.lines, lines, 7);
  return v;
}

std::vector<uint8_t> older_block_build(Snes *snes, int version, const OlderBlockValues &v) {
  // The order defines the layout: CPU and APU, DMA bytes, PPU and cart, machine bytes, WRAM, port,
  // then lines.
  std::vector<uint8_t> b = memory_stream_save([&](SaveLoadStream *s) {
    cpu_saveload(snes->cpu, s);
    apu_saveload(snes->apu, s);
  });
  b.insert(b.end(), v.dma, v.dma + sizeof v.dma);
  std::vector<uint8_t> rest = memory_stream_save([&](SaveLoadStream *s) {
    ppu_saveload(snes->ppu, s);
    cart_saveload(snes->cart, s);
  });
  b.insert(b.end(), rest.begin(), rest.end());
  b.insert(b.end(), v.machine, v.machine + sizeof v.machine);
  b.insert(b.end(), snes->wram, snes->wram + kSnesWramSize);
  uint8_t port[4];
  // The port goes in as four little-endian bytes.
  le_put32(port, v.wram_port);
  b.insert(b.end(), port, port + 4);
  // A version 6 block ends after the port.
  if (version >= 7) b.insert(b.end(), v.lines, v.lines + 7);
  return b;
}
