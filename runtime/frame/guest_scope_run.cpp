// A budgeted guest-side probe whose effects on the machine are all undone:
// the console block, the machine, DMA, CPU and PPU records and the
// execution-state record are kept before the run and put back after it.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "base/state/saveload.h"
#include "console/snes.h"
#include "console/snes_saveload.h"
#include "base/apu_lock.h"
#include "runtime/audio/audio_output.h"
#include "runtime/frame/execution_state.h"
#include "runtime/frame/frame_core.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"

static_assert(std::is_trivially_copyable_v<Ppu> && std::is_trivially_copyable_v<Snes> &&
                  std::is_trivially_copyable_v<Dma> && std::is_trivially_copyable_v<Cpu>,
              "the scope keeps plain copies of these records");

namespace {

// What the run keeps, in one allocation: the console block, the record and
// copies of the records the block covers only in part.
struct ScopeKeep {
  Snes snes;
  Cpu cpu;
  Dma dma;
  Ppu ppu;
  JoypadState jp;
  TailcallContext tailcall;
  const char *last_recomp;
  uint8_t speculative;
  uint8_t record[kExecStateSize];
};

Dsp *live_dsp(void) { return g_snes && g_snes->apu ? apu_dsp(g_snes->apu) : nullptr; }

bool refused(RtlGuestScopeFn *function, uint32_t budget) {
  return !function || budget == 0 || !g_snes || !rtl_on_guest_main_thread() || RtlGuestScopeActive() ||
         recomp_stack_depth() != 0 || cpu_interrupt_context_active() || !interp_bridge_guest_scope_idle();
}

// Kept apart from the run so that nothing the jump could skip lives in the
// frame that calls setjmp.
bool run_probe(RtlGuestScopeFn *function, void *context, uint32_t budget, int lock_depth) {
  static std::jmp_buf jump;
  volatile bool result = false;
  rtl_guest_scope_enter(budget, &jump);
  ppu_setGuestScope(1);
  rtl_set_speculative_frame_dsp(live_dsp(), true);
  if (setjmp(jump) == 0) {
    result = function(context);
  } else {
    // An exhausted budget may leave the probe holding the lock deeper.
    while (RtlApuLockDepth() > lock_depth) RtlApuUnlock();
    result = false;
  }
  rtl_guest_scope_leave();
  return result;
}

}  // namespace

bool RtlGuestScopeRun(RtlGuestScopeFn *function, void *context, uint32_t budget) {
  if (refused(function, budget)) return false;
  RtlApuLock();
  const uint8_t emulation = g_snes->cpu->e;
  SaveLoadStream count = rtl_memory_save_stream(nullptr, 0);
  snes_saveload(g_snes, &count);
  g_snes->cpu->e = emulation;
  uint8_t *block = sl_failed(&count) ? nullptr : (uint8_t *)std::malloc(count.position ? count.position : 1);
  ScopeKeep *keep = block ? (ScopeKeep *)std::malloc(sizeof(ScopeKeep)) : nullptr;
  if (!keep) {
    std::free(block);
    RtlApuUnlock();
    return false;
  }

  // The records first: saving the block clears the CPU record's emulation byte.
  keep->snes = *g_snes;
  keep->cpu = *g_snes->cpu;
  keep->dma = *g_snes->dma;
  keep->ppu = *g_snes->ppu;
  keep->jp = g_jp;
  SaveLoadStream save = rtl_memory_save_stream(block, count.position);
  snes_saveload(g_snes, &save);
  *g_snes->cpu = keep->cpu;
  rtl_exec_record_build(keep->record);
  keep->speculative = g_rtl_speculative_frame;
  cpu_tailcall_context_save(&keep->tailcall);
  keep->last_recomp = g_last_recomp_func;

  bool result = false;
  if (!sl_failed(&save)) {
    result = run_probe(function, context, budget, RtlApuLockDepth());

    ppu_setGuestScope(0);
    interp_bridge_guest_scope_unwind();
    cpu_guest_scope_unwind();
    g_last_recomp_func = keep->last_recomp;
    cpu_tailcall_context_restore(&keep->tailcall);
    rtl_set_speculative_frame_dsp(live_dsp(), keep->speculative != 0);
    SaveLoadStream load = rtl_memory_load_stream(block, count.position);
    snes_saveload(g_snes, &load);
    if (sl_failed(&load)) result = false;
    *g_snes = keep->snes;
    *g_snes->cpu = keep->cpu;
    *g_snes->dma = keep->dma;
    *g_snes->ppu = keep->ppu;
    g_jp = keep->jp;
    rtl_exec_record_apply(keep->record, false);
  }

  std::free(keep);
  std::free(block);
  RtlApuUnlock();
  return result;
}
