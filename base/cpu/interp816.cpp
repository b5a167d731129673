/*
 * Binds the shared 65C816 instruction body to the owner's callbacks and adds the lifecycle and
 * stepping entry points. Byte accesses always go through read8 and write8; word accesses first
 * offer the optional read16 or write16 callback and fall back to two byte accesses when it is
 * absent or declines. The fast operand and stack paths always decline, so every operand and stack
 * byte is a separate callback. The owner creates the record with init, calls reset before
 * stepping, then calls runOpcode per step.
 */
#include "base/cpu/interp816.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/state/saveload.h"
#include "base/cpu/interp816_stats.h"

// Each step sets this to the opcode's 24-bit address before its handler runs.
uint32_t g_interp816_cur_pc;

// The step is one switch over small helpers; at -O2 the compiler would leave
// many of them as calls, which costs a third of the interpreter's speed.
#if defined(__GNUC__)
#define ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define ALWAYS_INLINE inline
#endif

namespace {

typedef Interp816Cpu Cpu816;

// ---- bus ----------------------------------------------------------------

ALWAYS_INLINE uint8_t rd8(Cpu816 *c, uint32_t a) { return c->read8(c->context, a); }
ALWAYS_INLINE void wr8(Cpu816 *c, uint32_t a, uint8_t v) { c->write8(c->context, a, v); }

ALWAYS_INLINE uint16_t rd16(Cpu816 *c, uint32_t lo, uint32_t hi) {
  uint16_t v;
  // A declining callback leaves v unset; the low byte is then read before the high one.
  if (c->read16 && c->read16(c->context, lo, hi, &v)) return v;
  uint8_t l = rd8(c, lo);
  return (uint16_t)(l | rd8(c, hi) << 8);
}

ALWAYS_INLINE void wr16(Cpu816 *c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
  if (c->write16 && c->write16(c->context, lo, hi, v, rmw)) return;
  // A read-modify-write stores the high byte first, then the low; a plain write goes low, then
  // high.
  if (rmw) {
    wr8(c, hi, (uint8_t)(v >> 8));
    wr8(c, lo, (uint8_t)v);
  } else {
    wr8(c, lo, (uint8_t)v);
    wr8(c, hi, (uint8_t)(v >> 8));
  }
}
// Every operand byte is its own callback read.
ALWAYS_INLINE bool fetch16_fast(Cpu816 *, uint16_t *) { return false; }
ALWAYS_INLINE bool fetch24_fast(Cpu816 *, uint32_t *) { return false; }
// And every stack byte.
ALWAYS_INLINE bool push16_fast(Cpu816 *, uint16_t) { return false; }
ALWAYS_INLINE bool pull16_fast(Cpu816 *, uint16_t *) { return false; }

#include "base/cpu/interp816_body.h"

}  // namespace

// ---- lifecycle --------------------------------------------------------------

Interp816Cpu *interp816_init(void *context, Interp816Read8 *read8, Interp816Write8 *write8) {
  // Zeroed memory leaves read16, write16 and main_cpu_quirks off until the owner sets them.
  Interp816Cpu *c = (Interp816Cpu *)std::calloc(1, sizeof(Interp816Cpu));
  if (!c) return nullptr;
  c->context = context;
  c->read8 = read8;
  c->write8 = write8;
  c->brk_report = 1;
  return c;
}

void interp816_free(Interp816Cpu *cpu) { std::free(cpu); }

// Context, callbacks, brk_report and main_cpu_quirks survive a reset. The vector bytes at
// $00FFFC/$00FFFD, say $00 and $80, give PC $8000.
uint16_t interp816_reset(Interp816Cpu *c) {
  c->A = c->X = c->Y = c->D = 0;
  c->SP = 0x0100;
  c->PB = c->DB = 0;
  c->c = c->z = c->v = c->n = c->d = 0;
  c->i = c->x = c->m = c->e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles_used = 0;
  uint8_t lo = c->read8(c->context, 0xFFFC);
  c->PC = (uint16_t)(lo | c->read8(c->context, 0xFFFD) << 8);
  return c->PC;
}

void interp816_set_brk_hook_enabled(Interp816Cpu *cpu, int enabled) {
  if (cpu) cpu->brk_report = enabled ? 1 : 0;
}

void interp816_set_main_cpu_quirks(Interp816Cpu *cpu, int enabled) {
  if (cpu) cpu->main_cpu_quirks = enabled ? 1 : 0;
}

void interp816_saveload(Interp816Cpu *c, SaveLoadStream *stream) {
  // Buffer layout: six little-endian words (A X Y SP PC D) in bytes 0-11, PB and DB in 12-13,
  // fourteen flag and request bytes in 14-27. cycles_used and main_cpu_quirks are not stored.
  uint8_t b[kInterp816StateSize];
  const uint16_t words[6] = {c->A, c->X, c->Y, c->SP, c->PC, c->D};
  for (int k = 0; k < 6; k++) {
    b[2 * k] = (uint8_t)words[k];
    b[2 * k + 1] = (uint8_t)(words[k] >> 8);
  }
  const uint8_t bytes[16] = {c->PB, c->DB, c->c, c->z, c->v, c->n, c->i, c->d,
                             c->x, c->m, c->e, c->irq_wanted, c->nmi_wanted,
                             c->waiting, c->stopped, c->brk_report};
  for (int k = 0; k < 16; k++) b[12 + k] = bytes[k];
  // On load the transfer overwrites the packed buffer, and a failed stream leaves the record
  // untouched.
  const bool saving = sl_saving(stream);
  sl_transfer(stream, b, sizeof b);
  if (saving || sl_failed(stream)) return;
  uint16_t *dst[6] = {&c->A, &c->X, &c->Y, &c->SP, &c->PC, &c->D};
  for (int k = 0; k < 6; k++) *dst[k] = (uint16_t)(b[2 * k] | b[2 * k + 1] << 8);
  c->PB = b[12];
  c->DB = b[13];
  uint8_t *flags[14] = {&c->c, &c->z, &c->v, &c->n, &c->i, &c->d, &c->x,
                        &c->m, &c->e, &c->irq_wanted, &c->nmi_wanted,
                        &c->waiting, &c->stopped, &c->brk_report};
  // Flag bytes are 0 or 1 everywhere else; keep that true for any input.
  for (int k = 0; k < 14; k++) *flags[k] = b[14 + k] ? 1 : 0;
}

// ---- stepping ---------------------------------------------------------------

void interp816_doInterrupt(Interp816Cpu *c, bool is_irq) { take_interrupt(c, is_irq); }

// Returns 1 for a stopped step or a wait with no IRQ held.
int interp816_runOpcode(Interp816Cpu *c) { return run_step(c); }

// Adds the opcode's cycles to the count already in cycles_used rather than replacing it.
void interp816_doOpcode(Interp816Cpu *c, uint8_t opcode) { execute(c, opcode); }
