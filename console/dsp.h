// The S-DSP. Until the S-DSP module lands this declares only what the APU
// unit calls; the real header replaces it with the full record.
#pragma once
#include <cstdint>

struct Dsp;
struct SaveLoadStream;

Dsp *dsp_init(uint8_t *aram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
uint8_t dsp_read(Dsp *dsp, uint8_t reg);
void dsp_write(Dsp *dsp, uint8_t reg, uint8_t value);
void dsp_cycle(Dsp *dsp);
void dsp_saveload(Dsp *dsp, SaveLoadStream *stream);
