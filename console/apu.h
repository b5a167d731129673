// The audio unit. Until the APU module lands this declares only what the
// machine record and the register bus call.
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadStream;

Apu *apu_init(void);
void apu_free(Apu *apu);
void apu_reset(Apu *apu);
void apu_saveload(Apu *apu, SaveLoadStream *stream);
void apu_runCycles(Apu *apu, uint32_t cycles);
// The byte the SPC700 last wrote to output port (port & 3).
uint8_t apu_readOutPort(Apu *apu, int port);
void apu_writePortNow(Apu *apu, int port, uint8_t value);
