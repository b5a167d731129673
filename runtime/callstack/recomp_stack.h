// The host-side record of native nesting: which recompiled bodies and bridge
// runs are active, the guest stack pointer each was entered with, and the
// rules that turn a return past the expected frame into frames to unwind.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

// Guest-call status: 0 returned normally, 1..0x3FFFFFFF native frames to skip,
// kGuestCallUnwindToYield unwinds to the interpreter frame owning the yield.
enum : uint32_t { kGuestCallUnwindToYield = 0x40000000u };
enum { kRecompStackCapacity = 64, kAbandonSiteCapacity = 256 };

struct RecompFrame {
  const char *name;
  uint16_t entry_s;
  uint8_t entry_s_valid;
  uint8_t return_frame;  // 2 (JSR), 3 (JSL) or 0
  uint8_t tail;
};

struct TailcallContext {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t return_frame;
};

extern const char *g_last_recomp_func;

void RecompStackPush(const char *name);
void RecompStackPushInterpreter(const char *name);
void RecompStackPop(void);
void RecompStackPopYield(void);
void RecompStackDump(void);
void recomp_dump_frame_array(FILE *f, uint16_t return_s);
int recomp_stack_depth(void);
// Pushes that found the stack full; their pops remove nothing.
uint32_t recomp_stack_overflow_count(void);
const RecompFrame *recomp_stack_frame(int index);
RecompFrame *recomp_stack_top(void);

int cpu_resolve_ancestor_skip(uint16_t return_s);
int cpu_resolve_post_return_skip(uint16_t s_after_return);

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t return_frame);
int cpu_take_tailcall_return_context(uint16_t *entry_s, uint8_t *return_frame);
void cpu_tailcall_context_save(TailcallContext *record);
void cpu_tailcall_context_restore(const TailcallContext *record);

void cpu_interrupt_context_enter(void);
uint32_t cpu_interrupt_context_leave(void);
bool cpu_interrupt_context_active(void);

// Clears the stack, the interrupt depth and the tail-call context: every
// frame starts clean, and a scope left by a non-local jump leaves nothing.
void cpu_guest_scope_unwind(void);

int cpu_unresolved_abandon_balanced(CpuState *state, uint32_t site, uint16_t entry_s, uint8_t frame);
void CpuUnresolvedAbandonDumpJson(FILE *f);
void RecompStackBalDumpStderr(void);
void RecompStackBalDumpJson(FILE *f);
const void *recomp_snap_lookup(void);
