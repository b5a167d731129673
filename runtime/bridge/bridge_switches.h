// The bridge's environment switches (HALVEX_*), read together once per
// process into one record: what the loop, the bus callbacks, the control
// state and the quiescence heuristics look up. Diagnostic switches only
// print; tuning switches change when the bridge catches up or stops, never
// what the guest computes. Private to the bridge and its tests.
#pragma once
#include <cstdint>

// The diagnostic switches of the loop; the loop calls into
// interp_bridge_diag.cpp only when `any` is set.
struct BridgeDiagSwitches {
  bool any;                       // one of those below is on
  bool trace;                     // HALVEX_INTERP_TRACE: the head and trace ring of each run
  bool dtrace;                    // HALVEX_INTERP_DTRACE
  long pctrace;                   // HALVEX_INTERP_PCTRACE: steps printed before a watched PC
  bool xce;                       // HALVEX_XCE_TRACE
  bool c2watch;                   // HALVEX_C2WATCH
  bool cyc;                       // HALVEX_CYC_WATCH "lo-hi" given
  unsigned long cyc_lo, cyc_hi;
  bool ibr;                       // HALVEX_IBRWATCH "lo-hi" given
  unsigned long ibr_lo, ibr_hi;
  long ibr_frame;                 // HALVEX_IBRWATCH_FRAME; -1 any frame
};

struct BridgeSwitches {
  bool loaded;  // the fields below hold what the environment said
  BridgeDiagSwitches diag;
  // Run loop.
  int64_t step_cap;       // HALVEX_INTERP_STEP_CAP (bridge_parse_step_cap)
  bool wlog_state;        // HALVEX_WLOG_STATE: registers to CpuState before every step
  bool trap_badpb;        // HALVEX_TRAP_BADPB
  bool yield_diag;        // HALVEX_YIELD_DIAG
  bool yield_stack_diag;  // HALVEX_YIELD_STACK_DIAG
  // Bus callbacks. The two tri-states are -1 until the record is loaded, so
  // the hot paths' one test (`!= 0`, `== 0`) also sends them to the load.
  int8_t regwrite_diag = -1;  // HALVEX_REGWRITE_DIAG: 1 on, 0 off
  int8_t no_apu = -1;         // HALVEX_INTERP_NOAPU: 1 the bridge never runs the APU, 0 it does
  bool apu_port_diag;         // HALVEX_APU_PORT_DIAG
  uint64_t flush_thresh;      // HALVEX_LLE_APU_FLUSH_THRESH (bridge_parse_flush_thresh)
  // Control state and bounces.
  bool deadline_diag;                   // HALVEX_DEADLINE_DIAG
  unsigned long trap_yield_lo = 1;      // HALVEX_TRAP_YIELD "lo-hi"; empty (lo > hi) when not given
  unsigned long trap_yield_hi = 0;
  bool bounce_off;                      // HALVEX_LLE_BOUNCE set to an off word
  long interp_target = -1;              // HALVEX_LLE_INTERP_TARGET: a PC never bounced; -1 none
  // Quiescence heuristics.
  bool no_d9ff;       // HALVEX_NO_D9FF: no DP $D9 spin skip
  bool no_pollgate;   // HALVEX_NO_POLLGATE: no poll gates
  bool no_vblank_ff;  // HALVEX_NO_VBLANK_FF: no vblank fast-forward
  bool vff_log;       // HALVEX_VFF_LOG
};
extern BridgeSwitches g_bridge_switches;

// The tuning switches' texts as read from the environment (null: unset).
int64_t bridge_parse_step_cap(const char *text);
uint64_t bridge_parse_flush_thresh(const char *text);

// Reads every switch; the first call of bridge_switches does it.
void bridge_switches_load(void);
// Reads them again, for tests that set a variable after a run has read them.
void bridge_switches_reload(void);

__attribute__((always_inline)) inline const BridgeSwitches &bridge_switches(void) {
  if (__builtin_expect(!g_bridge_switches.loaded, 0)) bridge_switches_load();
  return g_bridge_switches;
}
