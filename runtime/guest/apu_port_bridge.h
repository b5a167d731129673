// The APU port side of the register bus: guest time turned into APU time.
// A port write is queued for the APU time of the CPU's present on the
// frame's timeline, and every port read first brings the APU up to it;
// outside a frame timeline the APU catches up by an estimate instead.
#pragma once
#include <cstdint>

struct Snes;

// Queues or applies a guest write to an APU port ($2140-$217F).
void RtlApuWrite(uint16_t address, uint8_t value);
// Brings the APU up to the guest CPU's time; the caller holds the APU lock.
// False when a frame timeline catch-up gave up before it got there.
bool rtl_sync_apu_to_cpu_locked(void);
// Set just before a register read of an APU port by a caller that has
// brought the APU to the CPU's present itself, or found that the SPC700
// cannot have written a port by then: that read's own catch-up would change
// nothing, and the flag (taken by it) skips it. The caller clears it after
// the read in case the read never got there.
extern bool g_apu_port_read_synced;
// The console's B-bus read of an APU port (its apu_port_read hook): the APU
// brought up to the CPU, the output port read, the port observers asked.
// The caller holds the APU lock.
uint8_t rtl_apu_port_read(Snes *snes, int port, uint32_t observed_address);
void rtl_accumulate_apu_catchup(void);
// The APU time (in APU cycles) of the guest CPU's present.
uint64_t rtl_apu_time_of_cpu(void);
void rtl_apu_perf_snapshot(uint64_t *nanoseconds, uint64_t *calls);
// Kept by the frame core: the frame-boundary APU sync's cost.
extern uint64_t g_apu_frame_sync_ns;
extern uint64_t g_apu_frame_sync_calls;

// The estimate's count and the CPU's master clock at the last catch-up.
extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;
