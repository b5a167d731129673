// Poll loops in a plain quiescent run: a short backward loop that reads a
// register until it changes (LDA $4212 / BPL, the $2137 latch and $213D,
// CMP $2141 / BNE). Every read of such a register moves the idle-live epoch,
// so the idle check of the loop's steps can never match a slot and only
// records one. While the run goes round such a loop it runs in a second
// form of the run loop: each step notes what its slot would hold instead of
// recording it, and leaves out the tests that the loop's instructions can
// never meet. The slots of the last 64 steps are written out, in order and
// as the check writes them, before anything can look at them again: at the
// step the check must see, at a call out, or when the plain form takes over
// again. The steps themselves run as every other step does.
#pragma once
#include <cstdint>

#include "base/cpu/interp816.h"
#include "base/cpu/interp816_stats.h"
#include "console/cart.h"
#include "runtime/bridge/bridge_idle_slots.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"

// 1 (the default): the plain loop holds back the recording of a poll loop's
// steps. 0: every step is checked as it comes, the reference for the other.
extern bool g_bridge_poll_loops;
// Steps whose recording a poll loop held back (tests).
extern uint64_t g_bridge_poll_steps;

enum { kBridgePollMaxBytes = 24, kBridgePollMaxOps = 8 };

// What the idle check would record at one held-back step, beside the write
// epoch the loop began with, kept by the slot it goes to. seq orders them.
// The continuous-read epoch is the idle-live epoch's plus what it was ahead
// when the loop began: in a plain run the two move together.
struct BridgePollPending {
  BridgeRegImage regs;
  uint64_t volatile_epoch, live;
  uint64_t seq;
  int64_t step;
  uint8_t key;
};

// The loop a plain run goes round. One serves every run: a run starts with
// none, and a run nested in another starts only after a call out, which the
// outer run makes only once its loop is over (the ring's entries then stay
// those of earlier loops, older by their seq).
struct BridgePollLoop {
  bool active;
  bool switching;      // the run loop's form returned to hand the run to the other
  uint32_t rejected;   // the closing branch of the last loop that did not qualify as such
  uint32_t top;    // PB:PC of the loop's first instruction
  uint32_t bytes;  // from there to the end of its closing branch
  int8_t pos_of[kBridgePollMaxBytes];  // instruction at each byte's offset; -1 within an operand
  uint8_t key[kBridgePollMaxOps];      // the (PC, X) key of each instruction, all different
  uint64_t write;      // the write epoch; a write ends the loop's run of steps
  uint64_t ahead;      // the continuous-read epoch less the idle-live one
  uint64_t seq;        // steps ever held back; a step of this loop's run has a later one than
  uint64_t seq_begin;  // this, taken when it began
  // The slots the check would take as live (recorded with the idle-live
  // epoch seg_live, the last recording's): those held back, by instruction,
  // and those recorded before the loop began (until the epoch moves).
  uint64_t seg_live;
  uint32_t seg_pos;
  uint64_t pre_mask;
  BridgePollPending ring[kBridgeIdleSlots];
};
extern BridgePollLoop g_bridge_poll;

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
  if (__builtin_expect(off >= p.bytes || g_interp_bridge_write_epoch != p.write, 0)) return false;
  const int pos = p.pos_of[off];
  if (__builtin_expect(pos < 0, 0)) return false;
  const uint64_t live = g_ibus.idle_live_epoch;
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
  BridgePollPending &e = p.ring[r.step & (kBridgeIdleSlots - 1)];
  e.regs = reg_image(r.cpu);
  e.volatile_epoch = g_ibus.volatile_read_epoch;
  e.live = live;
  e.seq = ++p.seq;
  e.step = r.step;
  e.key = p.key[pos];
  g_bridge_poll_steps++;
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

// A poll loop's closing branch, run in place of the interpreter's step when
// its two bytes come from the code bank's window and no request or
// diagnostic switch is pending (the caller has checked the first two). The
// step as the interpreter makes it: two window reads, each one bus cycle of
// the bank's ROM speed with its bus note and open-bus byte, the base cycles
// (2, BRA 3) and one more for a conditional branch taken, the counters. No
// page-crossing cycle: the interpreter adds none.
__attribute__((always_inline)) inline int bridge_poll_branch(BridgeRun &r, uint8_t op, uint32_t pc24) {
  Interp816Cpu &c = r.cpu;
  g_interp816_stats.run_calls++;
  const uint8_t offset = r.code_window[(pc24 + 1) & 0x7FFF];
  g_ibus.bus_cycles += 2;
  g_ibus.bus_master += (pc24 & 0x800000) && g_memsel != 0 ? 12u : 16u;
  g_snes->cart->cpu_bus_address = (pc24 & 0xFF0000) | (uint16_t)(pc24 + 1);
  r.state->open_bus = offset;
  g_interp816_cur_pc = pc24;
  bool taken;
  switch (op >> 5) {
    case 0: taken = !c.n; break;  // BPL
    case 1: taken = c.n; break;   // BMI
    case 2: taken = !c.v; break;  // BVC
    case 3: taken = c.v; break;   // BVS
    case 4: taken = op == 0x80 || !c.c; break;  // BRA, BCC
    case 5: taken = c.c; break;   // BCS
    case 6: taken = !c.z; break;  // BNE
    default: taken = c.z; break;  // BEQ
  }
  c.PC = (uint16_t)(c.PC + 2 + (taken ? (int8_t)offset : 0));
  const int cycles = op == 0x80 ? 3 : 2 + taken;
  c.cycles_used = (uint8_t)cycles;
  interp816_count_insn((uint32_t)cycles);
  return cycles;
}

// A run starts with no loop.
inline void bridge_poll_reset(void) {
  g_bridge_poll.active = false;
  g_bridge_poll.switching = false;
  g_bridge_poll.rejected = 0;
}
// After a form of the run loop returned: true when it handed the run to the
// other (then taken back).
inline bool bridge_poll_switching(void) {
  const bool switching = g_bridge_poll.switching;
  g_bridge_poll.switching = false;
  return switching;
}
// A loop has begun: the plain form returns at the end of the step, for the
// poll loop's form to run the next.
inline int32_t bridge_poll_hand_over(void) {
  g_bridge_poll.switching = true;
  return 0;
}
// The loop is over at the head of a step: the held-back slots written out,
// the run handed back to the plain form, which takes the step again.
int32_t bridge_poll_hand_back(BridgeRun &r);
