// The interpreter bridge's process-wide state in one record: the control
// state other parts steer and read, the bus timing and access epochs, the
// steering tables, the histories, the counters tests read and the caches of
// the fast forms. A reader finds it in one place and a test puts it back
// with one call (bridge_state_reset). The choice of fast forms is a record
// of its own (BridgeForms): tests set it around runs and a reset leaves it
// alone. Private to the bridge and its tests; the public queries are in
// interp_bridge.h.
//
// Not here: the last values read at dynamic registers (below, an object of
// its own for the bus's sake); the switches read from the environment
// (bridge_switches.h) and the list of bounce targets read once from the file
// a switch names (interp_bridge_control.cpp), which a reset must not lose;
// the names of interpreter scopes (interp_bridge_run.cpp), handed out as
// pointers that the recompiled-call stack and g_last_recomp_func keep, so a
// reset must not rewrite them; the diagnostics' print caps; and the public
// counters and hooks of interp_bridge.h.
#pragma once
#include <cstdint>

#include "runtime/bridge/bridge_caches.h"
#include "runtime/bridge/interp_bridge.h"

// Run nesting, the owner of a bounce, the scheduler's yield and the unwind
// in progress (interp_bridge_control.cpp).
struct InterpBridgeControl {
  int32_t depth;                 // active bridge runs
  int32_t sched_depth;           // active scheduler or quiescent runs
  int32_t bounce_owner_depth;    // depth of the run whose bounce is executing a body; 0 none
  int32_t bounce_recomp_base = -1;  // recompiled-call stack depth at that bounce; -1 none
  uint16_t owner_exit_s;         // exit S of the innermost run
  uint8_t owner_exit_valid;      // owner_exit_s means something
  int32_t owner_is_scheduler;    // the innermost run is a scheduler or quiescent one
  int32_t sched_yield_pc;        // the scheduler run's yield PC; 0 none
  uint16_t sched_yield_flag_addr;   // bank-0 address of its yield flag byte
  uint8_t sched_yield_flag_value;   // the flag's value that means "yield"
  uint32_t resume_pc24;          // where the guest resumes after the last exit
  uint64_t master_deadline;      // of quiescent runs; 0 none
  uint32_t wai_yield;            // the last run stopped at WAI
  uint8_t quiescent_yield;       // the last run stopped as quiescent
  uint8_t unwind_active;         // a yield unwind is on its way to its owner
  uint32_t unwind_pc24;          // where the owner resumes
  int32_t unwind_owner_depth;    // bridge depth of the owning run
  int32_t unwind_is_deadline;    // the deadline caused it
  uint8_t next_unwind_is_deadline;  // set by the deadline query for the next unwind
  int32_t scheduler_aot_policy = -1;  // -1 environment decides, 0 never, 1 bounce
};

// The current instruction's bus timing and the access epochs the idle check
// compares (interp_bridge_bus.cpp).
struct InterpBusState {
  uint64_t bus_master;              // master clocks of the instruction's accesses so far
  uint32_t bus_cycles;              // and their count
  uint32_t bus_timing_active;       // the step times its accesses
  uint64_t volatile_read_epoch;     // reads of registers whose value can change by itself
  uint64_t continuous_read_epoch;   // reads of dynamic registers
  uint64_t idle_live_epoch;         // such reads outside a registered idle poll
  uint64_t dynamic_progress_epoch;  // a dynamic register read a new value
  uint64_t apu_pending_master;      // master clocks the APU has not been run for
  uint8_t idle_poll_now;            // the current instruction is at an idle-poll PC
};

// The last value read at a dynamic register address.
struct BridgeDynamicValue {
  uint32_t address;
  uint8_t value;
  uint8_t valid;
};

struct PreOpcodeHookEntry {
  uint32_t pc;  // bit 23 cleared
  InterpPreOpcodeHook *hook;
};

enum { kBridgeDynamicSlots = 64, kInterpEdgeWindow = 8, kInterpEdgeNewestSlots = 256 };

// Counts tests read to see that a fast form ran.
struct BridgeFormCounts {
  uint64_t spin_batch_steps;       // steps run in spin batches
  uint64_t poll_steps;             // steps whose recording a poll loop held back
  uint64_t poll_fast_steps;        // steps of the poll loop's own loop
  uint64_t port_poll_plan_reads;   // port reads answered by a poll loop's settled plan
  uint64_t quiet_port_read_count;  // port reads that skipped the APU catch-up
};

struct BridgeState {
  // The poll loop a plain run goes round, a cache like those at the end
  // (bridge_caches.h). First, so that it lies where it lay as an object of
  // its own: anywhere else the loop's own steps (bridge_poll_fast.h) compile
  // to 0.4 to 0.7 % more instructions in the scenes that poll.
  BridgePollLoop poll;
  InterpBridgeControl ctl;
  InterpBusState bus;
  uint64_t write_epoch;  // bus writes; the idle check compares it

  // Steering (interp_bridge_control.cpp).
  PreOpcodeHookEntry pre_opcode_hooks[kPreOpcodeHookCapacity];
  int pre_opcode_hook_count;
  uint32_t redirect_pc24;   // a hook's redirect of the hooked instruction
  uint8_t redirect_valid;
  uint32_t idle_poll_pcs[kIdlePollCapacity];  // bit 23 cleared
  int idle_poll_count;
  uint32_t bounce_exclusions[kBounceExclusionCapacity];  // 24-bit PCs never bounced
  int bounce_exclusion_count;

  // Histories (interp_bridge_history.cpp). Entry n of a ring lives at n mod
  // its capacity; the counts are of all entries ever written.
  ResumeRingEntry resume_ring[kResumeRingCapacity];
  uint64_t resume_ring_n;
  InterpEdge edges[kInterpEdgeCapacity];
  uint64_t edges_n;
  // The edge ring's index (see interp_edge_record): per hash of an edge's
  // key, the newest entry with that hash, its number + 1; 0 none.
  uint64_t edge_newest[kInterpEdgeNewestSlots];

  BridgeFormCounts counts;
  // Instructions recorded while tier-2 capture is on, one count for every
  // form of the loop: the coverage tick comes every 16384.
  uint64_t coverage_steps;
  uint32_t port_diag_lines;  // HALVEX_APU_PORT_DIAG lines printed, up to its cap
  uint64_t bounces;          // calls bounced to a recompiled body
  // The PC of the instruction the general loop runs, for the write log; 0
  // outside one.
  uint32_t wlog_pc24;

  // The other caches of the fast forms (bridge_caches.h). Each holds only
  // what is worked out again on demand (a run binds the step again, a step
  // that finds its cartridge or timing gone takes them again, a cartridge or
  // layout the windows do not know takes them again, the beam's span and the
  // branch note are taken again at the next step, a loop decodes its shape
  // again), so the reset empties them with the rest.
  BridgeRomWindows rom_windows;          // each bank's plain-ROM window
  BridgeStepBinding step;                // the interpreter step's cartridge, ROM timing and binding
  BridgeStepFetchBinding step_fetch;     // the loop's copy of the step's binding
  BridgeBeamLag beam_lag;                // the beam's lag in a plain quiescent run
  BridgeEdgeMemo edge_memo;              // the plain step's note of the last branch
  BridgePortPollPlan port_poll_plan;     // a poll loop's settled port-read answers
  BridgePollShape poll_shapes[kBridgePollShapes];  // decoded loop bodies, by top
};
extern BridgeState g_bridge;
// The last values read at dynamic registers, part of the bridge's state but
// an object of its own: the bus indexes it at every dynamic read, and as a
// member of the record its base address takes a register there (measured:
// 0.38 % more instructions in the bridge bench, 0.21 % in the busy scene).
// The reset empties it with the record.
extern BridgeDynamicValue g_bridge_dynamic_values[kBridgeDynamicSlots];

// Puts every field back to its value at start-up.
void bridge_state_reset(void);

// Which fast forms the bridge takes. Each is on by default; off, the bridge
// takes the plain form it is checked against (the differential harness
// switches them).
struct BridgeForms {
  // The plain loop (bridge_plain_loop.cpp and its forms).
  bool plain_steps_off;           // every run goes through the general loop, each step's bookkeeping done the plain way
  bool plain_common_form = true;  // a plain run in the common case of what only a call out changes runs the common form
  bool plain_quiet_calls = true;  // a call into code that surely has no body skips bridge_bounce_call while that held
  bool spin_batch = true;         // a spin's steps on a branch to itself run as one batch up to the next event
  // The poll loop (bridge_poll_loop.*).
  bool poll_loops = true;           // the plain loop holds back the recording of a poll loop's steps
  bool poll_flush_one_pass = true;  // the held-back slots are written out in one pass over their ring
  bool poll_fast = true;            // a poll loop's steps in place go round a loop of their own
  uint8_t port_poll_plans = 1;      // a poll loop's port reads keep the settled answers
  // The idle check (bridge_idle_slots.h).
  bool idle_plain_check_off;   // the plain loop runs the general check as well (read by the reset)
  bool idle_check_step_zero;   // a step counted from 0 is checked and recorded as any other
  bool idle_spin_plan_off;     // every spin is followed step by step, as from step 1
  // The bus and the step (interp_bridge_bus.cpp, interp_bridge_step.cpp).
  uint8_t direct_register_reads = 1;    // a register the console answers itself is read directly
  uint8_t direct_port_reads = 1;        // an APU port of a LoROM or HiROM board is read directly
  uint8_t register_reads_keep_span = 1; // a register read inside the lagging beam's quiet span keeps it
  uint8_t step_fetched = 1;             // the step uses the loop's fetch binding (read when the loop binds)
  bool quiet_port_reads = true;         // a port read the SPC700 cannot have answered skips the catch-up
};
extern BridgeForms g_bridge_forms;
