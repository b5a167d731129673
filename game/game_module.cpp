/*
 * Plugs one game into the runtime through kGameInfo, whose hooks run and draw frames, save and
 * load state through the beam frame driver, and reset a per-session frame counter. GameRunOneFrame
 * counts frames in diagnostic_frame and, when the diagnostics switch is on, prints a snapshot of
 * the CPU, IRQ, SPC and DSP state to stderr every 300th frame. GameSessionReset serves as both
 * activation and reset, so that cadence restarts with each session.
 */
#include "game/game_module.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/frame/beam_frame_driver.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/recomp/tier_dispatch.h"

uint32_t diagnostic_frame;

void GameDrawPpuFrame(void) { snes_beam_frame_driver_draw_ppu_frame(); }

void GameSessionReset(void) {
  snes_beam_frame_driver_reset();
  diagnostic_frame = 0;
}

// Prints nothing without a console or its APU. A missing SPC or DSP prints zeros for its fields
// instead, so the lines keep their shape.
void game_write_diagnostics(void) {
  Snes *snes = g_snes;
  Apu *apu = snes ? snes->apu : nullptr;
  if (!snes || !apu) return;
  uint32_t pc;
  uint8_t wai;
  // pc and wai come from the frame driver's position, while the registers below come from g_cpu.
  snes_beam_frame_driver_get_position(&pc, &wai);
  InterpExecutionShare share;
  InterpExecutionShareGet(&share);
  std::fprintf(stderr,
               "[brinmoor] f=%u pc=%06X A=%04X X=%04X Y=%04X S=%04X nmi=%u irq=%u wai=%u aot=%.3f%% "
               "apu-in=%02X,%02X,%02X,%02X apu-out=%02X,%02X,%02X,%02X\n",
               snes_frame_counter, pc, g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, snes->nmi_enabled, snes->irq_flag, wai,
               share.aot_cycle_pct, apu->in_ports[0], apu->in_ports[1], apu->in_ports[2], apu->in_ports[3],
               apu->out_ports[0], apu->out_ports[1], apu->out_ports[2], apu->out_ports[3]);
  std::fprintf(stderr,
               "[brinmoor] IRQ maskI=%u H=%u/%u V=%u/%u latch=%u missed=%u overshot=%u pending-wram=%02X\n", g_cpu.i,
               snes->h_irq_enabled, snes->htime, snes->v_irq_enabled, snes->vtime, snes->irq_flag,
               snes->irq_diag.irqless_frames, snes->irq_diag.late_checks, g_cpu.ram ? g_cpu.ram[0x1EC7] : 0);
  const Spc *spc = apu->spc;
  std::fprintf(stderr, "[brinmoor] SPC pc=%04X A=%02X X=%02X Y=%02X clock=%llu q=%u timer=%u,%u,%u\n",
               spc ? spc->pc : 0, spc ? spc->a : 0, spc ? spc->x : 0, spc ? spc->y : 0,
               (unsigned long long)apu->apu_cycles, apu_portQueueDepth(apu), apu->timer[0].counter,
               apu->timer[1].counter, apu->timer[2].counter);
  const Dsp *dsp = apu_dsp(apu);
  std::fprintf(stderr, "[brinmoor] DSP endx=%02X flg=%02X voices=%02X gains=", dsp ? dsp->st.regs[0x7C] : 0,
               dsp ? dsp->st.regs[0x6C] : 0, dsp ? dsp->st.regs[0x4C] : 0);
  // The dsp test in the loop condition skips all eight voices when there is no DSP, leaving
  // "gains=" followed directly by the newline.
  for (int v = 0; v < 8 && dsp; v++) {
    const DspVoice &voice = dsp->st.voice[v];
    std::fprintf(stderr, "%04X/%04X/%u ", voice.envelope, (uint16_t)voice.output, voice.env_mode);
  }
  std::fprintf(stderr, "\n");
  // With BRINMOOR_APU_DUMP set, each diagnostic write also copies the whole APU RAM to that path,
  // replacing the previous dump. A file that cannot be opened is passed over silently.
  if (const char *dump = env_switch_value("BRINMOOR_APU_DUMP")) {
    if (FILE *f = std::fopen(dump, "wb")) {
      std::fwrite(apu->ram, 1, sizeof apu->ram, f);
      std::fclose(f);
    }
  }
}

void GameRunOneFrame(void) {
  snes_beam_frame_driver_set_live_hdma(1);
  snes_beam_frame_driver_run_frame();
  diagnostic_frame++;
  // -1 means not yet read: the switch is read on the first frame only, so changing it later in the
  // run has no effect.
  static int diagnostics = -1;
  if (diagnostics < 0) diagnostics = env_switch_on("BRINMOOR_DIAGNOSTICS");
  // diagnostic_frame is raised before the test, so after a reset the first snapshot comes at frame
  // 300, then at 600, 900 and so on.
  if (diagnostics && diagnostic_frame % 300 == 0) game_write_diagnostics();
}

// activate and reset both point at GameSessionReset, so either one restarts the driver and the
// diagnostic count.
const RtlGameInfo kGameInfo = {
    "brinmoor",                               // title
    nullptr,                                  // init
    GameRunOneFrame,                          // run_frame
    GameDrawPpuFrame,                         // draw_ppu_frame
    "save",                                   // save_prefix
    snes_beam_frame_driver_state_save,        // state_save
    snes_beam_frame_driver_state_load,        // state_load
    snes_beam_frame_driver_state_loaded,      // state_loaded
    GameSessionReset,                         // activate
    GameSessionReset,                         // reset
    0,                                        // coverage_default
    0,                                        // min_snapshot_version
    nullptr,                                  // rollback_extra_bound
    nullptr,                                  // rollback_extra_save
    nullptr,                                  // rollback_extra_load
    snes_beam_frame_driver_state_identity,    // state_identity
    snes_beam_frame_driver_state_preflight,   // state_preflight
    nullptr,                                  // state_gate
    nullptr,                                  // pre_frame
    nullptr,                                  // post_frame
};
