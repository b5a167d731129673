// Inert S-DSP: a register file that makes no sound. Replaced by the S-DSP
// module.
#include <cstdlib>

#include "console/dsp.h"

struct Dsp {
  uint8_t *aram;
  uint8_t regs[0x80];
};

Dsp *dsp_init(uint8_t *aram) {
  Dsp *dsp = (Dsp *)std::calloc(1, sizeof(Dsp));
  if (dsp) dsp->aram = aram;
  return dsp;
}
void dsp_free(Dsp *dsp) { std::free(dsp); }
void dsp_reset(Dsp *dsp) {
  for (uint8_t &r : dsp->regs) r = 0;
}
uint8_t dsp_read(Dsp *dsp, uint8_t reg) { return dsp->regs[reg & 0x7F]; }
void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value) { dsp->regs[reg & 0x7F] = value; }
void dsp_cycle(Dsp *) {}
void dsp_saveload(Dsp *, SaveLoadStream *) {}
