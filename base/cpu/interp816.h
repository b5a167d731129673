// A 65C816 interpreter that runs one instruction (or one interrupt) per
// call and reaches memory only through its owner's callbacks. It knows
// nothing of master clocks: it reports the cycles of each step and the owner
// converts them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct SaveLoadStream;

typedef uint8_t Interp816Read8(void *context, uint32_t address);
typedef void Interp816Write8(void *context, uint32_t address, uint8_t value);
// Word access: the two byte addresses are given because they do not always
// follow each other (direct page and stack wrap in bank 0). A false result
// makes the interpreter fall back to two byte accesses.
typedef bool Interp816Read16(void *context, uint32_t address_low, uint32_t address_high,
                             uint16_t *out);
typedef bool Interp816Write16(void *context, uint32_t address_low, uint32_t address_high,
                              uint16_t value, uint8_t read_modify_write);

struct Interp816Cpu {
  void *context;
  Interp816Read8 *read8;
  Interp816Write8 *write8;
  Interp816Read16 *read16;     // optional
  Interp816Write16 *write16;   // optional
  uint16_t A;
  uint16_t X;
  uint16_t Y;
  uint16_t SP;
  uint16_t PC;
  uint16_t D;
  uint8_t PB;
  uint8_t DB;
  // One byte per flag, each 0 or 1.
  uint8_t c, z, v, n, i, d, x, m, e;
  uint8_t irq_wanted;          // held by the owner while an IRQ is requested
  uint8_t nmi_wanted;          // set by the owner; cleared when taken
  uint8_t waiting;             // WAI
  uint8_t stopped;             // STP; only a reset clears it
  uint8_t brk_report;          // print a warning on BRK
  uint8_t cycles_used;         // cycles of the last instruction or interrupt
  // Set only by the owner of the main S-CPU instance: enables the game's own
  // operand quirk (PEA #$C2AE also clears Y). Other instances run plain code.
  uint8_t main_cpu_quirks;
};

// The four request bytes (IRQ, NMI, WAI, STP) as one word, nonzero when any
// is set: they sit next to each other, so one load covers them.
static_assert(offsetof(Interp816Cpu, stopped) == offsetof(Interp816Cpu, irq_wanted) + 3,
              "the request bytes are one word");
inline uint32_t interp816_requests(const Interp816Cpu *c) {
  uint32_t requests;
  std::memcpy(&requests, &c->irq_wanted, sizeof requests);
  return requests;
}

enum { kInterp816StateSize = 28 };

// The interpreter's current instruction address (PB << 16 | PC of the opcode).
extern uint32_t g_interp816_cur_pc;

Interp816Cpu *interp816_init(void *context, Interp816Read8 *read8, Interp816Write8 *write8);
void interp816_free(Interp816Cpu *cpu);
uint16_t interp816_reset(Interp816Cpu *cpu);
void interp816_set_brk_hook_enabled(Interp816Cpu *cpu, int enabled);
// Marks the instance as the game's main S-CPU (see main_cpu_quirks); a null
// instance is ignored.
void interp816_set_main_cpu_quirks(Interp816Cpu *cpu, int enabled);
void interp816_saveload(Interp816Cpu *cpu, SaveLoadStream *stream);

// Processor status byte built from the flag bytes, and its inverse (which
// applies the emulation-mode and index-width rules).
inline uint8_t interp816_get_p(const Interp816Cpu *c) {
  return (uint8_t)(c->c | c->z << 1 | c->i << 2 | c->d << 3 | c->x << 4 | c->m << 5 |
                   c->v << 6 | c->n << 7);
}

inline void interp816_set_p(Interp816Cpu *c, uint8_t p) {
  c->c = p & 1;
  c->z = (p >> 1) & 1;
  c->i = (p >> 2) & 1;
  c->d = (p >> 3) & 1;
  c->x = (p >> 4) & 1;
  c->m = (p >> 5) & 1;
  c->v = (p >> 6) & 1;
  c->n = (p >> 7) & 1;
  if (c->e) {
    c->x = 1;
    c->m = 1;
    c->SP = (uint16_t)(0x0100 | (c->SP & 0xFF));
  }
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
}

int interp816_runOpcode(Interp816Cpu *cpu);
void interp816_doInterrupt(Interp816Cpu *cpu, bool is_irq);
void interp816_doOpcode(Interp816Cpu *cpu, uint8_t opcode);

uint64_t interp816_insns_total(void);
uint64_t interp816_cycles_total(void);
// Counted only while a diagnostic switch is on (interp816_stats.h).
uint64_t interp816_page_cycles(uint32_t page);
uint64_t interp816_page_insns(uint32_t page);
uint32_t interp816_page_count(void);
void interp816_perf_dump(void);
void interp816_opcode_hist_dump(void);

// Host monotonic time in nanoseconds; 0 when no high-resolution counter exists.
uint64_t halvex_host_now_ns(void);
