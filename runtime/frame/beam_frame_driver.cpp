// A frame of guest code from the start of line 225 to the next, in bridge
// runs that stop when the guest goes idle, waits, or needs an interrupt; the
// beam and the coprocessors follow the CPU's clock between runs.
#include "runtime/frame/beam_frame_driver.h"

#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_raster.h"
#include "base/state/saveload.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/execution_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/guest/interrupt_entry.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/frame/snapshot_layout.h"
#include "base/le_bytes.h"

// The guest address, bank in bits 16 to 23, where the next bridge run or interrupt return picks
// up. Zero means the guest has not booted yet, so run_frame reads the reset vector instead.
static uint32_t s_resume_pc;
// Set when a bridge run ended on WAI. While set, passes run no guest code until an IRQ is pending,
// and an NMI or IRQ delivery clears it.
static uint8_t s_wai_halted;
// When set, HDMA runs against the beam inside run_frame, and drawing does not replay it.
static uint8_t s_live_hdma;

void snes_beam_frame_driver_set_live_hdma(int on) { s_live_hdma = on ? 1 : 0; }
// Live HDMA is kept as it is; only the guest position is forgotten.
void snes_beam_frame_driver_reset(void) {
  s_resume_pc = 0;
  s_wai_halted = 0;
}
void snes_beam_frame_driver_get_position(uint32_t *pc, uint8_t *wai) {
  if (pc) *pc = s_resume_pc;
  if (wai) *wai = s_wai_halted;
}
void snes_beam_frame_driver_set_position(uint32_t pc, uint8_t wai) {
  s_resume_pc = pc;
  s_wai_halted = wai ? 1 : 0;
}

static bool irq_pending(const Snes *snes) { return snes->irq_flag || cart_coprocessor_irq_pending(snes->cart); }

// A zero from the bridge means it reported no new position, so the previous resume PC stays.
static void take_resume_pc(void) {
  uint32_t pc = interp_bridge_lle_resume_pc();
  if (pc) s_resume_pc = pc;
}

// The interrupt frame returns to s_resume_pc, and the handler runs under the frame's deadline. The
// deadline is set back to 0 afterwards, and the handler's return point becomes the new resume PC.
void run_interrupt(uint16_t vector_address, uint64_t deadline) {
  cpu_push_interrupt_frame_at(s_resume_pc);
  uint32_t handler = interrupt_handler_for_mode(vector_address);
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_run_interrupt(&g_cpu, handler);
  interp_bridge_set_master_deadline(0);
  take_resume_pc();
}

// The beam and the coprocessors are both brought up to the CPU's master clock, which leads them.
static void sync_beam(Snes *snes) {
  snes_sync_master_clock(snes, g_cpu.master_clock);
  cart_sync_coprocessors(snes->cart, g_cpu.master_clock);
}

void snes_beam_frame_driver_run_frame(void) {
  Snes *snes = g_snes;
  if (!snes) return;
  uint32_t d = snes_master_clocks_until_line(snes, 225);
  const uint64_t deadline = snes->master_clock + (d ? d : (uint64_t)kMasterClocksPerFrame);
  // Before the first frame there is no vblank to finish. The PC comes from the reset vector at
  // 0xFFFC/0xFFFD, low byte first.
  const bool booted = s_resume_pc != 0;
  if (booted) {
    ppu_checkOverscan(snes->ppu);
    ppu_handleVblank(snes->ppu);
  } else {
    s_resume_pc = (uint32_t)snes_read(snes, 0xFFFC) | (uint32_t)snes_read(snes, 0xFFFD) << 8;
  }
  snes_set_hdma_beam_enabled(snes, s_live_hdma);
  snes_set_raster_irq_beam_enabled(1);
  // Drawing starts at line 1, so the frame's start that the guest sees comes
  // from the beam.
  snes_set_field_beam_enabled(1);
  ppu_rasterBegin(snes->ppu);
  // The NMI flag stays raised only while its handler runs. It also ends a WAI halt.
  if (booted && snes->nmi_enabled) {
    snes->nmi_flag = 1;
    s_wai_halted = 0;
    run_interrupt(kVectorNmi, deadline);
    snes->nmi_flag = 0;
  }
  int pass = 0;
  // Each pass runs guest code, delivers an IRQ, or moves idle time forward, then syncs the beam.
  // There are at most kBeamFramePasses passes.
  for (; pass < kBeamFramePasses && g_cpu.master_clock < deadline; pass++) {
    if (s_wai_halted && irq_pending(snes)) s_wai_halted = 0;
    if (!s_wai_halted && (g_cpu.i || !irq_pending(snes))) {
      interp_bridge_set_master_deadline(deadline);
      interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
      interp_bridge_set_master_deadline(0);
      take_resume_pc();
      if (interp_bridge_lle_took_wai()) s_wai_halted = 1;
    }
    if (g_cpu.master_clock >= deadline) break;
    // After an IRQ the idle advance and the sync are skipped. The next pass runs at the handler's
    // new clock.
    if (!g_cpu.i && irq_pending(snes)) {
      s_wai_halted = 0;
      run_interrupt(kVectorIrq, deadline);
      if (g_cpu.master_clock >= deadline) break;
      continue;
    }
    // If the CPU has not moved past the beam, the CPU is stepped forward. With an IRQ due within a
    // line it steps just past that point (m = 100 gives 101); otherwise it steps one line. Either
    // way it never passes the deadline.
    if (g_cpu.master_clock <= snes->master_clock) {
      uint32_t m = snes_master_clocks_until_irq(snes);
      uint64_t advance = (m >= 1 && m <= kMasterClocksPerLine - 1) ? m + 1 : (uint64_t)kMasterClocksPerLine;
      g_cpu.master_clock = g_cpu.master_clock + advance < deadline ? g_cpu.master_clock + advance : deadline;
      snes_refresh_exempt();
    }
    sync_beam(snes);
  }
  if (pass >= kBeamFramePasses && g_cpu.master_clock < deadline) {
    g_cpu.master_clock = deadline;
    snes_refresh_exempt();
    sync_beam(snes);
  }
  // The beam finishes the frame in steps of at most 0xFFFFFFFF clocks, the most one 32-bit advance
  // takes. It stops early if an advance reports no progress.
  for (int step = 0; step < kBeamFrameTailSteps && snes->master_clock < deadline; step++) {
    uint64_t left = deadline - snes->master_clock;
    if (snes_advance_master_cycles(snes, left > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)left) == 0) break;
  }
  cart_sync_coprocessors(snes->cart, g_cpu.master_clock);
}

void snes_beam_frame_driver_draw_ppu_frame(void) { snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr); }

// Replays the frame from the raster record over the 224 visible lines. The observer sees each
// line, numbered 1 to 224, after it is drawn.
void snes_beam_frame_driver_draw_ppu_frame_observed(BeamLineObserver *observer, void *user) {
  Snes *snes = g_snes;
  if (!snes) return;
  Ppu *ppu = snes->ppu;
  snes_set_hdma_beam_enabled(snes, s_live_hdma);
  ppu_rasterRenderBegin(ppu);
  if (!s_live_hdma) {
    dma_initHdma(snes->dma);
    dma_doHdma(snes->dma);
  }
  for (int j = 0; j < 224; j++) {
    ppu_rasterApplyLine(ppu, j);
    uint8_t mask;
    // HDMAEN writes recorded for this line restart the channels named in mask.
    if (ppu_rasterTakeHdmaen(&mask) && !s_live_hdma) dma_startDma(snes->dma, mask, true);
    // The mosaic's vertical blocks start on line 1, after line 0's writes.
    if (j == 0) ppu_restartMosaic(ppu);
    ppu_runLine(ppu, j + 1);
    if (observer) observer(ppu, j + 1, user);
    if (!s_live_hdma) dma_doHdma(snes->dma);
  }
  ppu_rasterRenderEnd(ppu);
}

// ---- The "BFS1" snapshot block.

const char *snes_beam_frame_driver_state_identity(void) { return "beam-frame-state-v1"; }

// Zero is accepted as the not-booted mark, and work RAM banks 7E/7F are accepted. So is the low 8
// KiB of any bank without bit 6 set. The I/O range 2000-5FFF of system banks and the vector area
// of banks 00/80 are refused: 0x002100 and 0x00FFE4 are refused, 0x7E1234 is accepted.
bool snes_beam_frame_driver_pc_plausible(uint32_t pc) {
  if (pc == 0) return true;
  uint8_t bank = (uint8_t)(pc >> 16);
  uint16_t offset = (uint16_t)pc;
  if (bank == 0x7E || bank == 0x7F) return true;
  if (!(bank & 0x40) && offset < 0x2000) return true;
  const bool system_bank = bank < 0x40 || (bank >= 0x80 && bank <= 0xBF);
  if (system_bank && offset >= 0x2000 && offset <= 0x5FFF) return false;
  if ((bank == 0x00 || bank == 0x80) && offset >= 0xFFE0) return false;
  return true;
}

// The header is magic, its own size of 16, resume PC and WAI flag, all little-endian 32-bit.
static bool header_valid(const uint8_t *h) {
  uint32_t pc = le_get32(h + 8), wai = le_get32(h + 12);
  return le_get32(h) == kBeamFrameStateMagic && le_get32(h + 4) == kBeamFrameStateHeader && wai <= 1 &&
         pc <= 0xFFFFFF && snes_beam_frame_driver_pc_plausible(pc);
}

// The block order is header, execution state, raster recorder. Load and preflight read them in
// that same order.
void snes_beam_frame_driver_state_save(SaveLoadStream *stream) {
  uint8_t h[kBeamFrameStateHeader];
  le_put32(h, kBeamFrameStateMagic);
  le_put32(h + 4, kBeamFrameStateHeader);
  le_put32(h + 8, s_resume_pc);
  le_put32(h + 12, s_wai_halted);
  sl_transfer(stream, h, sizeof h);
  RtlSaveExecutionState(stream);
  if (!ppu_rasterStateSave(stream)) sl_fail(stream, "the raster recorder cannot be saved while it draws a field");
}

// The execution state is only staged here; state_loaded applies it. The position is set only once
// all three parts have been accepted.
void snes_beam_frame_driver_state_load(SaveLoadStream *stream, int) {
  uint8_t h[kBeamFrameStateHeader];
  sl_transfer(stream, h, sizeof h);
  if (sl_failed(stream)) return;
  if (!header_valid(h)) return sl_fail(stream, "the frame driver's header is damaged");
  if (!RtlLoadExecutionState(stream)) return sl_fail(stream, "the execution state record is refused");
  if (!ppu_rasterStateLoad(stream)) return sl_fail(stream, "the raster recorder's block is refused");
  snes_beam_frame_driver_set_position(le_get32(h + 8), le_get32(h + 12) != 0);
}

void snes_beam_frame_driver_state_loaded(int) { RtlApplyExecutionState(); }

// The payload is the guest snapshot (g bytes) followed by this block: header, execution state (e)
// and raster (r). With g = 100, e = 200 and r = 50, only a length of 366 passes. The sums are
// checked for overflow before being added.
bool snes_beam_frame_driver_state_preflight(const uint8_t *payload, size_t length) {
  if (!payload || length < 8) return false;
  int version = 0;
  const size_t g = RtlSnapshotGuestSize(&version);
  const size_t e = RtlExecutionStateSize();
  const size_t r = ppu_rasterStateSize();
  if (g > SIZE_MAX - e || g + e > SIZE_MAX - r || g + e + r > SIZE_MAX - kBeamFrameStateHeader) return false;
  if (length != g + e + r + kBeamFrameStateHeader) return false;
  // The guest snapshot's own version word must match the version RtlSnapshotGuestSize reports.
  if (le_get32(payload + 4) != (uint32_t)version) return false;
  if (!header_valid(payload + g)) return false;
  return RtlExecutionStateValid(payload + g + kBeamFrameStateHeader, e) &&
         ppu_rasterStateValid(payload + g + kBeamFrameStateHeader + e, r);
}
