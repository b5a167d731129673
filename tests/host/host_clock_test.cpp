/*
 * Exercises the frame pacing clock, which keeps separate absolute deadlines for simulation and
 * presentation and counts both. Reset sets the rates and puts both deadlines at the given time.
 * The done calls then advance each deadline by whole periods, alpha measures progress through the
 * current simulation period, and next_deadline picks the earlier deadline. Other helpers choose
 * the presentation rate and parse a frame-count limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/app/desktop_main.h"
#include "host/host_clock.h"

namespace {

TEST(HostClock, RatesThatAreNotPositiveAndFiniteFallBack) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double sim, pres, want_sim, want_pres;
  } cases[] = {
      {0, 0, kHostDefaultSimulationHz, 60.0},       {-5, -1, kHostDefaultSimulationHz, 60.0},
      {kInf, kInf, kHostDefaultSimulationHz, 60.0}, {kNan, kNan, kHostDefaultSimulationHz, 60.0},
      {50.0, 144.0, 50.0, 144.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sim);
    HostClock clock;
    // Counters start nonzero so the sum below proves reset clears them.
    clock.simulations = clock.presentations = clock.presentations_missed = 7;
    snes_host_clock_reset(&clock, 3.0, c.sim, c.pres);
    EXPECT_EQ(clock.simulation_hz, c.want_sim);
    EXPECT_EQ(clock.presentation_hz, c.want_pres);
    EXPECT_EQ(clock.next_simulation, 3.0);
    EXPECT_EQ(clock.next_presentation, 3.0);
    EXPECT_EQ(clock.simulations + clock.presentations + clock.presentations_missed, 0u);
  }
}

TEST(HostClock, OnTimeFramesKeepAbsoluteDeadlinesAndALateOneDropsItsBacklog) {
  HostClock clock;
  snes_host_clock_reset(&clock, 10.0, 60.0, 60.0);
  // On time: deadlines advance by whole periods, independent of when the
  // frame finished.
  snes_host_clock_simulation_done(&clock, 10.001, false, 1.0);
  EXPECT_DOUBLE_EQ(clock.next_simulation, 10.0 + 1.0 / 60);
  EXPECT_FALSE(snes_host_clock_simulation_due(&clock, 10.01));
  EXPECT_TRUE(snes_host_clock_simulation_due(&clock, 10.0 + 1.0 / 60));
  // A frame that ran long counts its own length in periods.
  snes_host_clock_simulation_done(&clock, 10.02, false, 1.5);
  EXPECT_DOUBLE_EQ(clock.next_simulation, 10.0 + 2.5 / 60);

  // 0.1 s behind: without strict timing the next deadline is one period after
  // now; with it the clock stays behind and catches up.
  struct Case {
    bool strict;
    double want;
  } cases[] = {{false, 20.1 + 2.0 / 60}, {true, 20.0 + 1.0 / 60}};
  for (const Case &c : cases) {
    snes_host_clock_reset(&clock, 20.0, 60.0, 60.0);
    snes_host_clock_simulation_done(&clock, 20.1 + 1.0 / 60, c.strict, 1.0);
    EXPECT_DOUBLE_EQ(clock.next_simulation, c.want) << c.strict;
    EXPECT_EQ(clock.simulations, 1u);
  }
}

TEST(HostClock, LatePresentationsCountWholeMissedPeriods) {
  struct Case {
    double late_periods;
    uint64_t missed;
  } cases[] = {{0.0, 0}, {-0.5, 0}, {0.5, 0}, {2.5, 2}, {10.0, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.late_periods);
    HostClock clock;
    snes_host_clock_reset(&clock, 0.0, 60.0, 50.0);
    // At 50 Hz, being 2.5 periods late means now = 0.05. Two whole periods were missed, so the
    // call returns 3 and the next deadline is 3/50 = 0.06, the first one still ahead. Being half a
    // period late or early misses none.
    EXPECT_EQ(snes_host_clock_presentation_done(&clock, c.late_periods / 50.0), c.missed + 1);
    EXPECT_EQ(clock.presentations_missed, c.missed);
    EXPECT_EQ(clock.presentations, 1u);
    EXPECT_NEAR(clock.next_presentation, (c.missed + 1) / 50.0, 1e-12);
  }
}

TEST(HostClock, AlphaAndNextDeadline) {
  HostClock clock;
  snes_host_clock_reset(&clock, 1.0, 60.0, 120.0);
  // Reset put the next simulation at 1.0 with a 60 Hz period, so alpha is (now - (1.0 - 1/60)) ×
  // 60, clamped to 0..1. Half a period before the deadline gives 0.5.
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&clock, 1.0 - 1.0 / 60), 0.0);
  EXPECT_NEAR(snes_host_clock_alpha(&clock, 1.0 - 0.5 / 60), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&clock, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&clock, 5.0), 1.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&clock, -5.0), 0.0);
  clock.next_simulation = 2.0;
  clock.next_presentation = 1.5;
  EXPECT_EQ(snes_host_clock_next_deadline(&clock), 1.5);
  clock.next_simulation = std::nan("");
  // A NaN simulation deadline is ignored, and the presentation deadline is used.
  EXPECT_EQ(snes_host_clock_next_deadline(&clock), 1.5);
}

TEST(HostClock, PresentationRateFromFpsAndDisplay) {
  struct Case {
    int fps;
    double display, want;
  } cases[] = {{75, 59.94, 59.94}, {0, 0, 60}, {0, 500, 360}, {144, 30, 144}, {360, 1, 360},
               {0, std::nan(""), 60}, {61, 0.5, 60}};
  // A valid nonzero FPS wins, so 144 beats a 30 Hz display. FPS 0 or 75 uses the display rate,
  // capped at 360. Display rates of 0, 0.5 or NaN give 60.
  for (const Case &c : cases) EXPECT_EQ(snes_host_presentation_hz(c.fps, c.display), c.want) << c.fps;
  for (int fps : {0, 60, 90, 120, 144, 165, 240, 360}) EXPECT_TRUE(snes_host_valid_fps(fps));
  for (int fps : {1, 59, 75, 100, 1000, -60}) EXPECT_FALSE(snes_host_valid_fps(fps));
}

TEST(HostClock, RunFramesLimit) {
  // Null or "0" means no limit. Any other count N becomes N - 1, so "1" gives 0.
  EXPECT_EQ(host_run_frames_limit(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(host_run_frames_limit("0"), 0xFFFFFFFFu);
  EXPECT_EQ(host_run_frames_limit("100"), 99u);
  EXPECT_EQ(host_run_frames_limit("1"), 0u);
}

}  // namespace
