// The interpreter step of the bridge's run loop: the one instruction set
// over the bridge's bus, reached without a call through the record's
// callbacks. Plain-ROM and work-RAM accesses cost no call; every other
// access goes to the same function its callback is. The record keeps the
// callbacks set (they are what the loop's own checks and any other stepper
// use), so both forms run the same accesses in the same order.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge_bus_fast.h"
#include "runtime/bridge/bridge_port_read.h"
#include "runtime/bridge/bridge_step_fetched.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "base/address_sanitizer.h"
#include "base/cpu/interp816.h"
#include "base/cpu/interp816_stats.h"

#if defined(__GNUC__)
#define ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define ALWAYS_INLINE inline
#endif

// Under the address sanitizer the byte accesses stay calls: inlined at every
// access of the instruction set, the instrumented opcodes take far longer to
// compile. They do the same either way.
#if defined(HALVEX_ADDRESS_SANITIZER)
#define STEP_BUS [[gnu::noinline]]
#else
#define STEP_BUS ALWAYS_INLINE
#endif

namespace {

typedef Interp816Cpu Cpu816;

// The loop's copy of the binding (bridge_step_fetched.h).
void publish_binding(void) {
  g_bridge.step_fetch.cart = g_bridge.step.cart;
  g_bridge.step_fetch.rom_master[0] = g_bridge.step.rom_master[0];
  g_bridge.step_fetch.rom_master[1] = g_bridge.step.rom_master[1];
  g_bridge.step_fetch.bound = g_bridge.step.bound;
}

void take_rom_timing_as(uint32_t timing_active) {
  const bool on = timing_active != 0;
  g_bridge.step.rom_tick = on;
  g_bridge.step.rom_master[0] = on ? 8u : 0u;
  g_bridge.step.rom_master[1] = on ? (g_memsel != 0 ? 6u : 8u) : 0u;
  g_bridge.step.rom_timing_on = timing_active;
  g_bridge.step.rom_timing_memsel = g_memsel;
  if (!on) g_bridge.step.bound = 0;
  publish_binding();
}

[[gnu::noinline]] void take_rom_timing_now(void) { take_rom_timing_as(g_bridge.bus.bus_timing_active); }

// Taken again only when MEMSEL or the timing switch has changed since.
ALWAYS_INLINE void take_rom_timing(void) {
  if (__builtin_expect(
          g_bridge.bus.bus_timing_active != g_bridge.step.rom_timing_on || g_memsel != g_bridge.step.rom_timing_memsel, 0))
    take_rom_timing_now();
}

ALWAYS_INLINE void bind_step_windows(void) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  bridge_rom_windows_current(cart);
  if (__builtin_expect(cart != g_bridge.step.cart, 0)) {
    g_bridge.step.bound = 0;
    g_bridge.step.cart = cart;
    publish_binding();
  }
  take_rom_timing();
}

// bridge_rom_window_read with the timing taken above: the same bus cycle,
// master clocks, bus note and open-bus byte.
ALWAYS_INLINE uint8_t step_window_read(CpuState *state, const uint8_t *window, uint32_t a) {
  g_bridge.bus.bus_cycles += g_bridge.step.rom_tick;
  g_bridge.bus.bus_master += g_bridge.step.rom_master[a >> 23];
  g_bridge.step.cart->cpu_bus_address = a;
  const uint8_t value = window[a & 0x7FFF];
  state->open_bus = value;
  return value;
}

// Two bytes of one window at `a` and `a + 1` (the caller has checked that
// both lie in it): the two reads' timing, the bus note and open-bus byte of
// the second, and the word.
ALWAYS_INLINE uint16_t step_window_read_word(CpuState *state, const uint8_t *window, uint32_t a) {
  g_bridge.bus.bus_cycles += 2 * g_bridge.step.rom_tick;
  g_bridge.bus.bus_master += 2 * g_bridge.step.rom_master[a >> 23];
  g_bridge.step.cart->cpu_bus_address = a + 1;
  const uint8_t low = window[a & 0x7FFF];
  const uint8_t high = window[(a & 0x7FFF) + 1];
  state->open_bus = high;
  return (uint16_t)(low | high << 8);
}

// The window of a word at `a` and `a + 1` when both bytes are read through
// it (offset $8000-$FFFE), else null.
ALWAYS_INLINE const uint8_t *word_window(uint32_t a) {
  const uint8_t *window = g_bridge.rom_windows.base[a >> 16];
  return (a & 0x8000) && (uint16_t)a != 0xFFFF ? window : nullptr;
}

// A console register, read in place: the polls that wait for the beam.
[[gnu::noinline]] uint8_t read_console_register(CpuState *state, uint32_t a) {
  const uint8_t value = bridge_console_register_read_inline(state, a);
  take_rom_timing();
  return value;
}

// Any other address but a window or work RAM, through the routed paths.
[[gnu::noinline]] uint8_t read_routed(CpuState *state, uint32_t a) {
  const uint8_t value = bridge_other_read_routed(state, a);
  take_rom_timing();
  return value;
}

// An APU port, read in place: the polls that wait for the SPC700.
[[gnu::noinline]] uint8_t read_apu_port(CpuState *state, uint32_t a) {
  const uint8_t value = bridge_apu_port_read_direct(state, a);
  take_rom_timing();
  return value;
}

// Neither a window nor work RAM. The registers polls read most are read
// here whole, with no call (a read changes neither MEMSEL nor the timing
// switch, so the ROM timing stands); the other reads are tail calls, so
// that none pays for the registers another one saves.
[[gnu::noinline]] uint8_t read_other(CpuState *state, uint32_t a) {
  if (bridge_console_register_of(a, g_bridge.step.cart) && g_bridge_forms.direct_register_reads) {
    uint8_t value;
    if (bridge_polled_register_read(state, g_bridge.step.cart, a, &value)) return value;
    return read_console_register(state, a);
  }
  if (bridge_apu_port_direct_of(a, g_bridge.step.cart)) return read_apu_port(state, a);
  return read_routed(state, a);
}

// bridge_bus_read_fast with the window check made at the step's start. The
// record's context is the run's CpuState, never null.
ALWAYS_INLINE uint8_t rd8_inline(Cpu816 *c, uint32_t a) {
  a &= 0xFFFFFF;
  CpuState *state = (CpuState *)c->context;
  const uint8_t *window = g_bridge.rom_windows.base[a >> 16];
  if (window && (a & 0x8000)) return step_window_read(state, window, a);
  uint8_t value;
  if (bridge_read_work_ram_of(state, g_bridge.step.cart, a, &value)) return value;
  return read_other(state, a);
}

STEP_BUS uint8_t rd8(Cpu816 *c, uint32_t a) { return rd8_inline(c, a); }

// bridge_bus_write's register-write trace switch: while it is on, a store to
// $2100-$43FF of any bank (work RAM included) goes through bridge_bus_write,
// which reports it.
[[gnu::noinline]] bool regwrite_diag_on(void) {
  return bridge_switches().regwrite_diag == 1;
}

// A store that is no work-RAM store of the step's own: bridge_bus_write's.
[[gnu::noinline]] void wr8_bus(Cpu816 *c, uint32_t a, uint8_t v) {
  bridge_bus_write(c->context, a, v);
  take_rom_timing();
}

// A store to $2100-$43FF of any bank while the trace switch may be on: a
// traced one goes through bridge_bus_write, which reports it.
[[gnu::noinline]] void wr8_maybe_traced(Cpu816 *c, uint32_t a, uint8_t v) {
  if (!regwrite_diag_on() && bridge_write_work_ram_of((CpuState *)c->context, g_bridge.step.cart, a, v)) return;
  wr8_bus(c, a, v);
}

// A work-RAM store is made here; everything else is bridge_bus_write's, out
// of line, so that a handler's common path keeps no registers for it. (The
// context, as for reads, is the run's CpuState.)
ALWAYS_INLINE void wr8_inline(Cpu816 *c, uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  const uint16_t offset = (uint16_t)a;
  if (__builtin_expect(offset >= 0x2100 && offset <= 0x43FF && g_bridge_switches.regwrite_diag != 0, 0)) {
    wr8_maybe_traced(c, a, v);
    return;
  }
  if (bridge_write_work_ram_of((CpuState *)c->context, g_bridge.step.cart, a, v)) return;
  wr8_bus(c, a, v);
}

STEP_BUS void wr8(Cpu816 *c, uint32_t a, uint8_t v) { wr8_inline(c, a, v); }

// A word of work RAM whose two bytes are in the same bank and the same class
// (banks $7E-$7F, or the low mirror of a system bank): the two byte reads
// bridge_read_work_ram makes, with the address decoded once. Nothing between
// the two reads can see the counters, so they are added as one.
ALWAYS_INLINE bool read_work_ram_word(CpuState *state, uint32_t lo, uint16_t *out) {
  const uint8_t bank = (uint8_t)(lo >> 16);
  const uint16_t offset = (uint16_t)lo;
  uint32_t wram;
  bool dynamic;
  if ((bank & 0xFE) == 0x7E && offset != 0xFFFF) {
    wram = (uint32_t)(bank & 1) << 16 | offset;
    dynamic = false;
  } else if ((bank & 0x40) == 0 && offset < 0x1FFF) {
    wram = offset;
    dynamic = true;
  } else {
    return false;
  }
  Cart *cart = g_bridge.step.cart;
  if (!dynamic && cart && cart->kind == kCartSdd1) return false;
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles += 2;
    g_bridge.bus.bus_master += 16;
  }
  if (dynamic) {
    g_bridge.bus.continuous_read_epoch += 2;
    if (!g_bridge.bus.idle_poll_now) g_bridge.bus.idle_live_epoch += 2;
  }
  const uint32_t hi = lo + 1;
  if (cart) cart->cpu_bus_address = hi;
  const uint8_t low = state->ram[wram];
  const uint8_t high = state->ram[wram + 1];
  state->open_bus = high;
  if (dynamic) {
    bridge_note_dynamic_value(lo, low);
    bridge_note_dynamic_value(hi, high);
  }
  *out = (uint16_t)(low | high << 8);
  return true;
}

// A word that is neither in one window nor in one class of work RAM: the
// I/O area's word access, or two byte reads.
[[gnu::noinline]] uint16_t rd16_other(Cpu816 *c, uint32_t lo, uint32_t hi) {
  uint16_t v;
  if (bridge_io_word(lo, hi)) {
    const bool done = bridge_bus_read_word(c->context, lo, hi, &v);
    take_rom_timing();
    if (done) return v;
  }
  uint8_t l = rd8_inline(c, lo);
  return (uint16_t)(l | rd8_inline(c, hi) << 8);
}

// A word of ROM through a window or of work RAM, the most common operands,
// costs no call.
STEP_BUS uint16_t rd16(Cpu816 *c, uint32_t lo, uint32_t hi) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (hi == lo + 1) {
    if (const uint8_t *window = word_window(lo)) return step_window_read_word((CpuState *)c->context, window, lo);
    // ROM words (offset $8000 and up outside banks $7E-$7F) skip the test.
    const bool maybe_work_ram = (lo & 0xFE0000) == 0x7E0000 || (lo & 0x40E000) == 0;
    uint16_t v;
    if (maybe_work_ram && read_work_ram_word((CpuState *)c->context, lo, &v)) return v;
  }
  return rd16_other(c, lo, hi);
}

// A word store to work RAM whose two bytes are in the same bank and class,
// while no byte store wants its own path (the write log, the store hooks,
// the register-write trace over $2100-$43FF): the two stores wr8_inline
// makes, in the given order (a read-modify-write writes the high byte
// first), with the address decoded once. Nothing between them can look.
ALWAYS_INLINE bool write_work_ram_word(CpuState *state, uint32_t lo, uint16_t v, uint8_t rmw) {
  const uint16_t offset = (uint16_t)lo;
  uint32_t wram;
  if ((lo & 0xFE0000) == 0x7E0000) {
    if (offset == 0xFFFF) return false;
    if (g_bridge_switches.regwrite_diag != 0 && offset >= 0x20FF && offset <= 0x43FF) return false;
    wram = lo & 0x1FFFF;
  } else if ((lo & 0x40E000) == 0 && offset != 0x1FFF) {
    wram = offset;
  } else {
    return false;
  }
  if (g_wlog_check || g_stage_window_store_hook || g_console_hooks.wram_write_byte) return false;
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles += 2;
    g_bridge.bus.bus_master += 16;
  }
  g_bridge.write_epoch += 2;
  const uint8_t low = (uint8_t)v, high = (uint8_t)(v >> 8);
  if (g_bridge.step.cart) g_bridge.step.cart->cpu_bus_address = rmw ? lo : lo + 1;
  state->open_bus = rmw ? low : high;
  // (One load of the RAM's address: a byte store may alias it.)
  uint8_t *const ram = state->ram;
  ram[wram] = low;
  ram[wram + 1] = high;
  return true;
}

// A word store that write_work_ram_word does not make: the I/O area's word
// access, or two byte stores.
[[gnu::noinline]] void wr16_other(Cpu816 *c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
  if (!rmw && bridge_io_word(lo, hi)) {
    const bool done = bridge_bus_write_word(c->context, lo, hi, v, rmw);
    take_rom_timing();
    if (done) return;
  }
  if (rmw) {
    wr8_inline(c, hi, (uint8_t)(v >> 8));
    wr8_inline(c, lo, (uint8_t)v);
  } else {
    wr8_inline(c, lo, (uint8_t)v);
    wr8_inline(c, hi, (uint8_t)(v >> 8));
  }
}

STEP_BUS void wr16(Cpu816 *c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (hi == lo + 1 && write_work_ram_word((CpuState *)c->context, lo, v, rmw)) return;
  wr16_other(c, lo, hi, v, rmw);
}

// The byte-by-byte forms of a long operand fetch, a stack push and a stack
// pull, out of line: the handlers' common paths then keep no registers for
// them. They are the instruction set's own forms (defined below it);
// fetch24_bytes leaves PC where it found it, as fetch24_fast does.
[[gnu::noinline]] uint32_t fetch24_bytes(Cpu816 *c);
[[gnu::noinline]] void push16_bytes(Cpu816 *c, uint16_t v);
[[gnu::noinline]] uint16_t pull16_bytes(Cpu816 *c);

// The two operand bytes at PC through the code bank's window, when both
// are in it; the step then moves PC past them.
ALWAYS_INLINE bool fetch16_fast(Cpu816 *c, uint16_t *out) {
  const uint32_t a = (uint32_t)c->PB << 16 | c->PC;
  const uint8_t *window = word_window(a);
  if (!window) return false;
  *out = step_window_read_word((CpuState *)c->context, window, a);
  return true;
}

// The three bytes of a long operand at PC through the code bank's window,
// when all are in it (offset $8000-$FFFD): the three reads' timing, the bus
// note and open-bus byte of the last, and the address. Else byte by byte.
ALWAYS_INLINE bool fetch24_fast(Cpu816 *c, uint32_t *out) {
  const uint32_t a = (uint32_t)c->PB << 16 | c->PC;
  const uint8_t *window = g_bridge.rom_windows.base[a >> 16];
  if (!window || !(a & 0x8000) || (uint16_t)a > 0xFFFD) {
    *out = fetch24_bytes(c);
    return true;
  }
  g_bridge.bus.bus_cycles += 3 * g_bridge.step.rom_tick;
  g_bridge.bus.bus_master += 3 * g_bridge.step.rom_master[a >> 23];
  g_bridge.step.cart->cpu_bus_address = a + 2;
  const uint8_t *p = window + (a & 0x7FFF);
  ((CpuState *)c->context)->open_bus = p[2];
  *out = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  return true;
}

// A stack word in bank 0 at consecutive addresses whose two bytes both lie
// in the low work-RAM mirror, pushed (high byte first, at the higher
// address) or pulled (low byte first) as the two byte accesses would make
// it, with the stack pointer moved as they move it. Any other stack word,
// and a push or a pull that wraps (the page in emulation mode, the bank in
// native mode), goes byte by byte.
ALWAYS_INLINE uint16_t stack_step(const Cpu816 *c, uint16_t sp, int delta) {
  sp = (uint16_t)(sp + delta);
  return c->e ? (uint16_t)(0x0100 | (sp & 0xFF)) : sp;
}

ALWAYS_INLINE bool push16_fast(Cpu816 *c, uint16_t v) {
  const uint16_t high_at = c->SP;
  const uint16_t low_at = stack_step(c, high_at, -1);
  if ((uint32_t)low_at + 1 == high_at && write_work_ram_word((CpuState *)c->context, low_at, v, 1))
    c->SP = stack_step(c, low_at, -1);
  else
    push16_bytes(c, v);
  return true;
}

ALWAYS_INLINE bool pull16_fast(Cpu816 *c, uint16_t *out) {
  const uint16_t low_at = stack_step(c, c->SP, 1);
  const uint16_t high_at = stack_step(c, low_at, 1);
  if ((uint32_t)low_at + 1 == high_at && read_work_ram_word((CpuState *)c->context, low_at, out))
    c->SP = high_at;
  else
    *out = pull16_bytes(c);
  return true;
}

#include "base/cpu/interp816_body.h"

uint32_t fetch24_bytes(Cpu816 *c) {
  const uint16_t low = fetch16(c);
  const uint32_t v = low | (uint32_t)fetch8(c) << 16;
  c->PC = (uint16_t)(c->PC - 3);
  return v;
}

void push16_bytes(Cpu816 *c, uint16_t v) {
  push8(c, (uint8_t)(v >> 8));
  push8(c, (uint8_t)v);
}

uint16_t pull16_bytes(Cpu816 *c) {
  const uint8_t low = pull8(c);
  return (uint16_t)(low | pull8(c) << 8);
}

}  // namespace

// The handlers again, for the loop's step: a table of its own, so that the
// loop reaches a handler with one load, not two.
#define BRIDGE_OP_HANDLER(n) &op_handler<(n)>
#define BRIDGE_OP_HANDLERS_16(row)                                                                     \
  BRIDGE_OP_HANDLER(row + 0x0), BRIDGE_OP_HANDLER(row + 0x1), BRIDGE_OP_HANDLER(row + 0x2),            \
  BRIDGE_OP_HANDLER(row + 0x3), BRIDGE_OP_HANDLER(row + 0x4), BRIDGE_OP_HANDLER(row + 0x5),          \
  BRIDGE_OP_HANDLER(row + 0x6), BRIDGE_OP_HANDLER(row + 0x7), BRIDGE_OP_HANDLER(row + 0x8),          \
  BRIDGE_OP_HANDLER(row + 0x9), BRIDGE_OP_HANDLER(row + 0xA), BRIDGE_OP_HANDLER(row + 0xB),          \
  BRIDGE_OP_HANDLER(row + 0xC), BRIDGE_OP_HANDLER(row + 0xD), BRIDGE_OP_HANDLER(row + 0xE),          \
  BRIDGE_OP_HANDLER(row + 0xF)
BridgeOpHandler *const g_bridge_op_handlers[256] = {
    BRIDGE_OP_HANDLERS_16(0x00), BRIDGE_OP_HANDLERS_16(0x10), BRIDGE_OP_HANDLERS_16(0x20), BRIDGE_OP_HANDLERS_16(0x30),
    BRIDGE_OP_HANDLERS_16(0x40), BRIDGE_OP_HANDLERS_16(0x50), BRIDGE_OP_HANDLERS_16(0x60), BRIDGE_OP_HANDLERS_16(0x70),
    BRIDGE_OP_HANDLERS_16(0x80), BRIDGE_OP_HANDLERS_16(0x90), BRIDGE_OP_HANDLERS_16(0xA0), BRIDGE_OP_HANDLERS_16(0xB0),
    BRIDGE_OP_HANDLERS_16(0xC0), BRIDGE_OP_HANDLERS_16(0xD0), BRIDGE_OP_HANDLERS_16(0xE0), BRIDGE_OP_HANDLERS_16(0xF0),
};
#undef BRIDGE_OP_HANDLERS_16
#undef BRIDGE_OP_HANDLER

int bridge_interp_step(Interp816Cpu *cpu) {
  bind_step_windows();
  return run_step(cpu);
}

void bridge_interp_step_bind(void) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  bridge_rom_windows_current(cart);
  g_bridge.step.cart = cart;
  // As the step finds it: the loop turns the timing on around each step.
  take_rom_timing_as(1);
  // The diagnostic switches, once resolved, stay as they are: a run that
  // binds with them off keeps them off.
  g_bridge.step.bound = g_bridge_forms.step_fetched && cart && !g_interp816_switches.check;
  publish_binding();
}

// run_step's instruction for an opcode the loop has read through the window
// of the code bank: the read's timing, bus note and open-bus byte as
// step_window_read makes them, without the window's lookup or the byte's.
// The loop asks only with no request pending (its fetch follows), so an
// instruction runs. Bound, the timing is on: the read is one bus cycle.
int bridge_interp_step_fetched(Interp816Cpu *c, uint8_t opcode) {
  return bridge_interp_step_fetched_at(c, opcode, (uint32_t)c->PB << 16 | c->PC);
}
