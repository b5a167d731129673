// The bridge's four bus callbacks: plain guest accesses wrapped with the
// instruction's bus timing, the access epochs the quiescence heuristics
// read, and the APU catch-up around the APU ports.
#include <cstdlib>
#include <cstring>

#include "console/apu.h"
#include "console/cart.h"
#include "console/snes.h"
#include "base/apu_lock.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/apu_port_poll.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_memory_wlog.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/bridge/bridge_bus_fast.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/bridge/bridge_apu_defer.h"
#include "runtime/bridge/bridge_port_poll.h"
#include "runtime/bridge/bridge_port_read.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"



static bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
static bool is_apu_port(uint32_t address) { return (address & 0x40FFC0) == 0x2140; }


static bool sdd1_cart(void) { return g_snes && g_snes->cart && g_snes->cart->kind == kCartSdd1; }

bool bridge_addr_volatile(uint32_t address) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t offset = (uint16_t)address;
  if (system_bank(bank) && offset < 0x2000) return false;
  if (bank == 0x7E || bank == 0x7F) return false;
  if (!g_snes || !g_snes->cart) return true;
  // The I/O area and the rest of a system bank's lower half never map ROM on
  // a LoROM or HiROM board: a polled register is answered without the lookup.
  const CartKind kind = (CartKind)g_snes->cart->kind;
  if (system_bank(bank) && offset < 0x8000 && (kind == kCartLoRom || kind == kCartHiRom)) return true;
  if (bank >= 0xC0 && kind == kCartSdd1) return true;
  return cart_getRomPtr(g_snes->cart, bank, offset) == nullptr;
}

bool bridge_addr_dynamic(uint32_t address) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t offset = (uint16_t)address;
  if (system_bank(bank)) {
    return offset < 0x2000 || (offset >= 0x2134 && offset <= 0x217F) || (offset >= 0x3000 && offset <= 0x32FF) ||
           offset == 0x4016 || offset == 0x4017 || offset == 0x4212;
  }
  return sdd1_cart();
}

static void time_access(uint32_t address) {
  if (!g_bridge.bus.bus_timing_active) return;
  g_bridge.bus.bus_cycles++;
  g_bridge.bus.bus_master += cpu_region_speed(address);
}


static CpuState *as_state(void *state) { return state ? (CpuState *)state : &g_cpu; }

// Out of line, like rom_window_take: the first look at a cartridge or bank.
__attribute__((noinline)) void bridge_rom_windows_reset(Cart *cart) {
  BridgeRomWindows &w = g_bridge.rom_windows;
  std::memset(w.known, 0, sizeof w.known);
  std::memset(w.base, 0, sizeof w.base);
  w.cart = cart;
  w.generation = g_cart_layout_generation;
}

__attribute__((noinline)) static const uint8_t *rom_window_take(Cart *cart, uint8_t bank) {
  BridgeRomWindows &w = g_bridge.rom_windows;
  w.known[bank] = 1;
  w.base[bank] = nullptr;
  if ((cart->kind == kCartLoRom || cart->kind == kCartHiRom) && bank != 0x7E && bank != 0x7F) {
    const uint8_t *lo = cart_getRomPtr(cart, bank, 0x8000);
    if (lo && cart_getRomPtr(cart, bank, 0xFFFF) == lo + 0x7FFF) w.base[bank] = lo;
  }
  return w.base[bank];
}

__attribute__((always_inline)) static inline const uint8_t *plain_rom_window(Cart *cart, uint8_t bank) {
  BridgeRomWindows &w = g_bridge.rom_windows;
  if (w.cart != cart || w.generation != g_cart_layout_generation) bridge_rom_windows_reset(cart);
  return w.known[bank] ? w.base[bank] : rom_window_take(cart, bank);
}

const uint8_t *bridge_plain_rom_window(uint8_t bank) {
  return g_snes && g_snes->cart ? plain_rom_window(g_snes->cart, bank) : nullptr;
}

// The read of a plain ROM byte, or false when the address is anything else.
static inline bool read_plain_rom(CpuState *state, uint32_t address, uint8_t *out) {
  if (!(address & 0x8000) || !g_snes || !g_snes->cart) return false;
  Cart *cart = g_snes->cart;
  const uint8_t *window = plain_rom_window(cart, (uint8_t)(address >> 16));
  if (!window) return false;
  *out = bridge_rom_window_read(state, cart, window, address);
  return true;
}


static uint8_t routed_read(CpuState *state, uint32_t address);
// Out of line: inlined, it made every other routed read save more registers.
__attribute__((noinline)) static uint8_t bridge_apu_port_read(CpuState *state, uint32_t address);
static void bridge_apu_flush_for_port_read(CpuState *state);


// routed_read of such a register, out of line for the callbacks.
__attribute__((noinline)) uint8_t bridge_console_register_read(CpuState *state, uint32_t address) {
  return bridge_console_register_read_inline(state, address);
}

// Everything but a plain-ROM read through a window already taken and an APU
// port bridge_apu_port_direct_of lets through; out of line, so that such a read in
// bridge_bus_read makes no call and saves no registers.
__attribute__((noinline)) static uint8_t other_read_rest(CpuState *state, uint32_t address) {
  uint8_t value;
  if (read_plain_rom(state, address, &value) || bridge_read_work_ram(state, address, &value)) return value;
  return routed_read(state, address);
}

// Two tail calls: a polled port's read saves no register the other reads
// need.
__attribute__((always_inline)) static inline uint8_t other_read_routed(CpuState *state, uint32_t address) {
  if (bridge_apu_port_direct_of(address, g_snes ? g_snes->cart : nullptr))
    return bridge_apu_port_read_direct(state, address);
  return other_read_rest(state, address);
}

__attribute__((noinline)) uint8_t bridge_other_read(CpuState *state, uint32_t address) {
  if (bridge_console_register(address) && g_bridge_forms.direct_register_reads)
    return bridge_console_register_read(state, address);
  return other_read_routed(state, address);
}

__attribute__((noinline)) uint8_t bridge_other_read_routed(CpuState *state, uint32_t address) {
  return other_read_routed(state, address);
}

uint8_t bridge_bus_read(void *ctx, uint32_t address) { return bridge_bus_read_fast(ctx, address); }

// Everything but plain ROM; kept out of line so that the ROM path stays a
// few instructions long.
__attribute__((noinline)) static uint8_t routed_read(CpuState *state, uint32_t address) {
  bridge_beam_settle();
  time_access(address);
  bool dynamic = bridge_addr_dynamic(address);
  if (bridge_addr_volatile(address)) g_bridge.bus.volatile_read_epoch++;
  if (dynamic) {
    g_bridge.bus.continuous_read_epoch++;
    if (!g_bridge.bus.idle_poll_now) g_bridge.bus.idle_live_epoch++;
  }
  uint8_t value;
  if (__builtin_expect(is_apu_port(address), 0))
    value = bridge_apu_port_read(state, address);
  else
    value = cpu_read8(state, (uint8_t)(address >> 16), (uint16_t)address);
  if (dynamic) bridge_note_dynamic_value(address, value);
  return value;
}

static void apu_port_sync_after_write(void) {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}


void bridge_bus_write(void *ctx, uint32_t address, uint8_t value) {
  CpuState *state = as_state(ctx);
  address &= 0xFFFFFF;
  uint16_t offset = (uint16_t)address;
  bool diag = bridge_switches().regwrite_diag == 1 && offset >= 0x2100 && offset <= 0x43FF;
  if (!diag && bridge_write_work_ram(state, address, value)) return;
  bridge_beam_settle();
  if (diag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", offset, value);
  time_access(address);
  g_bridge.write_epoch++;
  bool port = is_apu_port(address);
  if (port) {
    if (bridge_switches().apu_port_diag && g_bridge.port_diag_lines < 131072) {
      g_bridge.port_diag_lines++;
      std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", address & 0x217F, value,
                   (unsigned long long)state->master_clock);
    }
    bridge_apu_flush(state);
  }
  cpu_write8(state, (uint8_t)(address >> 16), offset, value);
  if (port) apu_port_sync_after_write();
  if (diag) std::fprintf(stderr, "[regwrite]    $%04X done\n", offset);
}


bool bridge_bus_read_word(void *ctx, uint32_t lo, uint32_t hi, uint16_t *out) {
  static uint32_t last_reported = 0xFFFFFFFF;
  static int reports;
  CpuState *state = as_state(ctx);
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (!out || !bridge_io_word(lo, hi)) return false;
  bridge_beam_settle();
  time_access(lo);
  time_access(hi);
  g_bridge.bus.volatile_read_epoch++;
  bool dynamic = bridge_addr_dynamic(lo) || bridge_addr_dynamic(hi);
  if (dynamic) g_bridge.bus.continuous_read_epoch++;
  const bool port = (lo & 0xFFC0) == 0x2140;
  if (port) bridge_apu_flush_for_port_read(state);
  uint16_t result = cpu_read16(state, (uint8_t)(lo >> 16), (uint16_t)lo);
  if (port) g_apu_port_read_synced = false;
  if ((uint16_t)lo == 0x2140 && bridge_switches().apu_port_diag && result != last_reported &&
      reports < 256) {
    reports++;
    last_reported = result;
    std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", result,
                 (unsigned long long)state->master_clock, (unsigned long long)g_bridge.bus.apu_pending_master);
  }
  if (dynamic) {
    bridge_note_dynamic_value(lo, (uint8_t)result);
    bridge_note_dynamic_value(hi, (uint8_t)(result >> 8));
  }
  *out = result;
  return true;
}

bool bridge_bus_write_word(void *ctx, uint32_t lo, uint32_t hi, uint16_t value, uint8_t read_modify_write) {
  CpuState *state = as_state(ctx);
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (read_modify_write || !bridge_io_word(lo, hi)) return false;
  bridge_beam_settle();
  time_access(lo);
  time_access(hi);
  g_bridge.write_epoch++;
  bool port = (lo & 0xFFC0) == 0x2140;
  if (port) {
    if (bridge_switches().apu_port_diag && g_bridge.port_diag_lines < 131072) {
      g_bridge.port_diag_lines++;
      std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", (unsigned)(uint16_t)lo, value,
                   (unsigned long long)state->master_clock);
    }
    bridge_apu_flush(state);
  }
  cpu_write16(state, (uint8_t)(lo >> 16), (uint16_t)lo, value);
  if (port) apu_port_sync_after_write();
  return true;
}


// bridge_apu_flush; true when it brought the APU to the CPU's present on the
// frame timeline.
static bool bridge_apu_catch_up(CpuState *state) {
  if (!state) state = &g_cpu;
  if (bridge_switches().no_apu == 1) {
    g_bridge.bus.apu_pending_master = 0;
    return false;
  }
  if (g_bridge.bus.apu_pending_master == 0) return false;
  bool sa1_board = cart_is_sa1_board(g_snes ? g_snes->cart : nullptr);
  bool anchored = g_snes && g_snes->apu && g_snes->apu->anchored;
  bool timeline =
      rtl_apu_frame_timeline_active() && (sa1_board || (rtl_apu_extended_frame_timing() && anchored));
  RtlApuLock();
  if (timeline) {
    g_apu_last_sync_master = state->master_clock;
  } else if (g_snes) {
    g_snes->apu_cycles_owed += (double)g_bridge.bus.apu_pending_master * kBridgeApuPerMaster;
    g_apu_last_sync_master = state->master_clock;
    snes_catchupApu(g_snes);
  }
  const bool arrived = rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
  g_bridge.bus.apu_pending_master = 0;
  return timeline && g_apu_frame_time_valid && arrived;
}

void bridge_apu_flush(CpuState *state) { bridge_apu_catch_up(state); }

// The catch-up before a read of an APU port, whose register read makes its
// own: after this one that finds the APU at the CPU's present and changes
// nothing, so it is skipped. A guest that polls a port reads it every few
// instructions, while the SPC700 mostly sits in a loop that writes no port
// for hundreds of cycles: on the frame timeline, with nothing queued for
// the APU, a read that no port-writing instruction can have come before
// needs no catch-up at all. The port reads as it stands and the pending
// clocks stay counted for a later catch-up, as at a deferred write step;
// the APU comes out the same, since runs in any chunks do.
static inline bool port_read_may_skip_catch_up(void) {
  return g_bridge_forms.quiet_port_reads && g_bridge_switches.no_apu == 0 && g_bridge.bus.apu_pending_master != 0 &&
         bridge_apu_timeline_can_wait() && rtl_apu_ports_quiet_now();
}

static inline void note_quiet_port_read(const CpuState *state) {
  g_apu_last_sync_master = state->master_clock;  // what the catch-up would note
  g_bridge.counts.quiet_port_read_count++;
}

static void bridge_apu_flush_for_port_read(CpuState *state) {
  if (port_read_may_skip_catch_up()) {
    note_quiet_port_read(state);
    g_apu_port_read_synced = true;
    return;
  }
  if (bridge_apu_catch_up(state)) g_apu_port_read_synced = true;
}

// A byte read of an APU port. Once the catch-up is settled, what cpu_read8
// does for one (the cartridge's note of the bus, the I/O estimates, the
// B-bus port read under the APU lock, the open bus) without the walk
// through the memory map and the register decoder to get there. No
// coprocessor board decodes $2140-$217F itself, so the cartridge is only
// told where the bus is.
__attribute__((noinline)) static uint8_t bridge_apu_port_read(CpuState *state, uint32_t address) {
  bridge_apu_flush_for_port_read(state);
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t offset = (uint16_t)address;
  uint8_t value;
  if (g_apu_port_read_synced && g_snes) {
    if (Cart *cart = g_snes->cart) cart->cpu_bus_address = (uint32_t)bank << 16 | offset;
    g_main_cpu_cycles_estimate += 256;
    g_apu_pace_cycles_estimate += 256;
    value = snes_readBBus(g_snes, offset);
    state->open_bus = value;
  } else {
    value = cpu_read8(state, bank, offset);
  }
  g_apu_port_read_synced = false;
  return value;
}

// routed_read of an APU port that bridge_apu_port_direct_of has let through,
// step for step, without asking what the address already tells: the beam
// settled, 6 master clocks ($2000-$3FFF), the volatile and dynamic epochs,
// the port read and the dynamic value's note. A polling guest's read, one
// the SPC700 cannot have answered yet, is made here whole: what
// bridge_apu_port_read and the console's B-bus read with rtl_apu_port_read as
// its hook make of it, without the flag that hands the settled catch-up
// between them. Such a read that no port observer and no audio trace record
// looks at leaves the beam behind, as a plain-ROM read does: nothing in it
// reads the beam or changes its switches, and the beam catches up before
// anything looks at it (see bridge_beam_lag.h).
__attribute__((noinline)) uint8_t bridge_apu_port_read_direct(CpuState *state, uint32_t address) {
  // Decided before the settle, as after it: a lagging beam is due inside its
  // quiet span, where the move that settles it only updates its position.
  const bool quiet = g_console_hooks.apu_port_read == rtl_apu_port_read && port_read_may_skip_catch_up();
  const bool unseen = quiet && rtl_apu_port_read_unseen(g_snes, (uint8_t)address);
  if (!unseen) bridge_beam_settle();
  bridge_note_dynamic_io_read();
  uint8_t value;
  if (quiet) {
    note_quiet_port_read(state);
    g_snes->cart->cpu_bus_address = address & 0xFFFFFF;
    g_main_cpu_cycles_estimate += 256;
    g_apu_pace_cycles_estimate += 256;
    value = unseen ? rtl_apu_port_read_unseen_value(g_snes, (uint8_t)address)
                   : rtl_apu_port_read_settled(g_snes, (uint8_t)address);
    state->open_bus = value;
    g_apu_port_read_synced = false;
  } else {
    value = bridge_apu_port_read(state, address);
  }
  bridge_note_dynamic_value(address, value);
  return value;
}

// What a read's port_read_may_skip_catch_up and rtl_apu_port_read_unseen_value
// ask that only a call out can change: the read hook, the switches, the
// console and its APU driven by the bridge, the frame timeline and the APU's
// place on it, the quiet span as rtl_apu_ports_quiet_now would find it taken,
// and no other thread that may take the APU lock.
void bridge_port_poll_plan_take(uint64_t seq) {
  BridgePortPollPlan &plan = g_bridge.port_poll_plan;
  plan.seq = 0;
  if (!g_bridge_forms.port_poll_plans || g_console_hooks.apu_port_read != rtl_apu_port_read || !g_bridge_forms.quiet_port_reads ||
      g_bridge_switches.no_apu != 0 || !bridge_apu_timeline_can_wait() || g_audio_producer_active || apu_lock_is_shared())
    return;
  const RtlApuQuietSpan &span = g_apu_quiet_span;
  if (span.apu != g_snes->apu || span.changes != g_apu_changes || !g_extended_frame_timing ||
      span.frame_clock0 != g_apu_frame_clock[0] || span.frame_clock1 != g_apu_frame_clock[1] || !g_apu_quiet_span_on)
    return;
  plan.unseen = 0;
  for (int port = 0; port < 4; port++) {
    const uint8_t value = apu_readOutPort(g_snes->apu, port);
    if (!g_console_hooks.trace_cpu_port_read || console_trace_cpu_port_read_known(port, value))
      plan.unseen |= (uint8_t)(1u << port);
  }
  plan.changes = g_apu_changes;
  plan.first = span.first;
  plan.last = span.last;
  plan.seq = seq;
}

// The catch-up at a quiescent run's write or progress step, which can come
// every few instructions: the owed-cycle arithmetic of bridge_apu_flush, in
// the same order and with the same values, but the APU cycles themselves
// run at the next catch-up (the flush threshold, an APU port access, a bounce
// or the end of the run), in one batch and under one lock. Only outside the
// frame timeline, where the catch-up is this arithmetic and snes_catchupApu.
// On the frame timeline a catch-up runs the APU to the guest time of the CPU's
// clock, and two catch-ups leave it where the later one alone would: with no
// port write waiting in the queue (a write applies at the first catch-up
// that finds it due) and no cycles deferred from outside the timeline. Such
// a catch-up waits for the next one, which the flush threshold brings at most
// that many master clocks later, and every port access, bounce and exit
// makes first; nothing in between looks at the APU.
void bridge_apu_flush_deferred(CpuState *state) {
  if (!state) state = &g_cpu;
  if (bridge_switches().no_apu == 1 || g_bridge.bus.apu_pending_master == 0 || !g_snes || !g_snes->apu ||
      !g_interp_apu_driving) {
    bridge_apu_flush(state);
    return;
  }
  if (rtl_apu_frame_timeline_active()) {
    if (!bridge_apu_timeline_can_wait()) {
      bridge_apu_flush(state);
      return;
    }
    // What the catch-up would note; the pending clocks stay counted, so the
    // threshold flush comes.
    g_apu_last_sync_master = state->master_clock;
    return;
  }
  bridge_apu_defer_pending(state);
}

void bridge_apu_run_deferred(void) {
  if (!g_snes || !g_snes->apu_cycles_deferred) return;
  RtlApuLock();
  snes_runDeferredApu(g_snes);
  RtlApuUnlock();
}

uint64_t bridge_bounce_flush_thresh(void) { return bridge_switches().flush_thresh; }

void interp_bridge_reset_dynamic_cache(void) {
  for (BridgeDynamicValue &v : g_bridge_dynamic_values) v = BridgeDynamicValue{0, 0, 0};
  g_bridge.bus.continuous_read_epoch = 0;
  g_bridge.bus.idle_live_epoch = 0;
  g_bridge.bus.dynamic_progress_epoch = 0;
  g_bridge.bus.volatile_read_epoch = 0;
  g_bridge.write_epoch = 0;
}

void interp_bridge_get_epochs(InterpBridgeEpochs *out) {
  if (!out) return;
  out->write = g_bridge.write_epoch;
  out->volatile_read = g_bridge.bus.volatile_read_epoch;
  out->continuous_read = g_bridge.bus.continuous_read_epoch;
  out->idle_live = g_bridge.bus.idle_live_epoch;
  out->dynamic_progress = g_bridge.bus.dynamic_progress_epoch;
  out->bus_master = g_bridge.bus.bus_master;
  out->bus_cycles = g_bridge.bus.bus_cycles;
  out->bus_timing_active = g_bridge.bus.bus_timing_active;
}

uint64_t interp_bridge_apu_pending_master(void) { return g_bridge.bus.apu_pending_master; }
void interp_bridge_set_apu_pending_master(uint64_t clocks) { g_bridge.bus.apu_pending_master = clocks; }

uint8_t bridge_peek8(uint32_t address) {
  uint8_t bank = (uint8_t)(address >> 16);
  uint16_t offset = (uint16_t)address;
  const uint8_t *ram = g_cpu.ram ? g_cpu.ram : g_ram;
  if (bank == 0x7E) return ram[offset];
  if (bank == 0x7F) return ram[0x10000u + offset];
  if (system_bank(bank) && offset < 0x2000) return ram[offset];
  if (g_snes && g_snes->cart) {
    const uint8_t *p = cart_getRomPtr(g_snes->cart, bank, offset);
    if (p) return *p;
  }
  return g_cpu.open_bus;
}
