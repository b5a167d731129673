// The guest-side register bus: the I/O area of the system banks ($2000-$5FFF
// of banks $00-$3F and $80-$BF) routed to the PPU, the APU ports, the
// work-RAM port, the CPU I/O registers, DMA, the MSU-1 and coprocessor
// registers; the bridge between guest time and APU time; and the resolution
// of guest addresses to host pointers into cartridge data.
#pragma once
#include <cstdint>

struct CpuState;
struct Snes;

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

extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;
extern uint8_t g_fail;

uint8_t *RomPtr(uint32_t address);
// HALVEX_OFFRAILS_STDERR: an off-rails RomPtr prints the guest registers.
bool romptr_offrails_report_on(void);
uint8_t *IndirPtr_Slow(const uint8_t *pointer_bytes, uint16_t offset);
void MemCpy(void *dst, const void *src, int length);
int Unreachable(void);

int RtlUploadSpcImageFromDp(CpuState *state);
int RtlUploadSpcImageFromDpLive(CpuState *state);
int RtlHandleSpcUpload(CpuState *state);
