// Inert picture unit: registers accept writes and read back 0. Replaced by
// the PPU module.
#include <cstdlib>

#include "console/ppu.h"

struct Ppu {
  uint8_t regs[0x40];
};

Ppu *g_ppu;

Ppu *ppu_init(void) { return (Ppu *)std::calloc(1, sizeof(Ppu)); }
void ppu_free(Ppu *ppu) { std::free(ppu); }
void ppu_reset(Ppu *ppu) { *ppu = Ppu{}; }
void ppu_saveload(Ppu *, SaveLoadStream *) {}
uint8_t ppu_read(Ppu *, uint8_t) { return 0; }
void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value) {
  if (ppu) ppu->regs[reg & 0x3F] = value;
}
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
