// The host's deadline clock: the simulation runs at its own rate (60.098811862
// Hz for the console's NTSC timing) and the display may be given its own
// presentation rate. Deadlines are absolute monotonic seconds, so a late
// frame does not shift every later one; a backlog is dropped unless the game
// asks for strict timing.
#pragma once
#include <cstdint>

constexpr double kHostDefaultSimulationHz = 60.098811862;
constexpr double kHostDefaultPresentationHz = 60.0;

struct HostClock {
  double next_simulation;    // seconds of the monotonic clock
  double next_presentation;  // seconds
  double simulation_hz;
  double presentation_hz;
  uint64_t simulations;
  uint64_t presentations;
  uint64_t presentations_missed;
};

// A rate that is not a positive finite number falls back to the default.
void snes_host_clock_reset(HostClock *clock, double now, double simulation_hz,
                           double presentation_hz);
bool snes_host_clock_simulation_due(const HostClock *clock, double now);
// `periods` is the finished frame's length in frame periods.
void snes_host_clock_simulation_done(HostClock *clock, double now, bool strict, double periods);
bool snes_host_clock_presentation_due(const HostClock *clock, double now);
// Returns the number of presentation periods the deadline moved (1 + missed).
uint64_t snes_host_clock_presentation_done(HostClock *clock, double now);
// How far the simulation has come toward its next deadline, 0..1.
double snes_host_clock_alpha(const HostClock *clock, double now);
double snes_host_clock_next_deadline(const HostClock *clock);
bool snes_host_valid_fps(int fps);
double snes_host_presentation_hz(int fps, double display_hz);

// Time sources.
double MonotonicSeconds(void);
// User plus kernel seconds of the process; -1 when unknown.
double ProcessCpuSeconds(void);
// Sleeps in whole milliseconds while more than 1.5 ms remain, then yields.
void WaitUntil(double deadline);
