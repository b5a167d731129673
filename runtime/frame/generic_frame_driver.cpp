/*
 * Runs one frame of a game variant through the interpreter bridge, then draws it. The first frame
 * boots from the reset vector or the boot policy. Later frames enter through the NMI handler when
 * NMI is enabled. Each frame then resumes the guest in passes until the frame's master-clock
 * deadline, a WAI with no IRQ to take, or the pass limit. s_resume_pc carries the resume point
 * between calls; 0 means not yet booted, and reset puts it back to 0. Drawing steps eight simple
 * HDMA channels per line and takes the V-IRQ at its line.
 */
#include "runtime/frame/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/game_info.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/guest/interrupt_entry.h"
#include "runtime/frame/simple_hdma.h"

// Set only through the setter, which clamps count, so the boot loop never reads past writes.
static BootPolicy s_policy;
// Guest address the next run resumes at; 0 makes the next frame boot.
static uint32_t s_resume_pc;
static RtlGameInfo s_info;
// Keeps its last title when a later call passes null or an empty string.
static char s_title[64] = "variant";

void snes_generic_frame_driver_set_boot_policy(const BootPolicy *policy) {
  if (!policy) {
    s_policy = BootPolicy{};
    return;
  }
  s_policy = *policy;
  if (s_policy.count > kBootPolicyWrites) s_policy.count = kBootPolicyWrites;
}

const BootPolicy *snes_generic_frame_driver_boot_policy(void) { return &s_policy; }
void snes_generic_frame_driver_reset(void) { s_resume_pc = 0; }

// Rebuilds and returns the same static record on every call, so pointers from earlier calls see
// the new contents.
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *title) {
  s_info = RtlGameInfo{};
  if (title && *title) {
    // At most 63 bytes are copied, plus a forced terminator, so a 100-character title is cut to
    // 63.
    std::strncpy(s_title, title, sizeof s_title - 1);
    s_title[sizeof s_title - 1] = '\0';
  }
  s_info.title = s_title;
  s_info.run_frame = snes_generic_frame_driver_run_frame;
  s_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_info.save_prefix = "save";
  s_info.activate = snes_generic_frame_driver_reset;
  return &s_info;
}

static void take_resume_pc(void) {
  // A zero from the bridge leaves the old resume point in place.
  uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) s_resume_pc = pc;
}

static void run_handler(uint16_t vector, uint64_t deadline) {
  // The interrupt frame returns to s_resume_pc, so the handler's return lands where the
  // interrupted code stopped.
  cpu_push_interrupt_frame_at(s_resume_pc);
  uint32_t handler = interrupt_handler_for_mode(vector);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, handler);
  // The deadline is put back to 0 straight after the run, so it never bounds a later bridge call.
  interp_bridge_set_master_deadline(0);
  take_resume_pc();
}

void snes_generic_frame_driver_run_frame(void) {
  Snes *snes = g_snes;
  if (!snes) return;
  const uint64_t deadline = g_cpu.master_clock + kMasterClocksPerFrame;
  // This driver draws line 0, which starts the PPU's frame.
  snes_set_field_beam_enabled(0);
  if (s_resume_pc == 0) {
    // Little-endian reset vector in bank 0: $FFFC=$00 and $FFFD=$80 give $008000.
    s_resume_pc = (uint32_t)snes_read(snes, 0xFFFC) | (uint32_t)snes_read(snes, 0xFFFD) << 8;
    for (uint32_t i = 0; i < s_policy.count; i++)
      snes_write(snes, s_policy.writes[i].address & 0xFFFFFF, s_policy.writes[i].value);
    // The pokes are made before this override; start_pc is masked to 24 bits.
    if (s_policy.start_pc) s_resume_pc = s_policy.start_pc & 0xFFFFFF;
    if (s_policy.count || s_policy.start_pc)
      std::fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_policy.count, s_resume_pc);
  } else if (snes->nmi_enabled) {
    snes->nmi_flag = 1;
    run_handler(kVectorNmi, deadline);
    snes->nmi_flag = 0;
  }
  // Stops at the deadline or after 64 passes, whichever comes first.
  for (int pass = 0; pass < kGenericFramePasses && g_cpu.master_clock < deadline; pass++) {
    interp_bridge_set_master_deadline(deadline);
    interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
    interp_bridge_set_master_deadline(0);
    take_resume_pc();
    if (snes->irq_flag && !g_cpu.i) {
      run_handler(kVectorIrq, deadline);
    } else if (interp_bridge_lle_took_wai()) {
      break;
    }
  }
}

void snes_generic_frame_driver_draw_ppu_frame(void) {
  Snes *snes = g_snes;
  if (!snes) return;
  dma_startDma(snes->dma, g_halvex_last_hdmaen, true);
  SimpleHdma hdma[8];
  for (int c = 0; c < 8; c++) SimpleHdma_Init(&hdma[c], c);
  // -1 never equals a line number, so no IRQ is taken on this frame.
  int v = snes->v_irq_enabled ? snes->vtime : -1;
  for (int i = 0; i <= 224; i++) {
    // HDMA is applied before the IRQ handler and the line, so both see this line's HDMA writes.
    for (int c = 0; c < 8; c++) SimpleHdma_DoLine(&hdma[c]);
    if (i == v) {
      snes->irq_flag = 1;
      run_handler(kVectorIrq, 0);
      snes->irq_flag = 0;
      // Reread because the handler may change vtime; a line already passed is not met again this
      // frame.
      v = snes->v_irq_enabled ? snes->vtime : -1;
    }
    ppu_runLine(snes->ppu, i);
  }
}
