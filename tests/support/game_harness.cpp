/*
 * Drives the whole console without a window through process globals. The constructor swaps in the
 * APU port hooks and the destructor restores the saved record. boot registers a game record and
 * builds the console. Each frame runs the frame core, then has the record's draw hook draw into
 * picture. The readers go straight to global work RAM, guest registers and the S-DSP output ring,
 * so every harness alive at once sees the same console.
 */
#include "support/game_harness.h"

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "base/apu_lock.h"
#include "runtime/guest/cpu_state.h"
#include "base/digest/digest.h"
#include "runtime/frame/beam_frame_driver.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/init/game_registration.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "runtime/init/snes_init.h"

// The whole hook record is copied before two of its members are overwritten, so the destructor can
// put back every member.
GameHarness::GameHarness() : hooks_before_(g_console_hooks) {
  g_console_hooks.apu_port_read = rtl_apu_port_read;
  g_console_hooks.apu_port_write = RtlApuWrite;
}

GameHarness::~GameHarness() { g_console_hooks = hooks_before_; }

namespace {
void beam_game_run_frame(void) {
  // Live HDMA is switched on before every frame that runs.
  snes_beam_frame_driver_set_live_hdma(1);
  snes_beam_frame_driver_run_frame();
}
}  // namespace

const RtlGameInfo *game_harness_beam_game(void) {
  // Built once on the first call; every call returns the same record.
  static RtlGameInfo info = [] {
    RtlGameInfo i = {};
    i.title = "beam";
    i.run_frame = beam_game_run_frame;
    i.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
    i.activate = snes_beam_frame_driver_reset;
    i.reset = snes_beam_frame_driver_reset;
    return i;
  }();
  return &info;
}

bool GameHarness::boot(const std::vector<uint8_t> &rom, const RtlGameInfo *info) {
  RtlRegisterGame(info);
  if (!SnesInit(rom.data(), rom.size())) return false;
  // A fresh console starts a fresh session, as after a reset.
  interp_bridge_guest_scope_unwind();
  if (info && info->reset) info->reset();
  return true;
}

void GameHarness::frame(uint32_t input) {
  RtlRunFrame(input);
  // The pitch is 256 pixels of 4 bytes each.
  PpuBeginDrawing(g_ppu, picture.data(), 256 * 4, 0);
  const RtlGameInfo *info = g_rtl_game_info;
  if (info && info->draw_ppu_frame) info->draw_ppu_frame();
}

void GameHarness::frames(int n, uint32_t input) {
  for (int i = 0; i < n; i++) frame(input);
}

// The offset wraps into 128 KiB; in ram16 the high byte at 0x1FFFF comes from offset 0.
uint8_t GameHarness::ram8(uint32_t offset) const { return g_ram[offset & 0x1FFFF]; }
uint16_t GameHarness::ram16(uint32_t offset) const {
  return (uint16_t)(ram8(offset) | ram8(offset + 1) << 8);
}
const CpuState &GameHarness::regs() const { return g_cpu; }
uint32_t GameHarness::ram_crc() const { return crc32_compute(g_ram, sizeof g_ram); }
// Size counts pixels, so it is multiplied by 4 to get bytes.
uint32_t GameHarness::picture_crc() const { return crc32_compute(picture.data(), picture.size() * 4); }

uint32_t GameHarness::audio_written() const {
  Dsp *dsp = g_snes && g_snes->apu ? apu_dsp(g_snes->apu) : nullptr;
  return dsp_output_ring_write(dsp);
}

std::vector<int16_t> GameHarness::take_audio(int max) {
  std::vector<int16_t> out((size_t)max * 2);
  // Samples are taken with the APU lock held. out is then cut to the n frames actually taken, two
  // samples each.
  RtlApuLock();
  Dsp *dsp = g_snes && g_snes->apu ? apu_dsp(g_snes->apu) : nullptr;
  int n = dsp ? dsp_getSamples(dsp, out.data(), max) : 0;
  RtlApuUnlock();
  out.resize((size_t)n * 2);
  return out;
}
