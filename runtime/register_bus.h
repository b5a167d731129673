// The runtime's register bus: guest accesses to the I/O area.
#pragma once
#include <cstdint>

// Queues or applies a guest write to an APU port ($2140-$217F).
void RtlApuWrite(uint16_t address, uint8_t value);
// Brings the APU up to the guest CPU's time; the caller holds the APU lock.
void rtl_sync_apu_to_cpu_locked(void);
