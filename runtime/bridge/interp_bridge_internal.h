// State shared by the bridge's own files (run loop, control state, bus
// callbacks, quiescence heuristics). Nothing outside the bridge includes it
// except its tests.
#pragma once
#include <cstdint>

#include "console/snes.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/bridge_switches.h"

struct Interp816Cpu;



// The bus time and epochs of a read of a dynamic register in the 6-clock
// area (the polled registers and the APU ports), with the bus timing switch
// as the read found it (`timing_active`).
__attribute__((always_inline)) static inline void bridge_note_dynamic_io_read_timed(uint32_t timing_active) {
  if (timing_active) {
    g_bridge.bus.bus_cycles++;
    g_bridge.bus.bus_master += 6;
  }
  g_bridge.bus.volatile_read_epoch++;
  g_bridge.bus.continuous_read_epoch++;
  if (!g_bridge.bus.idle_poll_now) g_bridge.bus.idle_live_epoch++;
}

__attribute__((always_inline)) static inline void bridge_note_dynamic_io_read(void) {
  bridge_note_dynamic_io_read_timed(g_bridge.bus.bus_timing_active);
}

// Resume ring write with the current frame, depths and the given S.
void interp_resume_note(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t site, uint8_t kind);
// The edge ring. An edge that matches (from, to and kind) one of the last
// eight entries adds to the newest such entry; any other takes a new entry.
// So two entries with one key are at least nine apart and the eight hold at
// most one match. The loop records an edge at every step that does not fall
// through, so the match is found without a scan where it can be: per hash
// of the key, the newest entry (its number + 1, 0 none) whose key has that
// hash. That entry matching within the eight is the match; that entry older
// than the eight means no key of that hash is among them.

inline uint32_t interp_edge_slot(uint32_t from, uint32_t to, uint8_t kind) {
  return ((from * 0x9E3779B1u) ^ to ^ (uint32_t)kind << 24) * 0x85EBCA6Bu >> 24;
}
// The edge record when the newest entry of its slot is not the match.
InterpEdge *interp_edge_record_slow(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s,
                                    uint32_t slot);

// Returns the entry the edge went into.
inline InterpEdge *interp_edge_record(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  const uint32_t slot = interp_edge_slot(from, to, kind);
  const uint64_t newest = g_bridge.edge_newest[slot];
  if (newest != 0 && newest + kInterpEdgeWindow > g_bridge.edges_n) {
    InterpEdge &e = g_bridge.edges[(newest - 1) % kInterpEdgeCapacity];
    if (e.to_pc24 == to && e.from_pc24 == from && e.kind == kind) {
      e.count++;
      e.last_frame = (int32_t)snes_frame_counter;
      return &e;
    }
  }
  return interp_edge_record_slow(from, to, kind, opcode, s, slot);
}
void interp_arm_unwind(uint32_t pc24, int32_t owner_depth, int32_t is_deadline);
void interp_clear_unwind(void);

// Pre-opcode hooks and idle polls, for the loop.
bool interp_is_idle_poll_pc(uint32_t pc24);
bool interp_bounce_excluded(uint32_t pc24);
// Set once the target file has been read: until then a call must go
// through interp_bounce_excluded.
extern bool g_bounce_target_file_read;

// The host bytes behind $8000-$FFFF of a bank when that is plain ROM of a
// LoROM or HiROM cartridge (valid until g_cart_layout_generation moves);
// null otherwise.
const uint8_t *bridge_plain_rom_window(uint8_t bank);

// interp816_runOpcode for a record whose callbacks are the bridge bus's,
// without the calls through them.
int bridge_interp_step(Interp816Cpu *cpu);
// The loop's form of it for an opcode it has just read through the code
// bank's plain-ROM window, with no interrupt request pending and the bus
// timing on: the step reads the byte no second time. It counts on the
// binding the loop makes with bridge_interp_step_bind when it takes the code
// window or comes back from a call out (the cartridge and MEMSEL stand till
// then), and takes bridge_interp_step's path while none holds.
int bridge_interp_step_fetched(Interp816Cpu *cpu, uint8_t opcode);
void bridge_interp_step_bind(void);

// Address classes of the bus callbacks.
bool bridge_addr_volatile(uint32_t address);
bool bridge_addr_dynamic(uint32_t address);

// ---------------------------------------------------------------------------
// One run of the loop. Plain data only: a non-local jump (guest-scope budget,
// watchdog) may leave the loop at any step and nothing here needs unwinding.

#include "base/cpu/interp816.h"

struct CpuState;

enum { kBridgeFlagCount = 9 };  // c z v n i d m x e


struct BridgeIdleSlot {
  BridgeRegImage regs;
  uint32_t pc;      // 24-bit, from regs
  uint8_t bucket;   // state-hash bucket; 255 until a lookup needs it
  // (PC, X) list the slot is in; kBridgeNoPcKey none: a slot no step of the
  // run has recorded, whose other fields hold what an earlier run left.
  uint16_t pc_key;
  uint64_t write_epoch, continuous_epoch, live_epoch, volatile_epoch;
  int32_t step;
  int32_t repeat;
  int32_t replay;
};

// A state's hash before its idle-live epoch goes in (bridge_idle_slots.h).
struct BridgePrefixEntry {
  BridgeRegImage regs;
  uint64_t write_epoch;
  uint64_t prefix;
  bool valid;
};
enum { kBridgePrefixEntries = 8 };

struct BridgeCost {
  uint64_t delta;
  uint8_t cycles;
  uint8_t open_bus;
};

struct BridgePollEntry {
  uint32_t pc;
  uint16_t a, x, y, s, d;
  uint8_t db;
  uint8_t flags[kBridgeFlagCount];
  uint64_t write_epoch, volatile_epoch;
  int32_t step;
};

static constexpr uint64_t kBridgeNoLive = ~0ull, kBridgeSpinLive = ~1ull;
enum { kBridgePollEntries = 4, kBridgePcKeys = 256, kBridgeNoPcKey = 0x100, kBridgeBuckets = 64 };
static_assert(kBridgeNoPcKey == kBridgePcKeys, "no list is the word past the keys");

struct BridgeRun {
  Interp816Cpu cpu;
  CpuState *state;
  uint32_t entry_pc;
  int32_t mode;
  int32_t interrupt;
  uint16_t exit_s;
  int32_t reset_on_return;
  uint32_t *first_pc_out;
  uint32_t *return_pc_out;
  const uint32_t *stop_list;
  int32_t stop_count;
  int64_t step;
  int64_t step_cap;
  uint32_t prev_pc;
  uint8_t prev_op;
  uint32_t expected_pc;
  InterpTraceStep head[kInterpRunHead];
  int head_count;
  bool trace_on;
  InterpTraceStep trace[kInterpTraceRing];
  BridgeCost cost[kBridgeIdleSlots];
  BridgeIdleSlot idle[kBridgeIdleSlots];
  // By key of PC and X: mask of the slots with that key. The word past the
  // keys stands for no list (kBridgeNoPcKey): taking a slot off it needs no
  // test, and it stays 0.
  uint64_t pc_slots[kBridgePcKeys + 1];
  // Indexes that let the idle check skip slots no state can match (see
  // bridge_idle_slots.h): the slots whose bucket is filled in and listed,
  // those slots by bucket, and the slots recorded since the idle-live epoch
  // became live_seen, exact while the recordings came in epoch order.
  uint64_t bucket_known;
  uint64_t bucket_slots[kBridgeBuckets];
  uint64_t live_slots;
  uint64_t live_seen;
  bool live_ordered;
  // live_seen while the plain loop's check may walk those slots alone (the
  // epochs came in order and the check is not switched to the general one),
  // else kBridgeNoLive, an epoch never reached, or kBridgeSpinLive (then
  // live_seen too) while a spin is held back (below).
  uint64_t live_plain;
  // The plain check's last walk: its step and the first slot that matched
  // (kBridgeIdleSlots none), read before that step's recording, with the
  // write and progress epochs then.
  int64_t walk_step;
  int32_t walk_first;
  uint64_t walk_write, walk_progress;
  // A spin: steps from spin_from up to spin_next, that all met one
  // state (spin_regs and epochs), each right after the last. Their slots
  // hold nothing of theirs until bridge_idle_settle writes them as each step
  // would have (a spin followed step by step, spin_eager, has written each
  // step's step and repeat count already). spin_first is the first slot the
  // last of them matched (the spin's first step's, until the settle, in a
  // spin that is not followed step by step).
  int64_t spin_from;
  int64_t spin_next;  // the step the spin's next step must be
  int64_t spin_end;   // spin_from + 64: a spin's steps fill each slot once
  // The step before which the spin's steps need only the state compared:
  // the step it ends the run at, else spin_end (spin_from when followed step
  // by step).
  int64_t spin_stop;
  int32_t spin_first;
  bool spin_eager;
  BridgeRegImage spin_regs;  // with the IRQ request byte as the spin's start found it
  uint32_t spin_pc;
  uint8_t spin_key;
  uint64_t spin_write, spin_continuous, spin_live, spin_volatile;
  // The state hash's prefix of a few recent states, by (PC, X) key.
  BridgePrefixEntry prefixes[kBridgePrefixEntries];
  BridgePollEntry poll[kBridgePollEntries];
  uint32_t poll_next;
  // The plain-ROM window of the bank the code runs in, for the loop's own
  // opcode read; taken again when the bank, cartridge or layout changes.
  const struct Cart *code_cart;
  uint32_t code_generation;
  uint8_t code_bank;
  const uint8_t *code_window;
  // Taken with the window: a step cannot load or free a cartridge, the only
  // changes of its chips.
  bool code_sa1;          // the cartridge is an SA-1 board
  bool code_coprocessor;  // the cartridge has a coprocessor
  uint64_t noted_write;
  uint64_t noted_progress;
  // The common form's steps run on the opcodes it read, counted here and
  // added to the totals when it returns (see bridge_add_tallied_steps).
  uint64_t tallied_steps;
  int64_t executed;   // opcodes fetched by this run; indexes the trace ring
  bool diag;          // a diagnostic switch is on
  uint8_t ibr_watch;  // this run is inside the HALVEX_IBRWATCH range
  bool plain_left;    // the plain loop stopped for a callback set during the run
  // The plain form proper the run goes on in: the common form (see
  // bridge_common_form.cpp) or the other; and that a form has just returned
  // to hand the run to another (bridge_plain_loop.cpp).
  bool plain_common;
  bool plain_reform;
};

inline bool bridge_run_quiescent(const BridgeRun &r) { return r.mode == kInterpModeQuiescent; }
inline bool bridge_run_scheduler(const BridgeRun &r) { return r.mode != 0 && r.mode != kInterpModeQuiescent; }
inline uint32_t bridge_run_pc(const BridgeRun &r) { return (uint32_t)r.cpu.PB << 16 | r.cpu.PC; }

// Outcome of a heuristic at the head of a step. kHeadSpinCounted: go on, as
// kHeadContinue; the idle check counted the step as one more of a spin (its
// state the spin's) and nothing else, which the common form's end of the
// step may take further (bridge_spin_batch).
enum BridgeHeadResult { kHeadContinue = 0, kHeadReturn = 1, kHeadStepDone = 2, kHeadSpinCounted = 3 };

// Records a resume PC, hands the registers to CpuState, catches the APU up.
int32_t bridge_exit_resume(BridgeRun &r, uint32_t pc24, uint8_t site);
// Charges cycles and master clocks and brings the beam and coprocessors along.
void bridge_charge_and_sync(CpuState *state, uint32_t cycles, uint64_t master);
// The length of an instruction by its opcode and the M and X flags it runs
// with, and whether the opcode always leaves the PC just past itself in its
// bank (so the PC after it tells where its length puts the next one).
uint32_t bridge_instruction_length(uint8_t op, uint8_t m, uint8_t x);
bool bridge_op_falls_through(uint8_t op);
// Bail as at the step cap; report false skips the "[interp_cap]" lines.
int32_t bridge_bail(BridgeRun &r, bool report);

// After a JSR, JSL or JSR (abs,X) has executed: bounce into the target's
// body when allowed, else let the run interpret into it. Sets *called_out
// when it may have run code outside the bridge.
BridgeHeadResult bridge_bounce_call(BridgeRun &r, uint32_t call_pc, uint8_t op, int32_t *result, bool *called_out);
// True when bridge_bounce_call returns at once, with nothing done, for any
// call into a target that surely has no body. Only a call out can change
// the answer: a plain run works it out at its start and after each one.
bool bridge_calls_quiet(const BridgeRun &r);
// After an indirect jump has executed: a coverage record when its target has
// no body (a jump-table gap).
void bridge_note_jump_gap(BridgeRun &r, uint32_t jump_pc);
// The entry M/X/E byte of the coverage records.
inline uint8_t bridge_entry_mx(const Interp816Cpu &c) { return (uint8_t)(c.x | c.m << 1 | c.e << 2); }

// Heuristics (quiescent runs) and poll gates (scheduler contexts). Each sets
// *result when it returns kHeadReturn.
BridgeHeadResult bridge_d9_spin_skip(BridgeRun &r, int32_t *result);
void bridge_vblank_fast_forward(BridgeRun &r);
BridgeHeadResult bridge_idle_check(BridgeRun &r, int32_t *result);
// The check with the run's PC and its (PC, X) key already worked out.
BridgeHeadResult bridge_idle_check_listed(BridgeRun &r, uint32_t pc, uint8_t key, int32_t *result);
// The same check walking every slot of the step's (PC, X) list: what the
// indexes must decide alike, kept for the comparison and for runs whose
// epochs went back.
BridgeHeadResult bridge_idle_check_walk_all(BridgeRun &r, int32_t *result);
BridgeHeadResult bridge_poll_gates(BridgeRun &r, int32_t *result);
// A scheduler run, or a plain run nested inside one: where the poll gates
// and the scheduler's yield flag apply.
bool bridge_scheduler_context(const BridgeRun &r);
int32_t bridge_cooperative_yield(BridgeRun &r, uint32_t resume_pc24, uint8_t site);
void bridge_idle_reset(BridgeRun &r);
// Writes out the slots of a spin the plain loop's idle check held back: for
// a run that goes on in the general loop.
void bridge_idle_settle(BridgeRun &r);

// ---------------------------------------------------------------------------
// Diagnostic switches of the loop, read once.

inline const BridgeDiagSwitches &bridge_diag_switches(void) { return bridge_switches().diag; }

struct BridgeDiagStep {
  uint32_t pc;
  uint8_t op;
  int cycles;
  uint64_t delta;
  uint16_t d_before;
  uint16_t s_before;
  uint32_t bus_cycles;
  uint64_t bus_master;
};
void bridge_diag_enter(BridgeRun &r);
void bridge_diag_before(BridgeRun &r, uint32_t pc, uint8_t op);
void bridge_diag_after(BridgeRun &r, const BridgeDiagStep &step);
void bridge_diag_call(const BridgeRun &r, uint8_t op, uint32_t call_pc, uint32_t target, bool bounced,
                      uint16_t sp_pre, int32_t status, uint16_t sp_post);
void bridge_diag_return(const BridgeRun &r, uint8_t op, uint32_t pc, bool exits);
void bridge_diag_unwind_consumed(const BridgeRun &r, uint32_t bounce_target, uint16_t sp_pre, uint32_t resume);
void bridge_diag_handoff(const BridgeRun &r, uint32_t pc, uint8_t flag);
