// Process-wide statistics of the 65816 interpreter, shared by every
// instance. The step function updates them inline; the accessors and the
// histogram dumps live in interp816_stats.cpp.
#pragma once
#include <cstdint>

enum {
  kInterp816Pages = 65536,         // 24-bit address >> 8
  kInterp816PcBuckets = 4096,
};

struct Interp816PcBucket {
  uint32_t count;
  uint32_t last_pc;
};

struct Interp816Stats {
  // run_calls sits between the two totals a step adds: side by side, the
  // compiler merges those adds into a vector add that costs more
  // instructions than the two plain ones.
  uint64_t insns;
  uint64_t run_calls;
  uint64_t cycles;
  uint64_t page_cycles[kInterp816Pages];
  uint64_t page_insns[kInterp816Pages];
  Interp816PcBucket pc_buckets[kInterp816PcBuckets];
  uint32_t pc_total;
  uint32_t opcode_count[256];
  uint32_t opcode_ns[256];
};

extern Interp816Stats g_interp816_stats;

// Diagnostic switches, read once from the environment on first use.
struct Interp816Switches {
  bool check;            // not yet resolved, or a switch is on: one test per step
  bool resolved;
  bool pc_sampling;      // HALVEX_PHASE_MS
  bool opcode_timing;    // HALVEX_INTERP_OPCODE_HIST
};
extern Interp816Switches g_interp816_switches;
void interp816_resolve_switches(void);

inline void interp816_sample_pc(uint32_t pc24) {
  if ((g_interp816_stats.run_calls & 7) != 0) return;
  uint32_t bucket = (uint32_t)(pc24 * 0x9E3779B1u) >> 20;
  g_interp816_stats.pc_buckets[bucket].count++;
  g_interp816_stats.pc_buckets[bucket].last_pc = pc24;
  g_interp816_stats.pc_total++;
}

inline void interp816_count_insn(uint32_t cycles) {
  g_interp816_stats.insns++;
  g_interp816_stats.cycles += cycles;
}

// The per-page counters are counted by the checked step only, while a
// diagnostic switch is on: nothing reads them in a normal run, and their two
// adds land anywhere in 1 MiB of counters, a cache line the common step
// would otherwise pull in for every instruction.
inline void interp816_count_page(uint32_t pc24, uint32_t cycles) {
  g_interp816_stats.page_cycles[pc24 >> 8] += cycles;
  g_interp816_stats.page_insns[pc24 >> 8]++;
}
