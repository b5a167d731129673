// The interpreter bridge: runs guest 65816 code in the interpreter one
// instruction at a time while keeping the console in step (master clock,
// beam, coprocessors, APU), bounces calls into recompiled bodies, and keeps
// the control state other parts steer and read (resume PC, yield unwind,
// deadline, hooks, histories, rollback block).
//
// A frame driver sets the master-clock deadline, runs the guest with
// interp_bridge_run_until_quiescent from the PC it resumes at, then reads
// interp_bridge_lle_resume_pc (kept when nonzero) and
// interp_bridge_lle_took_wai. A frame or guest scope abandoned by a
// non-local jump from inside a run (watchdog, scope budget) must call
// interp_bridge_guest_scope_unwind before the next run: it is the one way
// back to the idle state. The run frames hold plain data only, so nothing
// needs unwinding on the way out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/snes.h"

struct CpuState;
struct Interp816Cpu;

// ---------------------------------------------------------------------------
// Run forms. Result: 1 stopped at a recognised point, 0 bail (step cap or a
// contained bad status), k + 2 from a nested plain run whose bounced body
// asked to skip k native frames.

enum : int32_t {
  kInterpModePlain = 0,
  kInterpModeQuiescent = -2,  // any other mode value is a scheduler yield PC
};

// One entry into the bridge, written with designated initialisers; a field
// left out is zero (a plain run, no stop list, no outputs).
struct InterpBridgeRequest {
  CpuState *cpu = nullptr;              // null: g_cpu
  uint32_t pc24 = 0;                    // where the run starts
  uint16_t exit_s = 0;                  // a plain run ends at a return that lifts S above this
  int32_t mode = 0;                     // kInterpModePlain, kInterpModeQuiescent or a scheduler yield PC
  uint16_t flag_addr = 0;               // at its yield PC a scheduler run yields when the bank-0 byte here...
  uint8_t flag_value = 0;               // ...equals this value
  int32_t interrupt = 0;                // nonzero: an interrupt handler, ends at its RTI
  const uint32_t *stop_list = nullptr;  // PCs (bit 23 ignored) at which the run stops with 1
  int32_t stop_count = 0;
  int32_t reset_on_return = 0;          // nonzero: the step count starts again after each bounced call
  uint32_t *first_pc_out = nullptr;     // when set, receives the PC after the first step
  uint32_t *return_pc_out = nullptr;    // when set, receives the PC a plain run returned to
};

int32_t interp_bridge_run(CpuState *cpu, uint32_t pc24);
int32_t interp_bridge_run_request(const InterpBridgeRequest &request);
int32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s, const uint32_t *stop_list,
                                  int32_t stop_count);
int32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr);
int32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                               uint8_t flag_value);
// The frame driver's run: until idle, WAI, a pending IRQ or the deadline set
// by interp_bridge_set_master_deadline.
int32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24);
// Runs an interrupt handler whose frame the caller has pushed; ends at RTI.
int32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t handler_pc24);

void sync_cpu_to_interp(const CpuState *cpu, Interp816Cpu *interp);
void sync_interp_to_cpu(const Interp816Cpu *interp, CpuState *cpu);

struct InterpTraceStep {
  uint32_t pc24;
  uint8_t opcode;
};
enum { kInterpTraceRing = 256, kInterpRunHead = 8 };
void itrace_dump(uint32_t entry_pc24, const InterpTraceStep *head, int head_count,
                 const InterpTraceStep *ring /* kInterpTraceRing */, int64_t total_steps);
void itrace_install_dump_hook(void);

// Post-mortem dump called by the work-RAM write log before it halts.
typedef void InterpRecentDumpHook(int n, FILE *file);
extern InterpRecentDumpHook *g_interp_recent_dump_hook;

typedef void InterpBridgePcHook(uint32_t pc24, uint8_t m, uint8_t x);
extern InterpBridgePcHook *g_interp_bridge_pc_hook;      // before every interpreted instruction
extern InterpBridgePcHook *g_interp_bridge_bounce_hook;  // before every bounce
extern uint64_t g_interp_bridge_steps;
// The guest PC the bridge logged last (its step loop writes it), for
// diagnostics; guest memory's read it through runtime/guest/guest_diag_hooks.h.
extern uint32_t g_interp_bridge_last_pc;
uint32_t interp_bridge_last_logged_pc(void);

struct InterpRecentStep {
  uint32_t pc24;
  int32_t frame;
  uint16_t s;
  uint8_t opcode;
  uint8_t zero;
};
enum { kInterpRecentSteps = 8192 };
extern InterpRecentStep g_itrace_recent[kInterpRecentSteps];
extern uint64_t g_itrace_recent_n;

// ---------------------------------------------------------------------------
// Resume PC, resume ring and scheduler queries.

enum InterpResumeSite : uint8_t {
  kResumeIrqPending = 0,
  kResumeDeadline = 1,
  kResumeD9Irq = 2,
  kResumeD9Deadline = 3,
  kResumeQuiescent = 4,
  kResumeStablePoll = 5,
  kResumeJoypadWait = 6,
  kResumeNestedHandoff = 7,
  kResumeYieldFlag = 8,
  kResumeWai = 9,
  kResumeDeadlineUnwind = 10,
  kResumeYieldUnwind = 11,
  kResumeYieldPrimitive = 12,
  kResumeStepCap = 13,
  kResumeExternal = 14,
  kResumeRollback = 15,
};
enum InterpResumeKind : uint8_t {
  kResumeKindSet = 0,
  kResumeKindUnwindArm = 1,
  kResumeKindUnwindConsume = 2,
  kResumeKindRestore = 3,
};

struct ResumeRingEntry {
  uint32_t old_pc24;
  uint32_t new_pc24;
  int32_t frame;
  uint16_t s;
  uint8_t site;
  uint8_t kind;
  uint8_t bridge_depth;
  uint8_t sched_depth;
};
enum { kResumeRingCapacity = 1024 };

uint32_t interp_bridge_lle_resume_pc(void);
void interp_bridge_set_lle_resume_pc(uint32_t pc);
uint32_t interp_bridge_lle_took_wai(void);
uint8_t interp_bridge_lle_took_quiescent(void);
bool interp_bridge_in_lle_scheduler(void);
uint8_t interp_bridge_lle_unwind_pending(void);
void interp_bridge_set_master_deadline(uint64_t master);
uint64_t interp_bridge_master_deadline(void);

const char *interp_bridge_resume_site_name(int site);
const char *interp_bridge_resume_kind_name(int kind);
uint64_t interp_bridge_resume_total(void);
uint32_t interp_bridge_resume_capacity(void);
bool interp_bridge_resume_get(uint64_t n, ResumeRingEntry *out);
void interp_bridge_dump_resume_ring(int n, FILE *file);

// ---------------------------------------------------------------------------
// Control-flow edges and recent steps.

enum InterpEdgeKind : uint8_t {
  kEdgeBranch = 1,
  kEdgeJump = 2,
  kEdgeCall = 3,
  kEdgeReturn = 4,
  kEdgeVector = 5,
  kEdgeExternal = 6,
  kEdgeAotCall = 7,
  kEdgeEntry = 8,
};
struct InterpEdge {
  uint32_t from_pc24;
  uint32_t to_pc24;
  int32_t first_frame;
  int32_t last_frame;
  uint32_t count;
  uint16_t s;
  uint8_t kind;
  uint8_t opcode;
};
enum { kInterpEdgeCapacity = 16384 };

void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
uint64_t interp_bridge_edge_total(void);
uint32_t interp_bridge_edge_capacity(void);
bool interp_bridge_edge_get(uint64_t n, InterpEdge *out);
const char *interp_bridge_edge_kind_name(int kind);
void interp_bridge_dump_recent_edges(int n, FILE *file);
void interp_bridge_dump_recent_steps(int n, FILE *file);
void interp_bridge_dump_recent(int n, FILE *file);

// ---------------------------------------------------------------------------
// Yield-unwind protocol used by recompiled bodies and the tier dispatch.

bool interp_bridge_lle_master_deadline_reached(CpuState *state);
// Arms the unwind and returns kGuestCallUnwindToYield.
uint32_t interp_bridge_lle_yield_unwind(CpuState *state, uint32_t resume_pc24);
bool interp_bridge_has_direct_paired_bounce(void);
bool interp_bridge_return_targets_owner(uint16_t s_after_pop, uint16_t s_now);
// A bounce is executing a recompiled body (a bounce owner is active).
bool interp_bridge_bounce_owner_active(void);
// The last run yielded: an unwind is active or it stopped at WAI (the flag
// interp_bridge_lle_took_wai clears is only read here).
bool interp_bridge_run_yielded(void);
// A rewritten return whose body runs under a bounce goes straight back to
// the bouncing run when nothing native stands between them; s is the
// current S.
bool interp_bridge_rewritten_return_yields(uint16_t s);

// ---------------------------------------------------------------------------
// Steering.

typedef void InterpPreOpcodeHook(CpuState *state, uint32_t pc24);
enum { kPreOpcodeHookCapacity = 256, kIdlePollCapacity = 8, kBounceExclusionCapacity = 16 };

bool interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook *hook);
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook *hook);
// From inside a pre-opcode hook: skip the hooked instruction, go on at pc24.
void interp_bridge_pre_opcode_redirect(uint32_t pc24);
int interp816_opcode_hook(void);
bool interp_bridge_set_idle_poll(uint32_t pc);
void interp_bridge_clear_idle_polls(void);
void interp_bridge_reset_dynamic_cache(void);
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *list, int n);
int32_t interp_bridge_set_scheduler_aot_policy(int32_t value);
bool rtl_aot_node_denied(uint32_t pc);
void ensure_interp_file_targets_loaded(void);
int interp_file_target_cmp(const void *a, const void *b);

// ---------------------------------------------------------------------------
// Guest scope: the idle check and the reset after a frame or budgeted scope
// was abandoned by a non-local jump (the one way back to the idle state).

bool interp_bridge_guest_scope_idle(void);
void interp_bridge_guest_scope_unwind(void);

// ---------------------------------------------------------------------------
// Rollback block "SRBI" (584 bytes, little-endian).

enum { kInterpBridgeRbStateSize = 584 };
size_t interp_bridge_rb_state_size(void);
void interp_bridge_rb_state_save(uint8_t *block);
void interp_bridge_rb_state_load(const uint8_t *block);
bool interp_bridge_rb_state_valid(const uint8_t *block, size_t length);

// ---------------------------------------------------------------------------
// Bus callbacks, access epochs and APU catch-up. The context is the CpuState.

uint8_t bridge_bus_read(void *state, uint32_t address);
void bridge_bus_write(void *state, uint32_t address, uint8_t value);
bool bridge_bus_read_word(void *state, uint32_t address_low, uint32_t address_high, uint16_t *out);
bool bridge_bus_write_word(void *state, uint32_t address_low, uint32_t address_high, uint16_t value,
                           uint8_t read_modify_write);
void bridge_apu_flush(CpuState *state);
// bridge_apu_flush's accounting with the APU cycles left for the next
// catch-up; for run-loop steps where nothing can look at the APU meanwhile.
void bridge_apu_flush_deferred(CpuState *state);
// Runs the cycles deferred catch-ups left (before anything else may look at
// the APU: leaving the run loop, a bounce).
void bridge_apu_run_deferred(void);
uint64_t bridge_bounce_flush_thresh(void);

struct InterpBridgeEpochs {
  uint64_t write;
  uint64_t volatile_read;
  uint64_t continuous_read;
  uint64_t idle_live;
  uint64_t dynamic_progress;
  uint64_t bus_master;  // the current instruction's bus timing
  uint32_t bus_cycles;
  uint32_t bus_timing_active;
};
void interp_bridge_get_epochs(InterpBridgeEpochs *out);
uint64_t interp_bridge_apu_pending_master(void);
void interp_bridge_set_apu_pending_master(uint64_t clocks);

// ---------------------------------------------------------------------------
// Quiescence helpers.

bool bridge_idle_replay_allowed(uint8_t i_flag, int cycle_length);

// A side-effect-free look at a guest byte: work RAM and ROM are read, every
// other address gives the current open-bus byte without touching the bus.
// For code inspection and coverage, never for emulated accesses.
uint8_t bridge_peek8(uint32_t address);
