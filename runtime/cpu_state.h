// The guest's live 65816 register file and the guest's view of its 24-bit
// address space: work RAM, battery RAM and ROM served directly, the I/O area
// through the register bus, coprocessor windows through the cartridge.
#pragma once
#include <cstdint>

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
// P from the flag bytes, and the flag bytes from P.
uint8_t cpu_state_pack_flags(const CpuState *state);
void cpu_state_unpack_flags(CpuState *state, uint8_t p);

uint8_t cpu_read8(CpuState *state, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState *state, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState *state, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState *state, uint8_t bank, uint16_t addr, uint16_t value);

// Diagnostic write logs switched on by environment variables.
bool wlog_scope_available(void);
void wlog_scope_enter(const char *tag);
void wlog_scope_exit(void);
void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char *via);
