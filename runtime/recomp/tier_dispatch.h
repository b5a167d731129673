// Fallbacks from recompiled code to the interpreter for targets without a
// body, and the coverage records of those fallbacks. Each dispatch returns a
// guest-call status.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/coverage/coverage_sites.h"

struct CpuState;

int32_t interp_tier_dispatch(CpuState *state, uint32_t target);
int32_t interp_tier_dispatch_interrupt(CpuState *state, uint32_t target);
int32_t interp_tier_dispatch_tail(CpuState *state, uint32_t target, uint32_t site, uint16_t exit_s,
                                  uint8_t return_frame);
int32_t interp_tier_dispatch_tail_ex(CpuState *state, uint32_t target, uint32_t site, uint16_t exit_s,
                                     uint8_t return_frame, uint8_t kind);
int32_t interp_tier_dispatch_balanced(CpuState *state, uint32_t target, uint32_t site, uint16_t exit_s,
                                      uint8_t return_frame, uint8_t kind);
int32_t interp_tier_dispatch_popped_return(CpuState *state, uint32_t target, uint32_t site, uint16_t restore_s);
int32_t interp_tier_dispatch_rewritten_return(CpuState *state, uint32_t target, uint32_t site);
int32_t interp_tier_run_call(CpuState *state, uint32_t target, uint32_t site);
int32_t interp_tier_run_call_frame(CpuState *state, uint32_t target, uint32_t site, uint8_t frame_size,
                                   uint32_t *return_pc_out);
int32_t interp_tier_dispatch_bank_miss(CpuState *state, uint32_t site, uint16_t exit_s, uint8_t return_frame);

struct Tier2CoverageRecord {
  uint32_t site_pc24;
  uint32_t target_pc24;
  uint8_t mx;  // bit 0 X, bit 1 M, bit 2 E
  uint8_t site_kind;
  uint64_t completed_hits;
  uint64_t observed_hits;
  uint64_t yielded_hits;
  uint64_t pending_hits;
  uint64_t sequence;
  uint32_t journaled;  // bit 0 discovery row, bit 1 << outcome per outcome row
  const char *fallback_reason;
  uint64_t bail_hits;
  int32_t first_frame;
  int32_t last_frame;
};

enum { kRamRoutineBytes = 512, kRamRoutineCapacity = 64, kTier2CovMaxRecords = 65536 };
struct RamRoutineRecord {
  uint32_t entry_pc24;
  uint32_t first_caller;
  uint8_t mx;
  uint8_t nondeterministic;
  uint16_t likely_length;
  uint32_t hash;
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[kRamRoutineBytes];
};

struct InterpExecutionShare {
  uint64_t interp_insns;
  uint64_t interp_cycles;
  uint64_t cpu_cycles;
  uint64_t master_cycles;
  int32_t frame;
  double interp_cycle_pct;
  double aot_cycle_pct;
};

extern Tier2CoverageRecord *g_tier2_cov;
extern int32_t g_tier2_cov_count;
extern int32_t g_tier2_cov_capacity;
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;
extern RamRoutineRecord g_ram_routines[kRamRoutineCapacity];
extern int32_t g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;

int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t e);
int32_t tier2_record(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, uint8_t outcome);
// Calls that fell back to the interpreter tiers (interp_tier_hit_count).
extern uint32_t g_tier_hits;
uint32_t interp_tier_hit_count(void);
uint32_t interp_tier2_stats(uint32_t *count, uint64_t *completed_total, uint64_t *bail_total);
void tier2_emit_discoveries(FILE *file, const char *indent);
int32_t tier2_journal_row(const Tier2CoverageRecord *record);
void Tier2CoverageWriteManifest(const char *path, const char *title);
void Tier2CoverageWriteDefaultManifest(const char *title);
void Tier2CoverageTick(void);
void Tier2CoverageReset(void);
void Tier2CoverageDumpJson(FILE *file);
void InterpExecutionShareGet(InterpExecutionShare *out);
void InterpExecutionShareDumpJson(FILE *file);
// The entry M/X/E byte of the current CpuState.
uint8_t tier2_entry_mx(const CpuState *state);

// Wall clock in seconds used by the checkpoint tick; null restores the real
// clock. Also forgets the last flush and checkpoint times.
typedef long long Tier2Clock(void);
void tier2_coverage_set_clock(Tier2Clock *clock);
