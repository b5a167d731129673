/*
 * Reads the interpreter's diagnostic switches, gives other code read access to the global
 * instruction, cycle and per-page counters, and prints, then clears, the two sampled histograms:
 * the 16 fullest PC buckets and the 24 opcodes with the most host time. The counters themselves
 * are filled inline by the header's helpers. Each dump resets only the histogram it prints, so the
 * instruction, cycle and page totals keep running across dumps.
 */
#include "base/cpu/interp816_stats.h"
#include "platform/env_switch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpu/interp816.h"

Interp816Stats g_interp816_stats;
// check starts true and resolved false, so the first step takes the checked path and resolves the
// switches there.
Interp816Switches g_interp816_switches = {true, false, false, false};

void interp816_resolve_switches(void) {
  g_interp816_switches.pc_sampling = env_switch_on("HALVEX_PHASE_MS");
  g_interp816_switches.opcode_timing = env_switch_on("HALVEX_INTERP_OPCODE_HIST");
  g_interp816_switches.resolved = true;
  // Once resolved, check stays true only while a switch is on, so with both off the step's single
  // test skips all diagnostics.
  g_interp816_switches.check =
      g_interp816_switches.pc_sampling || g_interp816_switches.opcode_timing;
}

uint64_t interp816_insns_total(void) { return g_interp816_stats.insns; }
uint64_t interp816_cycles_total(void) { return g_interp816_stats.cycles; }

uint64_t interp816_page_cycles(uint32_t page) {
  // A page number out of range reads as 0 instead of indexing past the array.
  return page < kInterp816Pages ? g_interp816_stats.page_cycles[page] : 0;
}

uint64_t interp816_page_insns(uint32_t page) {
  return page < kInterp816Pages ? g_interp816_stats.page_insns[page] : 0;
}

uint32_t interp816_page_count(void) { return kInterp816Pages; }

void interp816_perf_dump(void) {
  Interp816Stats &s = g_interp816_stats;
  // Stable selection of the 16 largest buckets (equal counts keep order).
  static uint16_t order[kInterp816PcBuckets];
  // order is rebuilt on every call because the loop below permutes it.
  for (uint32_t i = 0; i < kInterp816PcBuckets; i++) order[i] = (uint16_t)i;
  std::fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s.pc_total);
  for (uint32_t rank = 0; rank < 16; rank++) {
    // Selection picks the first bucket with the strictly largest count. With counts A=1, B=5, C=5,
    // rank 0 takes B and rank 1 takes C, keeping B before C.
    uint32_t best = rank;
    for (uint32_t j = rank + 1; j < kInterp816PcBuckets; j++)
      if (s.pc_buckets[order[j]].count > s.pc_buckets[order[best]].count) best = j;
    uint16_t chosen = order[best];
    // Shifting entries rank..best-1 up by one, instead of swapping, keeps the unchosen buckets in
    // index order; this is what makes ties stable.
    std::memmove(&order[rank + 1], &order[rank], (best - rank) * sizeof order[0]);
    order[rank] = chosen;
    const Interp816PcBucket &b = s.pc_buckets[chosen];
    // Ranks come out in falling count, so the first empty bucket means every later one is empty
    // too.
    if (b.count == 0) break;
    double share = s.pc_total ? 100.0 * b.count / s.pc_total : 0.0;
    std::fprintf(stderr, "  $%06X  %u (%.1f%%)\n", b.last_pc, b.count, share);
  }
  // Clearing after the print makes the next dump cover only the samples taken since this one.
  std::memset(s.pc_buckets, 0, sizeof s.pc_buckets);
  s.pc_total = 0;
}

void interp816_opcode_hist_dump(void) {
  Interp816Stats &s = g_interp816_stats;
  uint8_t order[256];
  for (int i = 0; i < 256; i++) order[i] = (uint8_t)i;
  // Insertion sort by total time, largest first, stable.
  for (int i = 1; i < 256; i++) {
    uint8_t op = order[i];
    int j = i;
    // Strict < never moves an opcode past an equal one, so ties keep ascending opcode order.
    while (j > 0 && s.opcode_ns[order[j - 1]] < s.opcode_ns[op]) {
      order[j] = order[j - 1];
      j--;
    }
    order[j] = op;
  }
  long long samples = 0;
  unsigned long long total_ns = 0;
  for (int i = 0; i < 256; i++) {
    samples += s.opcode_count[i];
    total_ns += s.opcode_ns[i];
  }
  std::fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", (int)samples, total_ns);
  // A zero total divides by 1 instead; every printed share is then 0%.
  double all = total_ns ? (double)total_ns : 1.0;
  int shown = 0;
  for (int i = 0; i < 256 && shown < 24; i++) {
    uint8_t op = order[i];
    // Skipping unexecuted opcodes also keeps the average below from dividing by zero.
    if (s.opcode_count[op] == 0) continue;
    std::fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op,
                 s.opcode_count[op], s.opcode_ns[op],
                 (unsigned long long)(s.opcode_ns[op] / s.opcode_count[op]),
                 100.0 * s.opcode_ns[op] / all);
    shown++;
  }
  std::memset(s.opcode_count, 0, sizeof s.opcode_count);
  std::memset(s.opcode_ns, 0, sizeof s.opcode_ns);
}

uint64_t halvex_host_now_ns(void) {
  using Clock = std::chrono::steady_clock;
  // steady_clock's epoch is unspecified, so only differences between two readings mean anything.
  return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             Clock::now().time_since_epoch()).count();
}
