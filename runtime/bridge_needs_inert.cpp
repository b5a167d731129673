// Stand-ins for the bridge's neighbours until their modules arrive: the
// region speeds (guest memory module) and the interrupt note (PPU/DMA
// recorder). The speed table is the real one so that charges are right.
#include "console/snes.h"
#include "runtime/bridge_needs.h"
#include "runtime/console_globals.h"

uint32_t cpu_region_speed(uint32_t address) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t offset = (uint16_t)address;
  if (bank >= 0x40 && bank <= 0x7F) return 8;
  if (bank >= 0xC0) return g_memsel ? 6 : 8;
  if (offset < 0x2000) return 8;
  if (offset < 0x4000) return 6;
  if (offset < 0x4200) return 12;
  if (offset < 0x6000) return 6;
  if (offset < 0x8000) return 8;
  return (bank >= 0x80 && g_memsel) ? 6 : 8;
}

void ppudma_note_interrupt(uint8_t) {}
