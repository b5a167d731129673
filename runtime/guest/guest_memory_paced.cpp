// Guest memory accesses that charge their own bus time: each adds the
// region speed of the bytes it moves to the state's master clock first.
#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "platform/env_switch.h"
#include "runtime/guest/cpu_state.h"

namespace {

bool pacelog_on(int &cached) {
  if (cached < 0) cached = env_switch_on("HALVEX_PACELOG");
  return cached == 1;
}

uint32_t charge(CpuState *state, uint8_t bank, uint16_t addr, int width, const char *what,
                int &log) {
  uint32_t clocks = cpu_region_speed((uint32_t)bank << 16 | addr);
  if (width == 2) clocks += cpu_region_speed((uint32_t)bank << 16 | (uint16_t)(addr + 1));
  state->master_clock += clocks;
  if (pacelog_on(log))
    std::fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", (int)snes_frame_counter, what,
                 bank, addr, clocks);
  return clocks;
}

// A paced read of a register brings the beam to the CPU's clock instead of
// nudging it forward.
struct NoNudge {
  uint8_t saved = 0;
  bool held = false;
  NoNudge(uint8_t bank, uint16_t addr) {
    if (g_snes && !(bank & 0x40) && addr >= 0x2000 && addr < 0x6000) {
      saved = g_snes->no_nudge;
      g_snes->no_nudge = 1;
      held = true;
    }
  }
  ~NoNudge() {
    if (held) g_snes->no_nudge = saved;
  }
};

}  // namespace

uint8_t cpu_read8_paced(CpuState *state, uint8_t bank, uint16_t addr) {
  static int log = -1;
  charge(state, bank, addr, 1, "r8", log);
  NoNudge hold(bank, addr);
  return cpu_read8(state, bank, addr);
}

uint16_t cpu_read16_paced(CpuState *state, uint8_t bank, uint16_t addr) {
  static int log = -1;
  charge(state, bank, addr, 2, "r16", log);
  NoNudge hold(bank, addr);
  return cpu_read16(state, bank, addr);
}

void cpu_write8_paced(CpuState *state, uint8_t bank, uint16_t addr, uint8_t value) {
  static int log = -1;
  charge(state, bank, addr, 1, "w8", log);
  cpu_write8(state, bank, addr, value);
}

void cpu_write16_paced(CpuState *state, uint8_t bank, uint16_t addr, uint16_t value) {
  static int log = -1;
  charge(state, bank, addr, 2, "w16", log);
  cpu_write16(state, bank, addr, value);
}
