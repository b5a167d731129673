// The bridge's control state: the nesting and owner record, the resume PC
// and deadline queries, the yield unwind through recompiled bodies, the
// pre-opcode hooks, idle-poll PCs and bounce policy, and the reset to the
// idle state after an abandoned run.
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/callstack/recomp_stack.h"


// Sorted PCs from the target file, each masked to 24 bits; it stays null unless the file yields at
// least one parsed value, and s_file_target_count holds its length.
static uint32_t *s_file_targets;
static int s_file_target_count;
// Set on the first call to ensure_interp_file_targets_loaded, so the file is opened at most once,
// even when the switch is unset or the file cannot be opened.
bool g_bounce_target_file_read;

// ---------------------------------------------------------------------------
// Resume PC and deadline queries

uint32_t interp_bridge_lle_resume_pc(void) { return g_bridge.ctl.resume_pc24; }

// The resume note gets both the old and the new PC masked to 24 bits, but the stored PC keeps
// whatever upper bits the caller passed.
void interp_bridge_set_lle_resume_pc(uint32_t pc) {
  interp_resume_note(g_bridge.ctl.resume_pc24 & 0xFFFFFF, pc & 0xFFFFFF, 0, kResumeExternal, kResumeKindSet);
  g_bridge.ctl.resume_pc24 = pc;
}

// Read-and-clear: a second call returns 0 until a WAI yield sets the flag again.
uint32_t interp_bridge_lle_took_wai(void) {
  uint32_t v = g_bridge.ctl.wai_yield;
  g_bridge.ctl.wai_yield = 0;
  return v;
}

// Read-and-clear like interp_bridge_lle_took_wai.
uint8_t interp_bridge_lle_took_quiescent(void) {
  uint8_t v = g_bridge.ctl.quiescent_yield;
  g_bridge.ctl.quiescent_yield = 0;
  return v;
}

bool interp_bridge_in_lle_scheduler(void) { return g_bridge.ctl.sched_depth > 0; }
uint8_t interp_bridge_lle_unwind_pending(void) { return g_bridge.ctl.unwind_active; }
void interp_bridge_set_master_deadline(uint64_t master) { g_bridge.ctl.master_deadline = master; }
uint64_t interp_bridge_master_deadline(void) { return g_bridge.ctl.master_deadline; }

// ---------------------------------------------------------------------------
// Unwind protocol

void interp_arm_unwind(uint32_t pc24, int32_t owner_depth, int32_t is_deadline) {
  g_bridge.ctl.unwind_active = 1;
  g_bridge.ctl.unwind_pc24 = pc24;
  g_bridge.ctl.unwind_owner_depth = owner_depth;
  g_bridge.ctl.unwind_is_deadline = is_deadline;
}

void interp_clear_unwind(void) {
  g_bridge.ctl.unwind_active = 0;
  g_bridge.ctl.unwind_owner_depth = 0;
  g_bridge.ctl.unwind_is_deadline = 0;
  g_bridge.ctl.next_unwind_is_deadline = 0;
}

// A deadline of 0 means none. With a deadline of 1000, a clock of 999 returns false and 1000
// returns true, but only inside a scheduled bounce (both depths at least 1); outside one, it
// reports false so nothing unwinds. A fire sets next_unwind_is_deadline for the next yield unwind
// to carry.
bool interp_bridge_lle_master_deadline_reached(CpuState *state) {
  // Caps on the diagnostic output: at most 8 suppressed and 4 fired messages per process.
  static int suppressed_prints, fired_prints;
  const bool diag = bridge_switches().deadline_diag;
  uint64_t deadline = g_bridge.ctl.master_deadline;
  if (!state || deadline == 0 || state->master_clock < deadline) return false;
  if (g_bridge.ctl.sched_depth < 1 || g_bridge.ctl.bounce_owner_depth < 1) {
    if (diag && suppressed_prints < 8) {
      suppressed_prints++;
      std::fprintf(stderr,
                   "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                   "deadline=%llu\n",
                   g_bridge.ctl.sched_depth, g_bridge.ctl.bounce_owner_depth, (unsigned long long)state->master_clock,
                   (unsigned long long)deadline);
    }
    return false;
  }
  g_bridge.ctl.next_unwind_is_deadline = 1;
  if (diag && fired_prints < 4) {
    fired_prints++;
    std::fprintf(stderr,
                 "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                 "D=%04X PB=%02X m=%u x=%u\n",
                 (unsigned long long)state->master_clock, (unsigned long long)deadline, g_bridge.ctl.sched_depth,
                 g_bridge.ctl.bounce_owner_depth, state->S, state->X, state->Y, state->DB, state->D, state->PB, state->m,
                 state->x);
  }
  return true;
}

// Arms the unwind with the current bounce owner depth and whether a deadline fired, then returns
// kGuestCallUnwindToYield for the recompiled bodies to pass up. The trap-yield range is inclusive
// at both ends.
uint32_t interp_bridge_lle_yield_unwind(CpuState *state, uint32_t resume_pc24) {
  const BridgeSwitches &sw = bridge_switches();
  uint32_t resume = resume_pc24 & 0xFFFFFF;
  if (resume >= sw.trap_yield_lo && resume <= sw.trap_yield_hi) {
    std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
                 (int)snes_frame_counter, resume, state ? state->S : 0,
                 g_last_recomp_func ? g_last_recomp_func : "?", g_bridge.ctl.next_unwind_is_deadline,
                 g_bridge.ctl.bounce_owner_depth);
    std::fflush(stderr);
  }
  uint16_t tail_s;
  uint8_t tail_frame;
  cpu_take_tailcall_return_context(&tail_s, &tail_frame);
  interp_resume_note(g_bridge.ctl.unwind_active ? g_bridge.ctl.unwind_pc24 : 0, resume, state ? state->S : 0,
                     kResumeYieldPrimitive, kResumeKindUnwindArm);
  interp_arm_unwind(resume_pc24, g_bridge.ctl.bounce_owner_depth, g_bridge.ctl.next_unwind_is_deadline);
  // Cleared here so that the deadline mark belongs to this one unwind only.
  g_bridge.ctl.next_unwind_is_deadline = 0;
  return kGuestCallUnwindToYield;
}

// With no owner the answer is false. With no recorded base, a missing base frame, or at most one
// frame from the base to the top, it is true. Otherwise every frame from the base up must share
// the base frame's entry S.
bool interp_bridge_has_direct_paired_bounce(void) {
  if (g_bridge.ctl.bounce_owner_depth < 1) return false;
  int base = g_bridge.ctl.bounce_recomp_base;
  int top = recomp_stack_depth();
  if (base < 0 || top - base <= 1) return true;
  const RecompFrame *at_base = recomp_stack_frame(base);
  if (!at_base) return true;
  for (int i = base; i < top; i++) {
    const RecompFrame *f = recomp_stack_frame(i);
    if (!f || f->entry_s != at_base->entry_s) return false;
  }
  return true;
}

// S values are compared modulo 16 bits through int16_t differences. With entry_s $1FF0 and
// s_after_pop $1FF2, the difference is 2, so the pop has left the base frame. With owner_exit_s
// $1FE8 and s_now $1FE0, the difference is -8, which counts as at or below the exit.
bool interp_bridge_return_targets_owner(uint16_t s_after_pop, uint16_t s_now) {
  if (g_bridge.ctl.bounce_owner_depth < 1 || g_bridge.ctl.bounce_recomp_base < 0 || !g_bridge.ctl.owner_exit_valid) return false;
  const RecompFrame *at_base = recomp_stack_frame(g_bridge.ctl.bounce_recomp_base);
  if (!at_base) return false;  // the base is at or above the top
  if ((int16_t)(uint16_t)(s_after_pop - at_base->entry_s) <= 0) return false;
  if (g_bridge.ctl.owner_is_scheduler) return true;
  return (int16_t)(uint16_t)(s_now - g_bridge.ctl.owner_exit_s) <= 0;
}

bool interp_bridge_bounce_owner_active(void) { return g_bridge.ctl.bounce_owner_depth > 0; }

bool interp_bridge_run_yielded(void) { return g_bridge.ctl.unwind_active || g_bridge.ctl.wai_yield; }

// A negative base counts as a yield with no paired check. Base 0, no valid exit record or a
// scheduler owner also yield once the bounce is directly paired.
bool interp_bridge_rewritten_return_yields(uint16_t s) {
  if (g_bridge.ctl.bounce_owner_depth <= 0) return false;
  if (g_bridge.ctl.bounce_recomp_base < 0) return true;
  if (!interp_bridge_has_direct_paired_bounce()) return false;
  return g_bridge.ctl.bounce_recomp_base == 0 || !g_bridge.ctl.owner_exit_valid || g_bridge.ctl.owner_is_scheduler ||
         (int16_t)(uint16_t)(s - g_bridge.ctl.owner_exit_s) <= 0;
}

// ---------------------------------------------------------------------------
// Hooks, idle polls and bounce policy

bool interp_bridge_add_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook *hook) {
  if (!hook) return false;
  pc &= 0x7FFFFF;
  for (int k = 0; k < g_bridge.pre_opcode_hook_count; k++)
    if (g_bridge.pre_opcode_hooks[k].pc == pc && g_bridge.pre_opcode_hooks[k].hook == hook) return true;
  if (g_bridge.pre_opcode_hook_count >= kPreOpcodeHookCapacity) return false;
  g_bridge.pre_opcode_hooks[g_bridge.pre_opcode_hook_count++] = PreOpcodeHookEntry{pc, hook};
  return true;
}

// Unlike the add form, this replaces the hook of the first entry at that pc, and a null hook
// empties the whole table. When the table is full, the new pc is dropped with a single warning per
// process.
void interp_bridge_set_pre_opcode_hook(uint32_t pc, InterpPreOpcodeHook *hook) {
  static bool warned;
  if (!hook) {
    g_bridge.pre_opcode_hook_count = 0;
    return;
  }
  uint32_t key = pc & 0x7FFFFF;
  for (int k = 0; k < g_bridge.pre_opcode_hook_count; k++) {
    if (g_bridge.pre_opcode_hooks[k].pc == key) {
      g_bridge.pre_opcode_hooks[k].hook = hook;
      return;
    }
  }
  if (g_bridge.pre_opcode_hook_count >= kPreOpcodeHookCapacity) {
    if (!warned) {
      warned = true;
      std::fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
                   (int)kPreOpcodeHookCapacity, pc);
    }
    return;
  }
  g_bridge.pre_opcode_hooks[g_bridge.pre_opcode_hook_count++] = PreOpcodeHookEntry{key, hook};
}

// The target is masked to 24 bits, and redirect_valid marks it as set.
void interp_bridge_pre_opcode_redirect(uint32_t pc24) {
  g_bridge.redirect_pc24 = pc24 & 0xFFFFFF;
  g_bridge.redirect_valid = 1;
}

int interp816_opcode_hook(void) { return 0; }

// Uses the same 23-bit key as interp_is_idle_poll_pc; a pc already present returns true without a
// second entry.
bool interp_bridge_set_idle_poll(uint32_t pc) {
  pc &= 0x7FFFFF;
  for (int k = 0; k < g_bridge.idle_poll_count; k++)
    if (g_bridge.idle_poll_pcs[k] == pc) return true;
  if (g_bridge.idle_poll_count >= kIdlePollCapacity) return false;
  g_bridge.idle_poll_pcs[g_bridge.idle_poll_count++] = pc;
  return true;
}

// Also drops idle_poll_now, so routed reads resume counting the idle-live epoch.
void interp_bridge_clear_idle_polls(void) {
  g_bridge.idle_poll_count = 0;
  g_bridge.bus.idle_poll_now = 0;
}

bool interp_is_idle_poll_pc(uint32_t pc24) {
  uint32_t key = pc24 & 0x7FFFFF;
  for (int k = 0; k < g_bridge.idle_poll_count; k++)
    if (g_bridge.idle_poll_pcs[k] == key) return true;
  return false;
}

// A null list or negative n clears the list, and a longer list is cut to capacity without notice.
// Entries keep 24 bits here but are compared at 23 bits by interp_bounce_excluded.
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *list, int n) {
  if (!list || n < 0) n = 0;
  if (n > kBounceExclusionCapacity) n = kBounceExclusionCapacity;
  for (int k = 0; k < n; k++) g_bridge.bounce_exclusions[k] = list[k] & 0xFFFFFF;
  g_bridge.bounce_exclusion_count = n;
}

// Clamps to the sign: 5 gives 1, -7 gives -1, 0 stays 0.
int32_t interp_bridge_set_scheduler_aot_policy(int32_t value) {
  g_bridge.ctl.scheduler_aot_policy = value > 0 ? 1 : (value < 0 ? -1 : 0);
  return g_bridge.ctl.scheduler_aot_policy;
}

// Compares rather than subtracts, since a difference of two uint32_t values would wrap and give
// the wrong sign.
int interp_file_target_cmp(const void *a, const void *b) {
  uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Reads one hex value per line; unparsable lines are skipped. The buffer starts at 256 entries and
// doubles; a failed realloc ends reading and keeps what was parsed. The list is sorted so that
// rtl_aot_node_denied can bsearch it.
void ensure_interp_file_targets_loaded(void) {
  if (g_bounce_target_file_read) return;
  g_bounce_target_file_read = true;
  const char *path = env_switch_value("HALVEX_LLE_INTERP_TARGET_FILE");
  if (!path) return;
  FILE *f = platform_open_input(path, "r");
  if (!f) return;
  int capacity = 256, count = 0;
  uint32_t *list = (uint32_t *)std::malloc(sizeof(uint32_t) * (size_t)capacity);
  char line[64];
  while (list && std::fgets(line, sizeof line, f)) {
    // A line longer than the buffer continues in the next read; its tail is
    // parsed as a line of its own, as a fixed line buffer does.
    unsigned long v;
    if (std::sscanf(line, " %lx", &v) != 1) continue;
    if (count == capacity) {
      uint32_t *grown = (uint32_t *)std::realloc(list, sizeof(uint32_t) * (size_t)capacity * 2);
      if (!grown) break;
      list = grown;
      capacity *= 2;
    }
    // Keeps 24 bits: a line "1234567" stores $234567.
    list[count++] = (uint32_t)v & 0xFFFFFF;
  }
  std::fclose(f);
  if (!list || count == 0) {
    std::free(list);
    return;
  }
  std::qsort(list, (size_t)count, sizeof(uint32_t), interp_file_target_cmp);
  s_file_targets = list;
  s_file_target_count = count;
}

// Loads the file lazily on the first query; with no file, nothing is denied.
bool rtl_aot_node_denied(uint32_t pc) {
  ensure_interp_file_targets_loaded();
  if (!s_file_targets) return false;
  uint32_t key = pc & 0xFFFFFF;
  return std::bsearch(&key, s_file_targets, (size_t)s_file_target_count, sizeof(uint32_t),
                      interp_file_target_cmp) != nullptr;
}

// A negative interp_target means no single target. The switch and the exclusion list match at 23
// bits, but the file list matches at 24, so a file entry must carry the exact bank.
bool interp_bounce_excluded(uint32_t pc24) {
  const long target = bridge_switches().interp_target;
  uint32_t key = pc24 & 0x7FFFFF;
  if (target >= 0 && ((uint32_t)target & 0x7FFFFF) == key) return true;
  for (int k = 0; k < g_bridge.bounce_exclusion_count; k++)
    if ((g_bridge.bounce_exclusions[k] & 0x7FFFFF) == key) return true;
  return rtl_aot_node_denied(pc24 & 0xFFFFFF);
}

// ---------------------------------------------------------------------------
// Guest scope

bool interp_bridge_guest_scope_idle(void) {
  // Idle only with every depth at zero and no unwind armed.
  return g_bridge.ctl.depth == 0 && g_bridge.ctl.sched_depth == 0 && g_bridge.ctl.bounce_owner_depth == 0 && !g_bridge.ctl.unwind_active;
}

// Puts every control field back to its idle value; a bounce_recomp_base of -1 is what the return
// queries treat as no recorded base.
void interp_bridge_guest_scope_unwind(void) {
  g_bridge.ctl.depth = 0;
  g_bridge.ctl.sched_depth = 0;
  g_bridge.ctl.bounce_owner_depth = 0;
  g_bridge.ctl.bounce_recomp_base = -1;
  g_bridge.ctl.owner_exit_s = 0;
  g_bridge.ctl.owner_is_scheduler = 0;
  g_bridge.ctl.owner_exit_valid = 0;
  g_bridge.ctl.sched_yield_pc = 0;
  g_bridge.ctl.sched_yield_flag_addr = 0;
  g_bridge.ctl.sched_yield_flag_value = 0;
  g_bridge.ctl.unwind_active = 0;
  g_bridge.ctl.unwind_pc24 = 0;
  g_bridge.ctl.unwind_owner_depth = 0;
  g_bridge.ctl.unwind_is_deadline = 0;
  g_bridge.ctl.next_unwind_is_deadline = 0;
  g_bridge.wlog_pc24 = 0;
  // A run abandoned mid-bounce leaves the APU flag as the bounce set it; no
  // run is active any more, so nothing drives the APU.
  g_interp_apu_driving = 0;
  // Cleared so that time_access stops adding bus cycles once no run is active.
  g_bridge.bus.bus_timing_active = 0;
  g_bridge.bus.idle_poll_now = 0;
}

