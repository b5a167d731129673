// The steps every recompiled body takes around its guest code: naming and
// nesting on entry, the deadline and watchdog at each block with the block's
// cycle charge, and the choice of where an RTL really goes when the guest
// stack no longer matches the call that entered the body.
#include <cstdio>

#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/recomp/recomp_support.h"
#include "runtime/recomp/tier_dispatch.h"
#include "runtime/bridge/watchdog.h"

// Pops this body's recomp stack entry before the bridge unwinds to the interpreter at the 24-bit
// pc; the bridge's result becomes the body's status.
static uint32_t yield_at(CpuState *cpu, uint32_t pc24) {
  RecompStackPopYield();
  return interp_bridge_lle_yield_unwind(cpu, pc24 & 0xFFFFFF);
}

bool recomp_body_enter(CpuState *cpu, const char *name, uint16_t entry_pc, RecompBodyFrame *frame,
                       uint32_t *status) {
  g_last_recomp_func = name;
  RecompStackPush(name);
  cpu_dbg_funcname(name);
  // Checked after the push so the pop in yield_at is balanced.
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    *status = yield_at(cpu, (uint32_t)cpu->PB << 16 | entry_pc);
    return true;
  }
  uint16_t s = cpu->S;
  uint8_t kind = cpu->entry_kind;
  // A pending tail-call return context overrides the stack pointer and kind, and the kind is
  // written back to the CPU state.
  if (cpu_take_tailcall_return_context(&s, &kind)) cpu->entry_kind = kind;
  frame->entry_s = s;
  frame->kind = kind;
  frame->expected = -1;
  // Kinds 2 and 3 read the return address on the stack at entry: two bytes with the bank from PB,
  // or three with the stacked bank, plus one. Example: bytes 0x34, 0x12, 0x80 give expected
  // 0x801235.
  if (kind == 2 || kind == 3) {
    uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(s + 1));
    uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(s + 2));
    uint8_t bank = kind == 3 ? cpu_read8(cpu, 0, (uint16_t)(s + 3)) : cpu->PB;
    frame->expected = (int32_t)((uint32_t)bank << 16 | (uint16_t)((hi << 8 | lo) + 1));
  }
  if (RecompFrame *top = recomp_stack_top()) {
    top->entry_s = s;
    top->entry_s_valid = 1;
  }
  return false;
}

// Master clocks per CPU cycle: 6 when g_memsel is set and PB is at least 0x80, else 8.
static inline uint32_t master_per_cycle(const CpuState *cpu) { return g_memsel && cpu->PB >= 0x80 ? 6 : 8; }

bool recomp_body_block(CpuState *cpu, uint16_t block_pc, uint32_t cycles, uint32_t *status) {
  WatchdogCheck();
  // The deadline is tested before the charge, so a yielded block charges nothing; 10 cycles at
  // rate 6 grow master_clock by 60.
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    *status = yield_at(cpu, (uint32_t)cpu->PB << 16 | block_pc);
    return true;
  }
  cpu->last_sync_master_clock = cpu->master_clock;
  cpu->cycles += cycles;
  cpu->master_clock += (uint64_t)cycles * master_per_cycle(cpu);
  return false;
}

void recomp_body_extra_cycle(CpuState *cpu) {
  cpu->cycles += 1;
  cpu->master_clock += master_per_cycle(cpu);
}

static uint32_t return_through_dispatch(CpuState *cpu, uint32_t target, uint16_t entry_s, uint32_t site) {
  RecompStackPop();
  return cpu_dispatch_pc_from(cpu, target, (uint16_t)(entry_s + 3), site);
}

static uint32_t return_rewritten(CpuState *cpu, uint32_t target, uint32_t site) {
  RecompStackPop();
  return (uint32_t)interp_tier_dispatch_rewritten_return(cpu, target, site);
}

// Pulls a three-byte return, targets that address plus one, and leaves S past it. A kind-3 body
// back at its entry S whose target is the expected one returns 0; otherwise the cases below route
// through the dispatch table, an ancestor frame, the bridge or the tier dispatcher, in the order
// written.
uint32_t recomp_body_rtl(CpuState *cpu, const RecompBodyFrame *frame, uint16_t rtl_pc) {
  const uint16_t s0 = cpu->S;
  uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(s0 + 1));
  uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(s0 + 2));
  uint8_t bank = cpu_read8(cpu, 0, (uint16_t)(s0 + 3));
  cpu->S = (uint16_t)(s0 + 3);
  const uint32_t target = (uint32_t)bank << 16 | (uint16_t)((hi << 8 | lo) + 1);
  const uint32_t site = (uint32_t)cpu->PB << 16 | rtl_pc;
  const uint16_t e = frame->entry_s;
  // Signed so a stack below the entry S reads negative: s0 0x01F0 with entry 0x01F3 gives -3.
  const int16_t above = (int16_t)(s0 - e);

  if (frame->kind == 3 && s0 == e) {
    if ((int32_t)target == frame->expected) {
      RecompStackPop();
      return 0;
    }
    if (!cpu_dispatch_has_entry(cpu, target)) return return_rewritten(cpu, target, site);
  }
  if (s0 == e) return return_through_dispatch(cpu, target, e, site);
  // A non-negative skip count is returned as the status after popping this frame.
  int k = cpu_resolve_ancestor_skip(s0);
  if (k >= 0) {
    RecompStackPop();
    return (uint32_t)k;
  }
  if (interp_bridge_return_targets_owner(s0, cpu->S)) return yield_at(cpu, target);
  if (above > 0 && interp_bridge_has_direct_paired_bounce()) return return_rewritten(cpu, target, site);
  if (cpu->S == e && interp_bridge_has_direct_paired_bounce()) return return_rewritten(cpu, target, site);
  if (above > 0) return return_through_dispatch(cpu, target, e, site);
  if ((int16_t)(cpu->S - e) > 0) return return_rewritten(cpu, target, site);
  if (cpu_dispatch_has_entry(cpu, target)) return return_through_dispatch(cpu, target, e, site);
  RecompStackPop();
  return (uint32_t)interp_tier_dispatch_popped_return(cpu, target, site, (uint16_t)(e + 3));
}
