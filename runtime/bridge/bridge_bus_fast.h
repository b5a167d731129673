// The bridge bus's common cases, inline: a plain-ROM byte read through its
// bank's window (most opcode and operand fetches), work-RAM reads and
// stores, and the test that picks the word callbacks' I/O case. The interpreter step the bridge runs uses
// them directly; the bus callbacks are built on the same functions.
#pragma once
#include <cstdint>

#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/snes.h"
#include "console/snes_irq_flags.h"
#include "runtime/console_globals.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_memory_wlog.h"
#include "runtime/guest/register_console_read.h"

// Empties the windows and gives them to `cart` at the present layout.
void bridge_rom_windows_reset(Cart *cart);

// Makes the windows those of `cart` (the console's cartridge, or null) at
// its present layout: taken ones of another cartridge or layout are dropped,
// and without a cartridge there are none. A window is only a shortcut to the
// byte the routing finds, so dropping them changes no read.
__attribute__((always_inline)) inline void bridge_rom_windows_current(Cart *cart) {
  const BridgeRomWindows &w = g_bridge.rom_windows;
  if (__builtin_expect(w.cart != cart || w.generation != g_cart_layout_generation, 0)) bridge_rom_windows_reset(cart);
}

// A dynamic address's value as last read: a read that finds another value
// is progress.
__attribute__((always_inline)) inline void bridge_note_dynamic_value(uint32_t address, uint8_t value) {
  BridgeDynamicValue &slot = g_bridge_dynamic_values[(address ^ (address >> 8) ^ (address >> 16)) & 63];
  if (slot.valid && slot.address == address && slot.value == value) return;
  slot.address = address;
  slot.value = value;
  slot.valid = 1;
  g_bridge.bus.dynamic_progress_epoch++;
}

// Work RAM through banks $7E-$7F or the low mirror of a system bank: never
// volatile, 8 master clocks, and dynamic through the mirror only (banks
// $7E-$7F are dynamic on an S-DD1 cartridge, which takes the routed path).
// `cart` is the console's cartridge (g_snes->cart, or null without a console).
__attribute__((always_inline)) inline bool bridge_read_work_ram_of(CpuState *state, Cart *cart, uint32_t address,
                                                                   uint8_t *out) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t offset = (uint16_t)address;
  uint32_t wram;
  bool dynamic;
  if ((bank & 0xFE) == 0x7E) {
    if (cart && cart->kind == kCartSdd1) return false;
    wram = (uint32_t)(bank & 1) << 16 | offset;
    dynamic = false;
  } else if ((bank & 0x40) == 0 && offset < 0x2000) {
    wram = offset;
    dynamic = true;
  } else {
    return false;
  }
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles++;
    g_bridge.bus.bus_master += 8;
  }
  if (dynamic) {
    g_bridge.bus.continuous_read_epoch++;
    if (!g_bridge.bus.idle_poll_now) g_bridge.bus.idle_live_epoch++;
  }
  if (cart) cart->cpu_bus_address = address;
  const uint8_t value = state->ram[wram];
  state->open_bus = value;
  if (dynamic) bridge_note_dynamic_value(address, value);
  *out = value;
  return true;
}

__attribute__((always_inline)) inline bool bridge_read_work_ram(CpuState *state, uint32_t address, uint8_t *out) {
  return bridge_read_work_ram_of(state, g_snes ? g_snes->cart : nullptr, address, out);
}

// A byte store to work RAM through banks $7E-$7F or the low mirror of a
// system bank, as cpu_write8 makes it (bus note, open bus, store, the debug
// hook) with its timing of 8 master clocks and the write epoch; false for
// any other address, or while the write log or the stage-window store hook
// wants cpu_write8's own path. Most guest writes are such stores.
__attribute__((always_inline)) inline bool bridge_write_work_ram_of(CpuState *state, Cart *cart, uint32_t address,
                                                                    uint8_t value) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t offset = (uint16_t)address;
  uint32_t wram;
  if ((bank & 0xFE) == 0x7E)
    wram = (uint32_t)(bank & 1) << 16 | offset;
  else if ((bank & 0x40) == 0 && offset < 0x2000)
    wram = offset;
  else
    return false;
  if (g_wlog_check || g_stage_window_store_hook) return false;
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles++;
    g_bridge.bus.bus_master += 8;
  }
  g_bridge.write_epoch++;
  if (cart) cart->cpu_bus_address = address;
  state->open_bus = value;
  const uint8_t old = state->ram[wram];
  state->ram[wram] = value;
  if (g_console_hooks.wram_write_byte) g_console_hooks.wram_write_byte(wram, old, value);
  return true;
}

__attribute__((always_inline)) inline bool bridge_write_work_ram(CpuState *state, uint32_t address, uint8_t value) {
  return bridge_write_work_ram_of(state, g_snes ? g_snes->cart : nullptr, address, value);
}

// A register the console answers itself ($2100-$213F, $4016-$4017,
// $4200-$421F, $4300-$437F of a system bank) on a LoROM or HiROM board,
// which maps neither ROM nor a chip of its own there: what polling guests
// read ($4210-$4212, the $2137 latch and the counters at $213C-$213F).
// `cart` is the console's cartridge (g_snes->cart, or null without a
// console).
__attribute__((always_inline)) inline bool bridge_console_register_of(uint32_t address, const Cart *cart) {
  if (address & 0x400000) return false;
  const uint16_t offset = (uint16_t)address;
  const uint8_t page = (uint8_t)(offset >> 8), low = (uint8_t)offset;
  // The APU ports next door ($2140-$217F) are told apart in two tests.
  bool ours;
  if (page == 0x21)
    ours = low < 0x40;
  else if (page == 0x42)
    ours = low < 0x20;
  else
    ours = (page == 0x43 && low < 0x80) || offset == 0x4016 || offset == 0x4017;
  if (!ours || !cart) return false;
  const uint8_t kind = cart->kind;
  return kind == kCartLoRom || kind == kCartHiRom;
}

__attribute__((always_inline)) inline bool bridge_console_register(uint32_t address) {
  return bridge_console_register_of(address, g_snes ? g_snes->cart : nullptr);
}

// The beam brought to the read's clock for a register read. The lag is only
// ever pending short of the clock its span ends at (a step's end leaves it
// behind only then), and nothing that could change the switches the span
// depends on runs before it settles: the pending move is the counter move
// snes_try_quiet_move makes, made here without its tests. It leaves the beam
// where the settle would, and since the read changes none of those switches
// either, the span still ends at the same clock (a quiet move keeps
// master_clock - into): the step's end need not work it out again, which
// cost as much as the read. A lag the loop did not leave (none short of a
// span) and the reads that move the beam themselves (see
// bridge_register_read_value) end the span as the settle does.
__attribute__((always_inline)) inline void bridge_register_read_beam(void);

// The lag's pending move as snes_try_quiet_move makes it inside the span:
// the joypad read counted down, the dot moved along the line, the line's
// vblank value, the clock.
__attribute__((always_inline)) inline void bridge_register_read_counter_move(BridgeBeamLag &lag, Snes *snes) {
  lag.pending = 0;
  // Read once: the byte stores into the console's record below could
  // otherwise be taken to change the lag, a field of the bridge's record.
  const uint64_t due = lag.due;
  const uint64_t left = due - snes->master_clock;
  const uint16_t busy = snes->auto_joypad_busy;
  if (busy) snes->auto_joypad_busy = (uint16_t)(busy > left ? busy - left : 0);
  snes->hpos = (uint16_t)(snes->hpos + left);
  snes->vblank = snes->quiet.vblank;
  snes->master_clock = due;
}

__attribute__((always_inline)) inline void bridge_register_read_beam(void) {
  BridgeBeamLag &lag = g_bridge.beam_lag;
  if (__builtin_expect(!g_bridge_forms.register_reads_keep_span, 0)) {
    bridge_beam_settle();
    return;
  }
  if (!lag.pending) return;
  if (__builtin_expect(lag.due >= lag.quiet_until, 0)) {
    bridge_beam_settle();
    return;
  }
  bridge_register_read_counter_move(lag, g_snes);
}

// register_console_read of a console register with the beam at the read's
// clock (g_snes set). The two reads that may move the beam again end the
// lag's span first, unless they find it where they would bring it: HVBJOY,
// which nudges the beam unless the bridge drives the APU or syncs it to the
// CPU's clock under no_nudge, and the counter latch, which syncs it.
__attribute__((always_inline)) inline uint8_t bridge_register_read_value(uint16_t offset, uint8_t ob) {
  const Snes *snes = g_snes;
  if (offset == 0x4212) {
    if (snes->no_nudge ? g_cpu.master_clock == snes->master_clock : g_interp_apu_driving != 0)
      return register_with_open_bus(0x4212, snes_hvbjoy(snes), ob);
    bridge_beam_end_span();
  } else if (offset == 0x2137) {
    if (g_cpu.master_clock == snes->master_clock) return g_ppu ? ppu_latch_counters(g_ppu) : 0;
    bridge_beam_end_span();
  }
  return register_console_read(offset, ob);
}

// The read of such a register (24-bit address): what the routed read makes
// of it, step for step, without asking what the address already tells: the
// beam brought to the read's clock first, the access's timing ($4016-$4017
// lie in the 12-clock area, the rest in the 6-clock one), the volatile and
// dynamic epochs, the bus note and the I/O estimate cpu_read8 adds, the
// register itself, the open-bus byte and the dynamic value's note.
__attribute__((always_inline)) inline uint8_t bridge_console_register_read_inline(CpuState *state, uint32_t address) {
  bridge_register_read_beam();
  const uint16_t offset = (uint16_t)address;
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles++;
    g_bridge.bus.bus_master += (offset & 0xFE00) == 0x4000 ? 12 : 6;
  }
  // bridge_addr_dynamic of these registers: the PPU's $2134-$213F, the
  // joypad ports and HVBJOY. Among them, those below $4200 from $2134 on,
  // and $4212 above.
  const bool dynamic = offset < 0x4200 ? offset >= 0x2134 : offset == 0x4212;
  g_bridge.bus.volatile_read_epoch++;
  if (dynamic) {
    g_bridge.bus.continuous_read_epoch++;
    if (!g_bridge.bus.idle_poll_now) g_bridge.bus.idle_live_epoch++;
  }
  g_snes->cart->cpu_bus_address = address;
  g_main_cpu_cycles_estimate += 256;
  const uint8_t value = bridge_register_read_value(offset, state->open_bus);
  state->open_bus = value;
  if (dynamic) bridge_note_dynamic_value(address, value);
  return value;
}

// RDNMI or TIMEUP as bridge_console_register_read_inline reads it, the beam
// left where it stands: the beam raises the flags only at a line's end or an
// IRQ point, never inside a quiet span, so the lag's pending move changes
// neither, and the next settle makes it. Neither register is dynamic.
__attribute__((always_inline)) inline uint8_t bridge_flag_register_read(CpuState *state, Cart *cart, Snes *snes,
                                                                      uint32_t address) {
  const uint16_t offset = (uint16_t)address;
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles++;
    g_bridge.bus.bus_master += 6;
  }
  g_bridge.bus.volatile_read_epoch++;
  cart->cpu_bus_address = address;
  g_main_cpu_cycles_estimate += 256;
  const uint8_t flags = offset == 0x4210 ? snes_read_rdnmi(snes) : snes_read_timeup(snes);
  const uint8_t value = register_with_open_bus(offset, flags, state->open_bus);
  state->open_bus = value;
  return value;
}

// The registers polling guests read most, whole and without a call: HVBJOY
// while it neither nudges nor syncs the beam (the bridge drives the APU,
// no_nudge clear), the counter latch when the beam stands at the CPU's clock
// (its sync moves nothing), the latch's two ports, RDNMI and TIMEUP, while
// the beam's move to the read's clock is the lag's counter move or none. The
// same accesses as bridge_console_register_read_inline in the same order;
// false, with nothing done, for any other register or state. `cart` is
// g_snes->cart.
__attribute__((always_inline)) inline bool bridge_polled_register_read(CpuState *state, Cart *cart, uint32_t address,
                                                                     uint8_t *out) {
  const uint16_t offset = (uint16_t)address;
  BridgeBeamLag &lag = g_bridge.beam_lag;
  Snes *snes = g_snes;
  if (!g_bridge_forms.register_reads_keep_span || (lag.pending && lag.due >= lag.quiet_until)) return false;
  if (offset == 0x4212) {
    if (snes->no_nudge || !g_interp_apu_driving) return false;
  } else if (offset == 0x2137) {
    if (g_cpu.master_clock != (lag.pending ? lag.due : snes->master_clock)) return false;
  } else if ((offset & 0xFFFE) == 0x4210) {
    *out = bridge_flag_register_read(state, cart, snes, address);
    return true;
  } else if ((offset & 0xFFFE) != 0x213C) {
    return false;
  }
  // Taken before the beam's move: its byte stores into the console's record
  // could otherwise be taken to change the bridge's.
  const uint32_t timing_active = g_bridge.bus.bus_timing_active;
  // The ports read the latch, not the beam: the beam may stay behind, the
  // next settle makes the same move and more.
  if (lag.pending && (offset & 0xFFFE) != 0x213C) bridge_register_read_counter_move(lag, snes);
  // All three lie in the 6-clock area and are dynamic.
  bridge_note_dynamic_io_read_timed(timing_active);
  cart->cpu_bus_address = address;
  g_main_cpu_cycles_estimate += 256;
  uint8_t value;
  if (offset == 0x4212)
    value = register_with_open_bus(0x4212, snes_hvbjoy(snes), state->open_bus);
  else if (offset == 0x2137)
    value = g_ppu ? ppu_latch_counters(g_ppu) : 0;
  else
    value = g_ppu ? ppu_read_counter(g_ppu, offset == 0x213D) : 0;
  state->open_bus = value;
  bridge_note_dynamic_value(address, value);
  *out = value;
  return true;
}

uint8_t bridge_console_register_read(CpuState *state, uint32_t address);

// Everything but a plain-ROM read through a window already taken.
uint8_t bridge_other_read(CpuState *state, uint32_t address);
// bridge_other_read of an address the caller has found is no console
// register for the direct path (or while that path is off).
uint8_t bridge_other_read_routed(CpuState *state, uint32_t address);

// A plain-ROM read through the bank's window: its timing (6 or 8 master
// clocks as FastROM applies), the bus note and the open-bus byte.
__attribute__((always_inline)) inline uint8_t bridge_rom_window_read(CpuState *state, Cart *cart, const uint8_t *window, uint32_t address) {
  const uint8_t bank = (uint8_t)(address >> 16);
  if (g_bridge.bus.bus_timing_active) {
    g_bridge.bus.bus_cycles++;
    g_bridge.bus.bus_master += 8u - 2u * ((bank >> 7) & (g_memsel != 0));  // FastROM: banks $80-$FF with MEMSEL set
  }
  cart->cpu_bus_address = address;
  const uint8_t value = window[address & 0x7FFF];
  state->open_bus = value;
  return value;
}

// bridge_bus_read itself.
__attribute__((always_inline)) inline uint8_t bridge_bus_read_fast(void *ctx, uint32_t address) {
  CpuState *state = ctx ? (CpuState *)ctx : &g_cpu;
  address &= 0xFFFFFF;
  const BridgeRomWindows &w = g_bridge.rom_windows;
  const uint8_t bank = (uint8_t)(address >> 16);
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if ((address & 0x8000) && cart && w.cart == cart && w.generation == g_cart_layout_generation && w.base[bank])
    return bridge_rom_window_read(state, cart, w.base[bank], address);
  uint8_t value;
  if (bridge_read_work_ram(state, address, &value)) return value;
  return bridge_other_read(state, address);
}

// The word callbacks handle only the I/O area of a system bank, where a word
// access must reach the register bus as one access; the addresses are the
// callbacks' own, already masked to 24 bits.
inline bool bridge_io_word(uint32_t lo, uint32_t hi) {
  const uint16_t offset = (uint16_t)lo;
  return hi == lo + 1 && ((lo >> 16) & 0x40) == 0 && offset >= 0x2000 && offset <= 0x5FFE;
}
