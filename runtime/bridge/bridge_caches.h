// The caches the bridge's fast forms keep, as types: each is a member of the
// bridge's record (bridge_state.h) and its functions stay beside the form
// that fills it. Each holds only what can be worked out again, so the
// record's reset empties them. Private to the bridge and its tests.
#pragma once
#include <cstdint>

#include "runtime/bridge/interp_bridge.h"

struct Cart;

// The interpreter's registers and flags as its record lays them out from A:
// A X Y SP PC D PB DB c z v n i d x m e (23 bytes; the last word's top byte
// is whatever followed e, and no part of it). Two states are the same when
// their 23 bytes are (same_regs).
struct BridgeRegImage {
  uint64_t w[3];
};

enum { kBridgeIdleSlots = 64 };

// ---------------------------------------------------------------------------
// The poll loop (bridge_poll_loop.h)

enum { kBridgePollMaxBytes = 24, kBridgePollMaxOps = 8 };

// An instruction of the loop that runs in place of the interpreter's step
// (bridge_poll_direct), as the loop's beginning works it out: the width, the
// data bank, MEMSEL and the cartridge stay as they are while it runs.
enum BridgePollOpKind : uint8_t { kPollOpNone, kPollOpImplied, kPollOpImm, kPollOpAbs, kPollOpLong, kPollOpBranch };
// A console register the bus reads itself, an APU port the direct path
// reads, or any other address through the routed path.
enum BridgePollRead : uint8_t { kPollReadRegister, kPollReadPort, kPollReadRouted };
struct alignas(32) BridgePollDirect {  // 32 bytes: a shift finds an entry
  uint8_t kind;      // kPollOpNone: the interpreter's step runs it
  uint8_t bytes;     // the opcode and its operands, read through the window
  uint8_t cycles;    // the base cycles
  uint8_t last;      // the last byte of them: the open-bus byte they leave
  uint8_t read;      // how an operand in memory is read (BridgePollRead)
  // A branch: taken when bit `flag_bit` of the flags c, z, v, n (a byte
  // each, as the record keeps them) differs from `not_taken`; BRA tests bit
  // 31, always clear. `taken_cycle`: a taken branch takes a cycle more.
  uint8_t flag_bit, not_taken, taken_cycle;
  uint32_t master;   // their master clocks
  uint32_t address;  // the register an operand in memory is; else the bus note of the last byte
  // Where it stands, for the loop's own steps (see bridge_poll_fast_steps): the
  // opcode and its (PC, X) key, its PB:PC, the PB:PC the run expects next
  // (past its operands), and the instruction's place in the loop as a bit.
  uint8_t op;
  uint8_t key;
  uint32_t pc24, next;
  uint32_t pos_bit;
};
static_assert(sizeof(BridgePollDirect) == 32, "a shift finds an entry");

// What the idle check would record at one held-back step, beside the write
// epoch the loop began with, kept by the slot it goes to: the registers (the
// PC among them tells the instruction, and so its key), the epochs, and the
// step's count (low half) under the loop's count of held-back steps, which
// orders them. The continuous-read epoch is the idle-live epoch's plus what
// it was ahead when the loop began: in a plain run the two move together.
struct alignas(64) BridgePollPending {  // 64 bytes: a shift finds an entry
  BridgeRegImage regs;
  uint64_t live, volatile_epoch;  // in a slot's order: one copy
  uint64_t seq_step;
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
  BridgePollDirect direct[kBridgePollMaxBytes];  // how the instruction there runs in place
  uint8_t key[kBridgePollMaxOps];      // the (PC, X) key of each instruction, all different
  uint64_t write;      // the write epoch; a write ends the loop's run of steps
  uint64_t ahead;      // the continuous-read epoch less the idle-live one
  uint64_t seq;        // steps ever held back, from bit 32 up; a step of this loop's run has a
  uint64_t seq_begin;  // later one than this, taken when it began
  uint64_t seen_begin;  // the run's live_seen then
  // The slots the check would take as live (recorded with the idle-live
  // epoch seg_live, the last recording's): those held back, by instruction,
  // and those recorded before the loop began (until the epoch moves).
  uint64_t seg_live;
  uint32_t seg_pos;
  uint64_t pre_mask;
  BridgePollPending ring[kBridgeIdleSlots];
  // Slot 0's entry as a step 0 found it (see bridge_poll_step_zero_ahead).
  BridgePollPending slot0_kept;
};

// The decoded body of a loop, by its top, the flags it runs with and the
// ROM window it was read from (bridge_poll_loop.cpp). A rejected loop is kept
// too: most short backward branches close loops that write or count.
struct BridgePollShape {
  uint32_t top;
  uint32_t branch_pc;
  const uint8_t *window;
  uint32_t generation;
  uint8_t flags;  // m, x, e
  bool ok;
  bool used;
  uint8_t ops;
  uint32_t bytes;
  int8_t pos_of[kBridgePollMaxBytes];
};
enum { kBridgePollShapes = 16 };

// ---------------------------------------------------------------------------
// A poll loop's APU port reads (bridge_port_poll.h)

struct BridgePortPollPlan {
  // The poll loop's count of held-back steps (the BridgePollLoop seq, low
  // half filled) at the read that took the answers; 0 when none are kept. A
  // loop's run begins at a count below every one of its steps', so a plan
  // taken in an earlier run never counts as this run's.
  uint64_t seq;
  uint64_t changes;     // g_apu_changes then
  uint64_t first, last;  // the clocks the ports stay quiet over
  // The ports whose value the audio trace would not record (bit per port):
  // a port's value changes only with the APU, and what the trace knows
  // only at a read it records, which takes the answers again.
  uint8_t unseen;
};

// ---------------------------------------------------------------------------
// The interpreter step's binding (interp_bridge_step.cpp) and the loop's copy
// of it (bridge_step_fetched.h)

struct BridgeStepBinding {
  // The console's cartridge as it stands for this instruction, whose ROM
  // windows the step makes its own at its start. Only loading or freeing a
  // cartridge moves them, which no guest access does, so that is asked once
  // a step; a bank whose window is taken during the step is read through it
  // at once.
  Cart *cart;
  // A window read's timing, taken from g_bridge.bus.bus_timing_active and
  // g_memsel so that the read adds two numbers instead of testing and
  // deriving them on every fetch: the bus cycle it counts (0 while accesses
  // are untimed) and its master clocks for banks $00-$7F and $80-$FF
  // (FastROM applies to the upper half only). Inline paths of the step change
  // neither global; only a call out to the register bus or the routed paths
  // can (a $420D store, a run reset), so the step takes them at its start and
  // again after each such call.
  uint32_t rom_tick;
  uint32_t rom_master[2];
  // The two globals' values the above were taken from.
  uint32_t rom_timing_on = ~0u;
  uint8_t rom_timing_memsel;
  // Set by bridge_interp_step_bind: the cartridge, the windows and the ROM
  // timing are those of the console's cartridge and MEMSEL with the bus
  // timing on, as the step would take them at the loop's next step, and the
  // interpreter's diagnostic switches are off. A step bound another
  // cartridge, or a timing taken with the timing off (a call out that ran a
  // nested run to its end), clears it until the loop binds again.
  uint8_t bound;
};

// What the loop's binding (bridge_interp_step_bind) took, as the step's
// binding above holds it; interp_bridge_step.cpp writes both wherever they
// change.
struct BridgeStepFetchBinding {
  Cart *cart;                // the console's cartridge
  uint32_t rom_master[2];    // a window read's master clocks, banks $00-$7F and $80-$FF
  uint8_t bound;             // 0: the step takes bridge_interp_step's path
};

// ---------------------------------------------------------------------------
// The ROM windows (bridge_bus_fast.h)

// $8000-$FFFF of any bank but $7E/$7F on a LoROM or HiROM cartridge is plain
// ROM that maps to the same 32 KiB of the image for the whole session, so
// each bank's window is looked up once. Such a read is neither volatile nor
// dynamic, no APU port, and the guest memory routing would end at the same
// byte.
struct BridgeRomWindows {
  const Cart *cart;
  uint32_t generation;  // g_cart_layout_generation when the windows were taken
  uint8_t known[256];
  const uint8_t *base[256];  // the bank's byte at $8000, or null (also while not known)
};

// ---------------------------------------------------------------------------
// The lagging beam (bridge_beam_lag.h)

struct BridgeBeamLag {
  uint64_t due;          // the clock the beam is due at while pending
  uint64_t quiet_until;  // steps ending before it may leave the beam behind; 0: none may
  uint8_t pending;
  // A plain step ending before this clock leaves the beam behind and charges
  // the refresh without a whole line: at most quiet_until and the refresh's
  // line due (g_refresh_line_due), so one test stands for both. Whatever
  // moves either sets it to 0 (the next step's end works it out again).
  uint64_t step_until;
};

// ---------------------------------------------------------------------------
// The plain step's edge note (bridge_plain_step.h)

// The edge a plain step takes after the previous instruction, when that was
// not a fall-through. A loop takes the same branch every time round: while no
// entry has been added since that branch was last recorded, the entry it went
// into is still the newest with its key (the opcode fixes the kind), where
// the full record would add it again. Only branches are noted, so that the
// calls and returns of a loop's body, which go into entries of their own,
// leave the note of its branch in place.
struct BridgeEdgeMemo {
  InterpEdge *entry;
  uint64_t entries = UINT64_MAX;  // g_bridge.edges_n after the record; never matches before the first
  uint32_t from, to;
  uint8_t op;
};
