// Inert audio unit: ports only. Replaced by the APU module.
#include <cstdlib>

#include "console/apu.h"

// Holds only the port bytes, so reset zeroes them while runs, save and load do nothing.
struct Apu {
  uint8_t in_ports[4];
  uint8_t out_ports[4];
};

// calloc starts both port sets at zero; null when allocation fails.
Apu *apu_init(void) { return (Apu *)std::calloc(1, sizeof(Apu)); }
void apu_free(Apu *apu) { std::free(apu); }
void apu_reset(Apu *apu) { *apu = Apu{}; }
void apu_saveload(Apu *, SaveLoadStream *) {}
void apu_runCycles(Apu *, uint32_t) {}
uint8_t apu_readOutPort(Apu *apu, int port) { return apu->out_ports[port & 3]; }
void apu_writePortNow(Apu *apu, int port, uint8_t value) { apu->in_ports[port & 3] = value; }
