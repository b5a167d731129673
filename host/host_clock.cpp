/*
 * Paces the main loop on absolute deadlines of the monotonic clock, one for guest frames and one
 * for presentations. After reset, the loop asks whether each deadline is due, does the work, then
 * calls the matching done function to advance that deadline; alpha and next_deadline read the same
 * record. WaitUntil sleeps to the nearer deadline.
 */
#include "host/host_clock.h"

#include <SDL.h>
#include <sys/resource.h>

#include <cmath>

#include "host/host_profile.h"

// NaN, infinity, zero and negative rates all fall back, so the later divisions by a rate never
// divide by zero.
static double sane_rate(double hz, double fallback) {
  return std::isfinite(hz) && hz > 0.0 ? hz : fallback;
}

void snes_host_clock_reset(HostClock *clock, double now, double simulation_hz,
                           double presentation_hz) {
  clock->simulation_hz = sane_rate(simulation_hz, kHostDefaultSimulationHz);
  clock->presentation_hz = sane_rate(presentation_hz, kHostDefaultPresentationHz);
  // Both deadlines start at now, so the first simulation and presentation are due at once.
  clock->next_simulation = now;
  clock->next_presentation = now;
  clock->simulations = 0;
  clock->presentations = 0;
  clock->presentations_missed = 0;
}

bool snes_host_clock_simulation_due(const HostClock *clock, double now) {
  return now >= clock->next_simulation;
}

void snes_host_clock_simulation_done(HostClock *clock, double now, bool strict, double periods) {
  double next = clock->next_simulation + periods / clock->simulation_hz;
  // Example at 60 Hz with periods 1: deadline 10.000 gives next 10.0167. If now is 10.010, the
  // loop stays on the grid. If now is 10.050 and timing is not strict, next becomes 10.0667.
  // Strict keeps 10.0167, so frames run back to back until caught up.
  if (strict || now <= next) {
    clock->next_simulation = next;
  } else {
    // Behind: drop the backlog rather than run frames back to back to catch up.
    clock->next_simulation = now + 1.0 / clock->simulation_hz;
  }
  clock->simulations++;
}

bool snes_host_clock_presentation_due(const HostClock *clock, double now) {
  return now >= clock->next_presentation;
}

uint64_t snes_host_clock_presentation_done(HostClock *clock, double now) {
  double period = 1.0 / clock->presentation_hz;
  double late = now - clock->next_presentation;
  // The negated test also turns NaN into 0.
  if (!(late > 0.0)) late = 0.0;
  // Example at 60 Hz: 0.040 s late is 2 whole periods missed, so the deadline moves 3 periods and
  // 3 is returned.
  uint64_t missed = (uint64_t)std::floor(late / period);
  clock->next_presentation += (double)(missed + 1) * period;
  clock->presentations++;
  clock->presentations_missed += missed;
  return missed + 1;
}

double snes_host_clock_alpha(const HostClock *clock, double now) {
  // Just after an on-time frame (now = deadline - period) this gives 0, and at the deadline 1; a
  // NaN result yields 0.
  double alpha = (now - clock->next_simulation) * clock->simulation_hz + 1.0;
  if (!(alpha > 0.0)) return 0.0;
  return alpha > 1.0 ? 1.0 : alpha;
}

double snes_host_clock_next_deadline(const HostClock *clock) {
  if (std::isnan(clock->next_simulation)) return clock->next_presentation;
  return clock->next_simulation < clock->next_presentation ? clock->next_simulation
                                                           : clock->next_presentation;
}

bool snes_host_valid_fps(int fps) {
  switch (fps) {
    case 0: case 60: case 90: case 120: case 144: case 165: case 240: case 360:
      return true;
    default:
      return false;
  }
}

double snes_host_presentation_hz(int fps, double display_hz) {
  // Example: fps 144 gives 144; fps 75, not in the list, follows the display; a display of 0 or
  // NaN gives 60, and 480 gives 360.
  if (fps != 0 && snes_host_valid_fps(fps)) return fps;
  if (!std::isfinite(display_hz) || display_hz < 1.0) return 60.0;
  return display_hz > 360.0 ? 360.0 : display_hz;
}

double MonotonicSeconds(void) {
  return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

double ProcessCpuSeconds(void) {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
  return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
         (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void WaitUntil(double deadline) {
  double start = ProfileStart();
  for (;;) {
    double remaining_ms = (deadline - MonotonicSeconds()) * 1000.0;
    if (!(remaining_ms > 0.0)) break;
    // Whole-millisecond sleeps overshoot by up to a scheduler tick; the last
    // 1.5 ms are spent yielding so the deadline is met closely.
    if (remaining_ms > 1.5) {
      // Example: 5.2 ms left sleeps 4 ms (4.7 truncated), and the loop measures again.
      SDL_Delay((Uint32)(remaining_ms - 0.5));
    } else {
      SDL_Delay(0);
    }
  }
  ProfileEnd(kStageDeadlineWait, start);
}
