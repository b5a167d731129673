// The refresh charge's inline form against the charge spelled out in full:
// seeded clock moves, exemptions, state loads and switch changes, compared
// after every step.
#include <gtest/gtest.h>

#include <random>

#include "console/snes.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/guest/cpu_state.h"

namespace {

// The charge with the phase kept outright: 40 master clocks per whole line
// passed, nothing for a jump of kRefreshDropClocks or more.
struct RefreshModel {
  uint64_t phase = 0, upto = 0;
  bool off = false;
  void charge(uint64_t &master) {
    if (off) {
      upto = master;
      return;
    }
    if (upto != 0 && upto <= master) {
      phase += master - upto;
      if (phase >= kRefreshDropClocks) {
        phase = 0;
      } else if (phase >= kMasterClocksPerLine) {
        master += kRefreshClocksPerLine * (phase / kMasterClocksPerLine);
        phase %= kMasterClocksPerLine;
      }
    }
    upto = master;
  }
};

TEST(RefreshCharge, EveryStepMatchesTheChargeSpelledOut) {
  const uint64_t keep_clock = g_cpu.master_clock;
  for (uint32_t seed = 1; seed <= 8; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    RefreshModel model;
    snes_refresh_set_enabled(true);
    snes_refresh_state_set(0, 0);
    // Odd seeds start at power-on, where nothing has been charged yet and
    // the clock is below a line.
    uint64_t master = seed % 2 ? 10 : 1000000;
    g_cpu.master_clock = master;
    for (int step = 0; step < 20000; step++) {
      switch (rng() % 50) {
        case 0:  // a loaded state, now and then with a phase past a line or no clock
          model.phase = rng() % 3 == 0 ? rng() % 3000 : rng() % kMasterClocksPerLine;
          model.upto = rng() % 5 == 0 ? 0 : master - rng() % (master < 2000 ? master : 2000);
          snes_refresh_state_set(model.phase, model.upto);
          break;
        case 1:
          model.off = rng() % 3 == 0;
          snes_refresh_set_enabled(!model.off);
          break;
        case 2:
          model.upto = master;
          snes_refresh_exempt();
          break;
        case 3:
          master -= rng() % (master < 500 ? master : 500);  // a clock set back
          break;
        case 4:
          master += kRefreshDropClocks - 2 + rng() % 4;
          break;
        case 5:  // back to power-on
          model = RefreshModel{};
          snes_refresh_set_enabled(true);
          snes_refresh_state_set(0, 0);
          master = rng() % 100;
          break;
        default: {
          const uint64_t r = rng() % 100;
          master += r < 80 ? 6 + rng() % 60 : r < 98 ? rng() % 3000 : rng() % 20000;
          break;
        }
      }
      g_cpu.master_clock = master;
      snes_refresh_charge();
      model.charge(master);
      ASSERT_EQ(g_cpu.master_clock, master) << step;
      ASSERT_EQ(g_refresh_charged_upto, model.upto) << step;
      if (rng() % 8 == 0) {
        uint64_t phase = 0, upto = 0;
        snes_refresh_state_get(&phase, &upto);
        ASSERT_EQ(phase, model.phase) << step;
        ASSERT_EQ(upto, model.upto) << step;
      }
    }
  }
  snes_refresh_set_enabled(true);
  snes_refresh_state_set(0, 0);
  g_cpu.master_clock = keep_clock;
}

}  // namespace
