// The bridge's histories: the resume-PC ring (every write of the place the
// guest resumes at), the control-flow edge ring and the recent-step ring,
// with their queries and dumps.
#include "console/snes.h"
#include "runtime/bridge/interp_bridge_internal.h"

// The recent-step ring is filled outside this file. Entry k sits at k % kInterpRecentSteps, and
// g_itrace_recent_n is the total ever written.
InterpRecentStep g_itrace_recent[kInterpRecentSteps];
uint64_t g_itrace_recent_n;
uint32_t g_interp_bridge_last_pc;

uint32_t interp_bridge_last_logged_pc(void) { return g_interp_bridge_last_pc; }

// Indexed by the site byte stored in a ResumeRingEntry; the 16 entries match the bounds test in
// interp_bridge_resume_site_name.
static const char *const k_resume_site_names[16] = {
    "irq_pending", "deadline",       "d9_irq",          "d9_deadline",     "quiescent",   "stable_poll",
    "joypad_wait", "nested_handoff", "yield_flag",      "wai",             "deadline_unwind", "yield_unwind",
    "yield_primitive", "step_cap",   "external",        "rollback"};
static const char *const k_resume_kind_names[4] = {"set", "unwind_arm", "unwind_consume", "restore"};

// ---------------------------------------------------------------------------
// Resume PC and ring

void interp_resume_note(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t site, uint8_t kind) {
  // Entry number n always lives at n % capacity, so once the ring is full each write replaces the
  // oldest. The count is bumped only after the entry is filled.
  ResumeRingEntry &e = g_bridge.resume_ring[g_bridge.resume_ring_n % kResumeRingCapacity];
  e.old_pc24 = old_pc;
  e.new_pc24 = new_pc;
  e.frame = (int32_t)snes_frame_counter;
  e.s = s;
  e.site = site;
  e.kind = kind;
  // Both depths are truncated to a byte.
  e.bridge_depth = (uint8_t)g_bridge.ctl.depth;
  e.sched_depth = (uint8_t)g_bridge.ctl.sched_depth;
  g_bridge.resume_ring_n++;
}

const char *interp_bridge_resume_site_name(int site) {
  return site >= 0 && site < 16 ? k_resume_site_names[site] : "?";
}
const char *interp_bridge_resume_kind_name(int kind) {
  return kind >= 0 && kind < 4 ? k_resume_kind_names[kind] : "?";
}
uint64_t interp_bridge_resume_total(void) { return g_bridge.resume_ring_n; }
uint32_t interp_bridge_resume_capacity(void) { return kResumeRingCapacity; }

bool interp_bridge_resume_get(uint64_t n, ResumeRingEntry *out) {
  // Entry n is still held only if it was written (n < total) and is among the last capacity
  // writes. For example, with a capacity of 8 and 10 writes, n = 2..9 succeed, while n = 1 fails
  // because 10 - 1 > 8.
  if (!out || n >= g_bridge.resume_ring_n || g_bridge.resume_ring_n - n > kResumeRingCapacity) return false;
  *out = g_bridge.resume_ring[n % kResumeRingCapacity];
  return true;
}

// How many of the newest entries a dump shows: n below 1 means all it holds.
static uint64_t dump_count(int n, uint64_t total, uint64_t capacity) {
  // Examples: n 0 with total 5 gives 5; n 20 with total 500 and capacity 256 gives 20.
  uint64_t want = n < 1 ? capacity : (uint64_t)n;
  if (want > total) want = total;
  if (want > capacity) want = capacity;
  return want;
}

void interp_bridge_dump_resume_ring(int n, FILE *file) {
  if (!file) file = stderr;
  uint64_t count = dump_count(n, g_bridge.resume_ring_n, kResumeRingCapacity);
  std::fprintf(file, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)count,
               (unsigned long long)g_bridge.resume_ring_n);
  // count never exceeds the total, so the start index cannot wrap below zero.
  for (uint64_t k = g_bridge.resume_ring_n - count; k < g_bridge.resume_ring_n; k++) {
    const ResumeRingEntry &e = g_bridge.resume_ring[k % kResumeRingCapacity];
    std::fprintf(file, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", e.frame,
                 interp_bridge_resume_site_name(e.site), interp_bridge_resume_kind_name(e.kind), e.old_pc24,
                 e.new_pc24, e.s, e.bridge_depth, e.sched_depth);
  }
}

// ---------------------------------------------------------------------------
// Edges and recent steps

InterpEdge *interp_edge_record_slow(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s,
                                    uint32_t slot) {
  const uint64_t n = g_bridge.edges_n;
  uint64_t &newest = g_bridge.edge_newest[slot];
  // Another key of this slot among the last eight: the match, if any, is
  // older than it.
  if (newest != 0 && newest + kInterpEdgeWindow > n) {
    // Capped at n so the scan never reads before entry 0 early in a run. The scan runs newest
    // first: k = 1 is entry n - 1.
    const uint64_t look = n < kInterpEdgeWindow ? n : (uint64_t)kInterpEdgeWindow;
    for (uint64_t k = 1; k <= look; k++) {
      InterpEdge &e = g_bridge.edges[(n - k) % kInterpEdgeCapacity];
      if (e.to_pc24 == to && e.from_pc24 == from && e.kind == kind) {
        e.count++;
        e.last_frame = (int32_t)snes_frame_counter;
        return &e;
      }
    }
  }
  // No match in the window, so this edge takes entry n, overwriting whatever edge held that ring
  // slot.
  InterpEdge &e = g_bridge.edges[n % kInterpEdgeCapacity];
  e.from_pc24 = from;
  e.to_pc24 = to;
  e.first_frame = e.last_frame = (int32_t)snes_frame_counter;
  e.count = 1;
  e.s = s;
  e.kind = kind;
  e.opcode = opcode;
  // Stored as number + 1 so that 0 keeps meaning this hash has no entry.
  newest = n + 1;
  g_bridge.edges_n = n + 1;
  return &e;
}

void interp_edge_note(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
  // For callers outside the loop; the entry pointer is dropped.
  interp_edge_record(from, to, kind, opcode, s);
}

uint64_t interp_bridge_edge_total(void) { return g_bridge.edges_n; }
uint32_t interp_bridge_edge_capacity(void) { return kInterpEdgeCapacity; }

bool interp_bridge_edge_get(uint64_t n, InterpEdge *out) {
  // The same validity rule as interp_bridge_resume_get, applied to the edge ring.
  if (!out || n >= g_bridge.edges_n || g_bridge.edges_n - n > kInterpEdgeCapacity) return false;
  *out = g_bridge.edges[n % kInterpEdgeCapacity];
  return true;
}

const char *interp_bridge_edge_kind_name(int kind) {
  static const char *const names[9] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call",
                                       "entry"};
  // Kind 0 and any out-of-range kind print as "?".
  return kind >= 1 && kind <= 8 ? names[kind] : "?";
}

void interp_bridge_dump_recent_edges(int n, FILE *file) {
  if (!file) file = stderr;
  uint64_t count = dump_count(n, g_bridge.edges_n, kInterpEdgeCapacity);
  std::fprintf(file, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)count,
               (unsigned long long)g_bridge.edges_n);
  for (uint64_t k = g_bridge.edges_n - count; k < g_bridge.edges_n; k++) {
    const InterpEdge &e = g_bridge.edges[k % kInterpEdgeCapacity];
    std::fprintf(file, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e.first_frame, e.last_frame,
                 interp_bridge_edge_kind_name(e.kind), e.from_pc24, e.to_pc24, e.opcode, e.s, e.count);
  }
}

void interp_bridge_dump_recent_steps(int n, FILE *file) {
  if (!file) file = stderr;
  uint64_t count = dump_count(n, g_itrace_recent_n, kInterpRecentSteps);
  std::fprintf(file, "[interp_recent] last %d interp steps (of %llu total):\n", (int)count,
               (unsigned long long)g_itrace_recent_n);
  for (uint64_t k = g_itrace_recent_n - count; k < g_itrace_recent_n; k++) {
    const InterpRecentStep &e = g_itrace_recent[k % kInterpRecentSteps];
    std::fprintf(file, "  f%-6d $%06X op=%02X sp=%04X\n", e.frame, e.pc24, e.opcode, e.s);
  }
}

void interp_bridge_dump_recent(int n, FILE *file) {
  interp_bridge_dump_recent_steps(n, file);
  // Edges are shown at a quarter of n, or n itself below 4, so 0 and negative values still mean
  // all. For example, n 100 gives 100 steps and 25 edges. The resume ring always shows its last 64
  // writes.
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, file);
  interp_bridge_dump_resume_ring(64, file);
}

