// The calls the bridge makes up into recompiled code and its records (the
// dispatch table's lookups, the bounce into a body, the coverage records),
// in one record of the bridge's own: null by default, filled once by
// runtime/recomp when the console is built (recomp_install_bridge_calls).
// Null means no table: no target has a body and nothing is recorded, so the
// bridge runs alone (its tests, tools) as a console without a program.
// The bridge asks the row filter (runtime/bridge/dispatch_row_filter.h)
// first, so these calls are made only where a body may exist or a record
// is due, never on the path of a call into code without a body.
#pragma once
#include <cstdint>

struct CpuState;

struct BridgeRecompCalls {
  // Whether the target has a body usable with these registers (0: none).
  int (*has_body)(CpuState *state, uint32_t target);
  // Runs the target's body with the registers in state; a guest-call
  // status. Asked only after has_body answered 1.
  uint32_t (*run_body)(CpuState *state, uint32_t target, uint8_t entry_kind);
  // The argument bytes that follow a call to the target (0: none).
  uint8_t (*inline_arg_bytes)(uint32_t target);
  // Builds g_dispatch_row_filter from the table in use. Null: the filter,
  // which is the table's, stays unbuilt, and every call takes the bounce's
  // full form (which then finds no body).
  void (*build_row_filter)(void);
  // A coverage record of an interpreted call or jump: site, target, entry
  // M/X/E byte, site kind and outcome (runtime/coverage/coverage_sites.h);
  // the bridge leaves its answer aside.
  int32_t (*coverage_record)(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, uint8_t outcome);
  // The coverage capture's periodic flush and checkpoint, every 16384
  // recorded instructions while the capture is on.
  void (*coverage_tick)(void);
};

extern BridgeRecompCalls g_bridge_recomp;

// Copies the record; null clears every call.
void bridge_set_recomp_calls(const BridgeRecompCalls *calls);

inline int bridge_has_body(CpuState *state, uint32_t target) {
  return g_bridge_recomp.has_body ? g_bridge_recomp.has_body(state, target) : 0;
}
inline void bridge_coverage_record(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, uint8_t outcome) {
  if (g_bridge_recomp.coverage_record) g_bridge_recomp.coverage_record(site, target, mx, kind, outcome);
}
inline void bridge_build_row_filter(void) {
  if (g_bridge_recomp.build_row_filter) g_bridge_recomp.build_row_filter();
}
