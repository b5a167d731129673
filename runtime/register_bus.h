// The runtime's register bus: guest accesses to the I/O area.
#pragma once
#include <cstdint>

void WriteReg(uint16_t addr, uint8_t value);
void WriteRegWord(uint16_t addr, uint16_t value);
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
uint16_t ReadRegWord(uint16_t addr);

// Queues or applies a guest write to an APU port ($2140-$217F).
void RtlApuWrite(uint16_t address, uint8_t value);
// Brings the APU up to the guest CPU's time; the caller holds the APU lock.
void rtl_sync_apu_to_cpu_locked(void);

uint8_t *RomPtr(uint32_t address);
