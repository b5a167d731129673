// Poll loops in a plain quiescent run: a short backward loop that reads a
// register until it changes (LDA $4212 / BPL, the $2137 latch and $213D,
// CMP $2141 / BNE). Every read of such a register moves the idle-live epoch,
// so the idle check of the loop's steps can never match a slot and only
// records one. While the run goes round such a loop it runs in a second
// form of the run loop: each step notes what its slot would hold instead of
// recording it, most of the loop's instructions (its branch, and in 8-bit
// width its immediates and its reads of the I/O area) run in place of the
// interpreter's step, and the tests that the loop's instructions can never
// meet are left out. The slots of the last 64 steps are written out, in
// order and as the check writes them, before anything can look at them
// again: at the step the check must see, at a call out, or when the plain
// form takes over again. Each step leaves what the interpreter's step and
// the check leave.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cpu/interp816.h"
#include "base/cpu/interp816_stats.h"
#include "console/cart.h"
#include "runtime/bridge/bridge_bus_fast.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/bridge/bridge_port_poll.h"
#include "runtime/bridge/bridge_port_read.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"


static_assert(offsetof(Interp816Cpu, z) == offsetof(Interp816Cpu, c) + 1 &&
                  offsetof(Interp816Cpu, v) == offsetof(Interp816Cpu, c) + 2 &&
                  offsetof(Interp816Cpu, n) == offsetof(Interp816Cpu, c) + 3,
              "a branch's flags are read as one word");

// Where the steps count from 0 again while a loop holds back their
// recording: the next step, a step 0, takes slot 0's ring entry, so an entry
// of a later step (64, 128, ...) there is kept aside for the flush first.
inline void bridge_poll_step_zero_ahead(BridgePollLoop &p) {
  if ((uint32_t)p.ring[0].seq_step != 0) p.slot0_kept = p.ring[0];
}

// The entry of slot k that the flush writes out: a step 0's is none.
inline const BridgePollPending &bridge_poll_slot_entry(const BridgePollLoop &p, int k) {
  return k == 0 && (uint32_t)p.ring[0].seq_step == 0 ? p.slot0_kept : p.ring[k];
}

// Holds back the recording of a step (`seq` its count, taken already) in
// the ring entry of its slot. A step 0, which no check records
// (bridge_idle_check_step), takes slot 0's entry too, and no flush writes
// it out (see bridge_poll_step_zero_ahead).
__attribute__((always_inline)) inline void bridge_poll_keep(BridgePollLoop &p, int64_t step, const Interp816Cpu &c,
                                                             uint64_t live, uint64_t seq) {
  BridgePollPending &e = p.ring[step & (kBridgeIdleSlots - 1)];
  std::memcpy(e.regs.w, &c.A, 24);  // reg_image, with no copy on the stack
  e.live = live;
  e.volatile_epoch = g_bridge.bus.volatile_read_epoch;
  e.seq_step = seq | (uint32_t)step;
}

// Writes out the held-back slots and ends the loop's run of steps: the
// check then finds what it would have recorded itself.
void bridge_poll_flush(BridgeRun &r, BridgePollLoop &p);
// At a step reached by a taken backward branch at branch_pc: starts holding
// back the recording when the branch closes a poll loop.
void bridge_poll_begin(BridgeRun &r, BridgePollLoop &p, uint32_t branch_pc);

// Before the idle check of a step while a loop is active: true when the
// check would only record the step's slot (no slot can match it, no walk is
// due) and the recording is held back; false when the loop's run of steps
// is over (the caller writes out the held-back slots and checks the step).
__attribute__((always_inline)) inline bool bridge_poll_hold(BridgeRun &r, BridgePollLoop &p, uint32_t pc) {
  const uint32_t off = pc - p.top;
  if (__builtin_expect(off >= p.bytes || g_bridge.write_epoch != p.write, 0)) return false;
  const int pos = p.pos_of[off];
  if (__builtin_expect(pos < 0, 0)) return false;
  const uint64_t live = g_bridge.bus.idle_live_epoch;
  if (live != p.seg_live) {
    // The check's recording starts a new list of live slots; an epoch that
    // went back sends it to the general check.
    if (__builtin_expect(live < p.seg_live, 0)) return false;
    p.seg_live = live;
    p.seg_pos = 0;
    p.pre_mask = 0;
  } else if (__builtin_expect((p.seg_pos >> pos & 1) != 0 || (p.pre_mask & r.pc_slots[p.key[pos]]) != 0, 0)) {
    // A live slot under the step's key: the check walks the list (a whole
    // round of the loop without a moved epoch may match).
    return false;
  }
  p.seg_pos |= 1u << pos;
  // The slot of the step, as the check would record it (the step counts
  // from 0 again after any write or change of a polled value).
  p.seq += 1ull << 32;
  bridge_poll_keep(p, r.step, r.cpu, live, p.seq);
  g_bridge.counts.poll_steps++;
  return true;
}

// At a step that a control transfer reached: only a short backward branch
// can close a poll loop. True when one has begun.
__attribute__((always_inline)) inline bool bridge_poll_note_transfer(BridgeRun &r, BridgePollLoop &p, uint32_t from,
                                                                     uint32_t to, uint8_t op) {
  if (from - to - 1 < kBridgePollMaxBytes - 2 && ((op & 0x1F) == 0x10 || op == 0x80) && from != p.rejected) {
    bridge_poll_begin(r, p, from);
    return p.active;
  }
  return false;
}

// The instructions of a poll loop that its form of the run loop runs in
// place of the interpreter's step: the closing branch, and in 8-bit width
// the immediates and the flag instructions, and the loads, compares, BIT,
// AND, ORA and EOR of an absolute or long operand in the I/O area (no ROM
// window, no work RAM). Each makes the step as the interpreter does: the
// opcode and operand bytes read through the code bank's window (one bus
// cycle each at the bank's ROM speed, the bus note and open-bus byte of the
// last), the operand through the same read the interpreter's bus makes of
// it (for a console register the bus reads directly, such as the beam's
// flags and counters, bridge_polled_register_read or else
// bridge_console_register_read_inline; an APU port through
// bridge_apu_port_read_direct where that path is on; else the routed read),
// the instruction's base cycles (no
// page-crossing cycle: the interpreter adds none), the flags and the
// counters. Which instructions of the loop qualify is worked out when it
// begins (the width, the data bank and the cartridge stay as they are while
// it runs); -1 for the others, with nothing done: the interpreter's step
// runs them. The caller has checked that the opcode came from the window
// with no request pending and that no diagnostic switch is on.
struct BridgePollOp {
  uint8_t kind;
  uint8_t index;   // works on the index width (LDY, CPX, CPY), else the accumulator's
  uint8_t cycles;  // the base cycles
};
constexpr std::array<BridgePollOp, 256> bridge_poll_make_ops() {
  std::array<BridgePollOp, 256> t{};
  for (int op : {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0}) t[op] = {kPollOpBranch, 0, 2};
  t[0x80] = {kPollOpBranch, 0, 3};
  for (int op : {0xEA, 0x18, 0x38, 0xB8}) t[op] = {kPollOpImplied, 0, 2};
  for (int group : {0x00, 0x20, 0x40, 0xA0, 0xC0}) {  // ORA AND EOR LDA CMP
    t[group | 0x09] = {kPollOpImm, 0, 2};
    t[group | 0x0D] = {kPollOpAbs, 0, 4};
    t[group | 0x0F] = {kPollOpLong, 0, 5};
  }
  t[0x89] = {kPollOpImm, 0, 2};
  t[0x2C] = {kPollOpAbs, 0, 4};
  for (int op : {0xA0, 0xE0, 0xC0}) t[op] = {kPollOpImm, 1, 2};  // LDY CPX CPY #
  for (int op : {0xAC, 0xEC, 0xCC}) t[op] = {kPollOpAbs, 1, 4};
  return t;
}
inline constexpr std::array<BridgePollOp, 256> k_bridge_poll_ops = bridge_poll_make_ops();

// A console register read that bridge_polled_register_read leaves to the
// whole read (bridge_console_register_read_inline), out of the steps' loop.
uint8_t bridge_poll_register_read(CpuState *state, uint32_t address);

// `d`: the instruction's entry (kind other than kPollOpNone), `c` the run's
// registers, `state` its CpuState, `cart` the console's cartridge, `seq`
// the loop's count of held-back steps.
// kCountEach: the step counts its call and instruction in the interpreter's
// statistics and notes its PC and cycles as the interpreter's; else the
// caller counts its steps' together and notes the last one's when they stop
// (nothing between reads them: only writes and the interpreter's step do).
template <bool kCountEach = true>
__attribute__((always_inline)) inline int bridge_poll_direct_at(Interp816Cpu &c, CpuState *state,
                                                                const BridgePollDirect &d, uint8_t op, uint32_t pc24,
                                                                Cart *cart, uint64_t seq) {
  if (kCountEach) g_interp816_stats.run_calls++;
  if (kCountEach) g_interp816_cur_pc = pc24;
  // The step's first bus cycles: the caller has cleared the counts or
  // leaves them to these.
  g_bridge.bus.bus_cycles = d.bytes;
  g_bridge.bus.bus_master = d.master;
  state->open_bus = d.last;
  c.PC = (uint16_t)d.next;  // past the operands
  int cycles = d.cycles;
  if (d.kind == kPollOpBranch) {
    cart->cpu_bus_address = d.address;
    uint32_t flags;
    std::memcpy(&flags, &c.c, 4);
    if ((flags >> d.flag_bit & 1) != d.not_taken) {
      c.PC = (uint16_t)(c.PC + (int8_t)d.last);
      cycles += d.taken_cycle;
    }
  } else if (d.kind == kPollOpImplied) {
    cart->cpu_bus_address = d.address;
    if (op == 0x18) c.c = 0;
    else if (op == 0x38) c.c = 1;
    else if (op == 0xB8) c.v = 0;
  } else {
    uint8_t v = d.last;
    if (d.kind == kPollOpImm) {
      cart->cpu_bus_address = d.address;
    } else {
      // The read makes its own bus note; the window's last byte is the open
      // bus it sees.
      cart->cpu_bus_address = (pc24 & 0xFF0000) | (uint16_t)(pc24 + d.bytes - 1);
      // The read's bus cycle counts as the step's (only a read looks at the
      // mark, and the step ends with it clear).
      g_bridge.bus.bus_timing_active = 1;
      if (d.read == kPollReadPort) {
        v = bridge_port_poll_read(state, cart, d.address, seq | 0xFFFFFFFFu, g_bridge.poll.seq_begin);
      } else if (d.read == kPollReadRouted) {
        bridge_port_poll_plan_drop();
        v = bridge_other_read_routed(state, d.address);
      } else if (!bridge_polled_register_read(state, cart, d.address, &v))
        v = bridge_poll_register_read(state, d.address);
      g_bridge.bus.bus_timing_active = 0;
    }
    const uint8_t a = (uint8_t)c.A;
    auto nz = [&c](uint8_t x) {
      c.z = x == 0;
      c.n = x >> 7;
    };
    auto compare = [&c, &nz](uint8_t reg, uint8_t x) {
      c.c = reg >= x;
      nz((uint8_t)(reg - x));
    };
    switch (op) {
      case 0xA9: case 0xAD: case 0xAF: c.A = (uint16_t)((c.A & 0xFF00) | v); nz(v); break;  // LDA
      case 0xC9: case 0xCD: case 0xCF: compare(a, v); break;                                 // CMP
      case 0x29: case 0x2D: case 0x2F: c.A = (uint16_t)((c.A & 0xFF00) | (a & v)); nz(a & v); break;  // AND
      case 0x09: case 0x0D: case 0x0F: c.A = (uint16_t)((c.A & 0xFF00) | (a | v)); nz(a | v); break;  // ORA
      case 0x49: case 0x4D: case 0x4F: c.A = (uint16_t)((c.A & 0xFF00) | (a ^ v)); nz(a ^ v); break;  // EOR
      case 0x89: c.z = (a & v) == 0; break;  // BIT #
      case 0x2C:                             // BIT abs
        c.z = (a & v) == 0;
        c.n = v >> 7;
        c.v = (v >> 6) & 1;
        break;
      case 0xA0: case 0xAC: c.Y = v; nz(v); break;  // LDY
      case 0xE0: case 0xEC: compare((uint8_t)c.X, v); break;  // CPX
      default: compare((uint8_t)c.Y, v); break;               // CPY
    }
  }
  if (kCountEach) c.cycles_used = (uint8_t)cycles;
  if (kCountEach)
    interp816_count_insn((uint32_t)cycles);
  else
    g_interp816_stats.cycles += (uint32_t)cycles;
  return cycles;
}

__attribute__((always_inline)) inline int bridge_poll_direct(BridgeRun &r, uint8_t op, uint32_t pc24) {
  const BridgePollDirect &d = g_bridge.poll.direct[pc24 - g_bridge.poll.top];  // the hold has checked the offset
  if (d.kind == kPollOpNone) return -1;
  return bridge_poll_direct_at(r.cpu, r.state, d, op, pc24, g_snes->cart, g_bridge.poll.seq);
}

// A run starts with no loop.
inline void bridge_poll_reset(void) {
  g_bridge.poll.active = false;
  g_bridge.poll.switching = false;
  g_bridge.poll.rejected = 0;
}
// After a form of the run loop returned: true when it handed the run to the
// other (then taken back).
inline bool bridge_poll_switching(void) {
  const bool switching = g_bridge.poll.switching;
  g_bridge.poll.switching = false;
  return switching;
}
// A loop has begun: the plain form returns at the end of the step, for the
// poll loop's form to run the next.
inline int32_t bridge_poll_hand_over(void) {
  g_bridge.poll.switching = true;
  return 0;
}
// The loop is over at the head of a step: the held-back slots written out,
// the run handed back to the plain form, which takes the step again.
int32_t bridge_poll_hand_back(BridgeRun &r);
