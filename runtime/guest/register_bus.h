// The guest-side register bus: the I/O area of the system banks ($2000-$5FFF
// of banks $00-$3F and $80-$BF) routed to the PPU, the APU ports, the
// work-RAM port, the CPU I/O registers, DMA, the MSU-1 and coprocessor
// registers (the APU ports' side, guest time turned into APU time, is
// runtime/guest/apu_port_bridge.h); and the resolution of guest addresses to
// host pointers into cartridge data.
#pragma once
#include <cstdint>


void WriteReg(uint16_t addr, uint8_t value);
void WriteRegWord(uint16_t addr, uint16_t value);
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
// ReadRegOpenBus for the registers the console answers itself, past the
// cartridge's, the MSU-1's, the APU ports' and the work-RAM port's ranges:
// the PPU's $2100-$213F, the joypad ports, the CPU's $4200-$421F and DMA's
// $4300-$437F; any other address reads open bus.
uint8_t ReadRegConsole(uint16_t addr, uint8_t open_bus);
uint8_t ReadReg(uint16_t addr);
uint16_t ReadRegWord(uint16_t addr);
void recomp_write_internal_reg(uint16_t addr, uint8_t value);
uint8_t recomp_read_internal_reg(uint16_t addr);

extern uint8_t g_fail;

uint8_t *RomPtr(uint32_t address);
// HALVEX_OFFRAILS_STDERR: an off-rails RomPtr prints the guest registers.
bool romptr_offrails_report_on(void);
uint8_t *IndirPtr_Slow(const uint8_t *pointer_bytes, uint16_t offset);
void MemCpy(void *dst, const void *src, int length);
int Unreachable(void);
