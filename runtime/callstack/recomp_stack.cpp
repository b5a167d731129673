/*
 * Keeps a fixed array of native frames, one per active recompiled body or interpreter run, each
 * holding the guest S it was entered with and the size of its return frame. The rules below search
 * that array to turn a guest return to an ancestor's stack level into a count of native frames to
 * skip. A push past capacity stores nothing but is counted, and the matching pop only uncounts it,
 * so pushes and pops stay paired. Beside the array sit a one-slot tail-call context, an interrupt
 * nesting depth and a table of abandoned dispatch sites for JSON reports. cpu_guest_scope_unwind
 * clears all of this, and the watchdog calls it at each frame start.
 */
#include "runtime/callstack/recomp_stack.h"
#include "platform/env_switch.h"

#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "runtime/guest/cpu_state.h"

// Frames store the caller's name pointer without copying it, so the names must outlive their
// frames.
const char *g_last_recomp_func = "(none)";

static RecompFrame s_frames[kRecompStackCapacity];
static int s_depth;
static uint32_t s_overflow;
// Index of the frame that opened the write-log scope, or -1 when none is open; only one frame can
// hold it at a time.
static int s_wlog_slot = -1;
static TailcallContext s_tail;
static uint32_t s_interrupt_depth;

// One record per distinct 24-bit site that was abandoned, with the frames of its first and latest
// hit and the return-frame size used last.
struct AbandonSite {
  uint32_t site;
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_return_frame;
};
static AbandonSite s_sites[kAbandonSiteCapacity];
static int s_site_count;
static uint64_t s_abandon_total;
static uint64_t s_abandon_overflow;

// Reads the environment once and keeps the pointer; with no value set, the built-in prefix is
// used.
static const char *wlog_prefix(void) {
  static const char *prefix;
  if (!prefix) {
    const char *v = env_switch_value("HALVEX_WLOG_FUNC_PREFIX");
    prefix = v ? v : "vram_payload_handler_M";
  }
  return prefix;
}

int recomp_stack_depth(void) { return s_depth; }
uint32_t recomp_stack_overflow_count(void) { return s_overflow; }
const RecompFrame *recomp_stack_frame(int index) {
  return index >= 0 && index < s_depth ? &s_frames[index] : nullptr;
}
// The running body's own frame. While pushes were dropped on a full stack
// the running body has none, and the innermost stored frame is an ancestor's,
// which must not be written on its behalf.
RecompFrame *recomp_stack_top(void) {
  return (s_depth > 0 && s_overflow == 0) ? &s_frames[s_depth - 1] : nullptr;
}

// Returns whether a frame was pushed.
static bool push_frame(const char *name) {
  if (s_depth >= kRecompStackCapacity) {
    if (env_switch_on("HALVEX_STACK_CAP_ABORT")) {
      std::fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", s_depth);
      RecompStackDump();
      std::fflush(stderr);
      std::abort();
    }
    // Counted so that the matching pop removes nothing and pushes and pops
    // stay paired.
    s_overflow++;
    g_last_recomp_func = name;
    return false;
  }
  int index = s_depth++;
  RecompFrame &f = s_frames[index];
  f.name = name;
  // Only the outermost frame whose name starts with the prefix opens the scope, because nested
  // frames with matching names find the slot already taken.
  if (s_wlog_slot < 0 && wlog_scope_available()) {
    const char *prefix = wlog_prefix();
    if (name && std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
      s_wlog_slot = index;
      wlog_scope_enter(name);
    }
  }
  // Only 2 and 3 are kept as return-frame sizes; any other entry kind records 0, so a post-return
  // match then compares against entry_s alone.
  f.return_frame = (g_cpu.entry_kind == 2 || g_cpu.entry_kind == 3) ? g_cpu.entry_kind : 0;
  f.entry_s = g_cpu.S;
  f.entry_s_valid = 1;
  f.tail = 0;
  g_last_recomp_func = name;
  return true;
}

void RecompStackPush(const char *name) { push_frame(name); }

void RecompStackPushInterpreter(const char *name) {
  // Interpreter frames are marked invalid so resolve_skip never picks them as a return target.
  if (push_frame(name)) s_frames[s_depth - 1].entry_s_valid = 0;
}

void RecompStackPop(void) {
  if (s_overflow > 0) {
    s_overflow--;
    // While dropped pushes are being popped, the innermost stored frame belongs to an ancestor, so
    // the last-function name points at it.
    g_last_recomp_func = s_depth > 0 ? s_frames[s_depth - 1].name : "(none)";
    return;
  }
  // A pop on an empty stack changes nothing except the last-function name.
  if (s_depth == 0) {
    g_last_recomp_func = "(none)";
    return;
  }
  // The scope closes only when the frame that opened it leaves.
  if (s_wlog_slot == s_depth - 1) {
    wlog_scope_exit();
    s_wlog_slot = -1;
  }
  s_depth--;
  g_last_recomp_func = s_depth > 0 ? s_frames[s_depth - 1].name : "(none)";
}

void RecompStackPopYield(void) { RecompStackPop(); }

void RecompStackDump(void) {
  std::fprintf(stderr, "Recomp call stack (%d deep):\n", s_depth);
  for (int i = s_depth - 1, n = 0; i >= 0; i--, n++)
    std::fprintf(stderr, "  [%d] %s\n", n, s_frames[i].name ? s_frames[i].name : "?");
}

// Lists frames innermost first; a frame whose entry_s equals return_s gets the MATCH mark, and a
// return_s of 0 never matches.
void recomp_dump_frame_array(FILE *f, uint16_t return_s) {
  if (s_depth == 0) return;
  for (int i = s_depth - 1; i >= 0; i--) {
    const RecompFrame &fr = s_frames[i];
    std::fprintf(f, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, fr.entry_s, fr.return_frame,
                 fr.name ? fr.name : "?", fr.tail ? " (tail)" : "", i == s_depth - 1 ? "   <- innermost" : "",
                 (return_s != 0 && return_s == fr.entry_s) ? "   <== MATCH" : "");
  }
  std::fflush(f);
}

// Frames k + 1 .. t - 1 are unwound; tail frames above k + 1 add nothing.
static int skip_count_from(int k) {
  // For example, with frames 0 to 4 and a match at k = 1, frame 2 counts as 1 and frames 3 and 4
  // add 1 each, giving 3; if frame 3 were a tail frame the result would be 2.
  int count = 1;
  for (int j = k + 2; j <= s_depth - 1; j++)
    if (!s_frames[j].tail) count++;
  return count;
}

// Searches from the second innermost frame outward, so the running body's own frame is never a
// target, and the innermost valid match wins. With post_return the frame's return size is added:
// entry_s $1FF0 with a JSL (3) matches S $1FF3. It returns -1 with fewer than two frames or when
// nothing matches.
static int resolve_skip(uint16_t s, bool post_return) {
  if (s_depth < 2 || s_depth > kRecompStackCapacity) return -1;
  for (int k = s_depth - 2; k >= 0; k--) {
    const RecompFrame &f = s_frames[k];
    if (!f.entry_s_valid) continue;
    uint16_t want = post_return ? (uint16_t)(f.entry_s + f.return_frame) : f.entry_s;
    if (want == s) return skip_count_from(k);
  }
  return -1;
}

struct AncestorTrap {
  bool loaded = false;
  char fragments[16][64];
  int count = 0;
  int first = 0, last = 0;
  bool has_range = false;
};

// The environment is parsed on the first call only: up to 16 comma-separated fragments, each cut
// to 63 characters, with empty pieces skipped. An optional "first-last" frame range limits when
// the trap fires.
static AncestorTrap &ancestor_trap(void) {
  static AncestorTrap trap;
  if (trap.loaded) return trap;
  trap.loaded = true;
  const char *v = env_switch_value("HALVEX_TRAP_ANCESTOR");
  if (v) {
    const char *p = v;
    while (*p && trap.count < 16) {
      const char *end = std::strchr(p, ',');
      size_t len = end ? (size_t)(end - p) : std::strlen(p);
      if (len > 0) {
        size_t n = len > 63 ? 63 : len;
        std::memcpy(trap.fragments[trap.count], p, n);
        trap.fragments[trap.count][n] = 0;
        trap.count++;
      }
      if (!end) break;
      p = end + 1;
    }
  }
  const char *r = env_switch_value("HALVEX_TRAP_ANCESTOR_FRAMES");
  if (r && std::sscanf(r, "%d-%d", &trap.first, &trap.last) == 2) trap.has_range = true;
  else trap.first = trap.last = 0;
  return trap;
}

// The trap only prints; the skip count it returns is the plain resolve_skip answer.
int cpu_resolve_ancestor_skip(uint16_t return_s) {
  int answer = resolve_skip(return_s, false);
  AncestorTrap &trap = ancestor_trap();
  if (trap.count > 0 && s_depth > 0 &&
      (!trap.has_range ||
       ((int)snes_frame_counter >= trap.first && (int)snes_frame_counter <= trap.last))) {
    bool hit = false;
    for (int i = 0; i < s_depth && !hit; i++)
      for (int k = 0; k < trap.count && !hit; k++)
        if (s_frames[i].name && std::strstr(s_frames[i].name, trap.fragments[k])) hit = true;
    if (hit) {
      std::fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", (int)snes_frame_counter,
                   return_s, s_depth, answer);
      recomp_dump_frame_array(stderr, return_s);
    }
  }
  return answer;
}

int cpu_resolve_post_return_skip(uint16_t s_after_return) { return resolve_skip(s_after_return, true); }

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t return_frame) {
  s_tail.valid = 1;
  s_tail.entry_s = entry_s;
  s_tail.return_frame = return_frame;
}

// The pending context is handed out once and then cleared. A call without entry_s marks the
// running frame's entry_s invalid even when no context is pending. A call that takes the context
// marks the frame as a tail frame, so skip_count_from does not count it again.
int cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *return_frame) {
  RecompFrame *top = recomp_stack_top();
  if (!entry_s && top) top->entry_s_valid = 0;
  if (!s_tail.valid) return 0;
  if (entry_s) *entry_s = s_tail.entry_s;
  if (return_frame) *return_frame = s_tail.return_frame;
  s_tail.valid = 0;
  if (entry_s && top) top->tail = 1;
  return 1;
}

void cpu_tailcall_context_save(TailcallContext *record) {
  if (record) *record = s_tail;
}

void cpu_tailcall_context_restore(const TailcallContext *record) {
  if (record) s_tail = *record;
}

void cpu_interrupt_context_enter(void) { s_interrupt_depth++; }

// The depth never goes below zero; the return value is the nesting that remains.
uint32_t cpu_interrupt_context_leave(void) {
  if (s_interrupt_depth > 0) s_interrupt_depth--;
  return s_interrupt_depth;
}

bool cpu_interrupt_context_active(void) { return s_interrupt_depth != 0; }

void cpu_guest_scope_unwind(void) {
  if (s_wlog_slot >= 0) {
    wlog_scope_exit();
    s_wlog_slot = -1;
  }
  s_depth = 0;
  s_overflow = 0;
  s_interrupt_depth = 0;
  s_tail.valid = 0;
  g_last_recomp_func = "(none)";
}

int cpu_unresolved_abandon_balanced(CpuState *state, uint32_t site, uint16_t entry_s, uint8_t frame) {
  // A return-frame size of 1 is warned about once per process and then treated as 0, so S is
  // restored to entry_s alone.
  if (frame == 1) {
    static bool warned;
    if (!warned) {
      warned = true;
      std::fprintf(stderr,
                   "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
                   "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry "
                   "baseline only\n",
                   site & 0xFFFFFF, state->S, entry_s);
    }
    frame = 0;
  }
  s_abandon_total++;
  site &= 0xFFFFFF;
  AbandonSite *rec = nullptr;
  // A linear search over the sites seen so far; a site beyond the 256-entry table is counted only
  // in the overflow total.
  for (int i = 0; i < s_site_count; i++)
    if (s_sites[i].site == site) rec = &s_sites[i];
  if (!rec) {
    if (s_site_count < kAbandonSiteCapacity) {
      rec = &s_sites[s_site_count++];
      *rec = AbandonSite{site, 0, (int32_t)snes_frame_counter, 0, 0};
      std::fprintf(stderr,
                   "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side "
                   "effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
                   site, (int)snes_frame_counter, entry_s, frame);
    } else {
      s_abandon_overflow++;
    }
  }
  if (rec) {
    rec->hits++;
    rec->last_frame = (int32_t)snes_frame_counter;
    rec->last_return_frame = frame;
  }
  // S is set as if the handler had returned, for example entry_s $1FF0 with a JSR (2) gives $1FF2.
  // The function returns 0 on every path.
  state->S = (uint16_t)(entry_s + frame);
  return 0;
}

void CpuUnresolvedAbandonDumpJson(FILE *f) {
  // Writes a fragment that ends in a comma, for placement inside an enclosing JSON object.
  std::fprintf(f,
               "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
               "    \"overflowed_hits\": %llu,\n    \"sites\": [",
               (unsigned long long)s_abandon_total, s_site_count, (unsigned long long)s_abandon_overflow);
  for (int i = 0; i < s_site_count; i++) {
    const AbandonSite &s = s_sites[i];
    std::fprintf(f,
                 "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                 "\"last_hrv\": %u}",
                 i ? "," : "", s.site, (unsigned long long)s.hits, s.first_frame, s.last_frame,
                 s.last_return_frame);
  }
  std::fprintf(f, "\n    ]\n  },\n");
}

// Both stack-balance dumps print only a fixed disabled notice.
void RecompStackBalDumpStderr(void) {
  std::fprintf(stderr, "=== stack-balance auditor: disabled ===\n");
  std::fflush(stderr);
}

void RecompStackBalDumpJson(FILE *f) {
  std::fprintf(f, "  \"stack_balance\": [],\n");
  std::fprintf(f, "  \"stack_balance_disabled\": true,\n");
}

// Always returns null.
const void *recomp_snap_lookup(void) { return nullptr; }
