// The SA-1's interpreter step: the one 65816 instruction set over the SA-1
// bus, reached without a call through the record's callbacks. The accesses a
// busy SA-1 program makes most (opcode and operand fetches from ROM, I-RAM,
// the plain BW-RAM window) are made inline with the same waits and open-bus
// byte as sa1_bus_read and sa1_bus_write; every other access (registers,
// bitmap views, the banks $40-$6F, vector replacement while an interrupt is
// delivered, a ROM whose size is not a power of two) calls those functions.
// The record keeps its callbacks, so interp816_runOpcode over them runs the
// same accesses in the same order: that is the reference the tests hold this
// step against.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "coprocessors/sa1_internal.h"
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

// The ROM byte for a fetch the fast path serves, or null: through the bank
// windows of sa1_prepare_step. Bank $00 and $80 at $FFEA and up may be
// replaced vectors and are left to the bus.
ALWAYS_INLINE const uint8_t *rom_fast(const Sa1 *s, uint32_t a) {
  const uint8_t bank = (uint8_t)(a >> 16);
  const uint16_t address = (uint16_t)a;
  const uint8_t *window = s->rom_window[bank];
  if (!window) return nullptr;
  if (bank & 0x40) return window + address;
  if (!(address & 0x8000) || (address >= 0xFFEA && (bank & 0x7F) == 0)) return nullptr;
  return window + (address & 0x7FFF);
}

ALWAYS_INLINE uint32_t rom_wait(const Sa1 *s) { return s->rom_contention; }

ALWAYS_INLINE uint8_t rd8_inline(Cpu816 *c, uint32_t a) {
  Sa1 *s = (Sa1 *)c->context;
  a &= 0xFFFFFF;
  if (__builtin_expect(s->interrupt_kind == 0, 1)) {
    const uint16_t address = (uint16_t)a;
    uint8_t v;
    if (const uint8_t *p = rom_fast(s, a)) {
      s->waits += rom_wait(s);
      v = *p;
    } else if (!(a & 0x400000) && address < 0x0800) {
      v = s->iram[address];
    } else if (!(a & 0x400000) && (address & 0xE000) == 0x6000 && !s->regs.sa1_bitmap_view) {
      s->waits++;
      v = sa1_bw_read(s, (uint32_t)s->regs.sa1_bw_block << 13 | (address & 0x1FFF));
    } else {
      return sa1_bus_read(s, a);
    }
    s->open_bus = v;
    return v;
  }
  return sa1_bus_read(s, a);
}

STEP_BUS uint8_t rd8(Cpu816 *c, uint32_t a) { return rd8_inline(c, a); }

ALWAYS_INLINE void wr8_inline(Cpu816 *c, uint32_t a, uint8_t v) {
  Sa1 *s = (Sa1 *)c->context;
  const uint16_t address = (uint16_t)a;
  if (!(a & 0x400000) && !(address & 0x8000)) {
    if (address < 0x0800 || (address & 0xF800) == 0x3000) {
      s->open_bus = v;
      if (s->regs.sa1_iram_write >> ((address >> 8) & 7) & 1) s->iram[address & 0x7FF] = v;
      return;
    }
    if ((address & 0xE000) == 0x6000 && !s->regs.sa1_bitmap_view) {
      s->open_bus = v;
      s->waits++;
      sa1_bw_write(s, (uint32_t)s->regs.sa1_bw_block << 13 | (address & 0x1FFF), v);
      return;
    }
  }
  sa1_bus_write(s, a & 0xFFFFFF, v);
}

STEP_BUS void wr8(Cpu816 *c, uint32_t a, uint8_t v) { wr8_inline(c, a, v); }

// The SA-1 has no word callbacks: a word is two byte accesses, in the order
// the interpreter makes them without word callbacks.
ALWAYS_INLINE uint16_t rd16(Cpu816 *c, uint32_t lo, uint32_t hi) {
  const uint8_t l = rd8(c, lo);
  return (uint16_t)(l | rd8(c, hi) << 8);
}

ALWAYS_INLINE void wr16(Cpu816 *c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
  if (rmw) {
    wr8(c, hi, (uint8_t)(v >> 8));
    wr8(c, lo, (uint8_t)v);
  } else {
    wr8(c, lo, (uint8_t)v);
    wr8(c, hi, (uint8_t)(v >> 8));
  }
}

// Both operand bytes at PC from ROM in one go, when both come through the
// fast path: the two reads' waits and the open-bus byte of the second.
ALWAYS_INLINE bool fetch16_fast(Cpu816 *c, uint16_t *out) {
  Sa1 *s = (Sa1 *)c->context;
  const uint16_t pc = c->PC;
  // The second byte must stay in the window: not past the bank's end, and
  // not onto a vector of bank $00 or $80.
  if (s->interrupt_kind != 0 || pc >= 0xFFE9) return false;
  const uint8_t *p = rom_fast(s, (uint32_t)c->PB << 16 | pc);
  if (!p) return false;
  s->waits += 2 * rom_wait(s);
  s->open_bus = p[1];
  *out = (uint16_t)(p[0] | p[1] << 8);
  return true;
}

// A long operand is read as a word and a byte.
ALWAYS_INLINE bool fetch24_fast(Cpu816 *, uint32_t *) { return false; }
// Stack bytes are read and written one by one.
ALWAYS_INLINE bool push16_fast(Cpu816 *, uint16_t) { return false; }
ALWAYS_INLINE bool pull16_fast(Cpu816 *, uint16_t *) { return false; }

#include "base/cpu/interp816_body.h"

}  // namespace

int sa1_interp_step(Interp816Cpu *cpu) { return run_step(cpu); }

// The windows are whole banks of a ROM of at least 64 KiB whose size is a
// power of two, so that an offset's low 15 or 16 bits index the window as
// the mask would; other ROMs are read through the bus routine.
void sa1_prepare_step(Sa1 *s) {
  s->rom_contention = sa1_bus_address_in_rom(s->cpu_bus_address) ? 1 : 0;
  uint64_t key;
  static_assert(offsetof(Sa1Regs, rom_bank) == offsetof(Sa1Regs, rom_bank_mapped) + 4, "bank registers");
  std::memcpy(&key, s->regs.rom_bank_mapped, sizeof key);
  if (s->rom_windows_built && key == s->rom_window_key) return;
  s->rom_window_key = key;
  s->rom_windows_built = 1;
  const bool usable = s->rom && s->rom_mask && s->rom_size >= 0x10000;
  for (int bank = 0; bank < 256; bank++) {
    const uint32_t offset = sa1_rom_offset(s, (uint8_t)bank, 0x8000);
    const bool mapped = usable && offset != 0xFFFFFFFFu && ((bank & 0x40) == 0 || bank >= 0xC0);
    // A bank $C0-$FF window starts at its $0000.
    const uint32_t base = (bank & 0x40) ? offset - 0x8000 : offset;
    s->rom_window[bank] = mapped ? s->rom + (base & s->rom_mask) : nullptr;
  }
}
