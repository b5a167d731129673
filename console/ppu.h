// The picture unit. Until the PPU module lands this declares only what the
// machine record calls; the real header replaces it with the full record.
#pragma once
#include <cstdint>

struct Ppu;
struct SaveLoadStream;

extern Ppu *g_ppu;

Ppu *ppu_init(void);
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream);
uint8_t ppu_read(Ppu *ppu, uint8_t reg);
void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value);
void ppu_wlog_note_reg(uint16_t address, uint8_t value);
