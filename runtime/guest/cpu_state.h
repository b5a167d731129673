// The guest's live 65816 register file and the guest's view of its 24-bit
// address space: work RAM, battery RAM and ROM served directly, the I/O area
// through the register bus, coprocessor windows through the cartridge.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  uint8_t entry_kind;  // 0 jump, 2 call with a 2-byte return, 3 with a 3-byte return
  uint8_t P;           // rebuilt from the flag bytes when registers are handed on
  uint8_t m, x, e, n, v, z, c, i, d;
  uint8_t open_bus;
  uint8_t *ram;        // the 128 KiB work RAM, not owned
  uint64_t cycles;
  uint64_t master_clock;
  uint64_t last_sync_master_clock;  // the coprocessors' clock source
};

extern CpuState g_cpu;
extern uint8_t g_ram[0x20000];

void cpu_state_init(CpuState *state, uint8_t *ram);
// P from the flag bytes.
uint8_t cpu_state_pack_flags(const CpuState *state);

// The bus-side globals this access uses (g_memsel, g_sram, g_sram_size and
// the estimate counters) live in runtime/console_globals.h.

// Every access leaves the byte it moved in the state's open-bus byte. Words
// are little-endian, the high byte at addr + 1.
uint8_t cpu_read8(CpuState *state, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState *state, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState *state, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState *state, uint8_t bank, uint16_t addr, uint16_t value);

// Master clocks of one access at a 24-bit address: 6, 8 or 12.
uint32_t cpu_region_speed(uint32_t address);
// Offset into g_sram, or -1 when the address is not battery RAM.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr);
// Reads plain ROM of a LoROM or HiROM cartridge; 0 with nothing read elsewhere.
int cpu_read8_plain_rom(CpuState *state, uint8_t bank, uint16_t addr, uint8_t *out);
// The same accesses, each first charging its region speed to the state's
// master clock (a word: the speeds of addr and of addr + 1 within the bank).
uint8_t cpu_read8_paced(CpuState *state, uint8_t bank, uint16_t addr);
uint16_t cpu_read16_paced(CpuState *state, uint8_t bank, uint16_t addr);
void cpu_write8_paced(CpuState *state, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16_paced(CpuState *state, uint8_t bank, uint16_t addr, uint16_t value);

// Called on guest stores into work RAM $1E72-$1E79 with the work-RAM offset
// and the interpreter's current 24-bit PC; the result is ignored.
typedef int CpuStageWindowStoreHook(uint32_t offset, uint32_t pc24);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook *hook);
// The installed hook (null none); set it through the function above.
extern CpuStageWindowStoreHook *g_stage_window_store_hook;
// Called by every recompiled body with its own name on entry.
void cpu_dbg_funcname(const char *name);

// Diagnostic write logs switched on by environment variables
// (HALVEX_WLOG for scopes opened by the recompiled-call stack,
// HALVEX_WLOG_ADDR for a range of in-bank addresses).
bool wlog_scope_available(void);
void wlog_scope_enter(const char *tag);
void wlog_scope_exit(void);
void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char *via);
void wlog_addr_note_via(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *via);
void wlog_addr_lazy(void);
// The bridge's recent-instruction dump, called before a write-log halt.
typedef void WlogRecentDumpHook(int count, FILE *out);
void wlog_set_recent_dump_hook(WlogRecentDumpHook *hook);
