// The watchdog measures real elapsed time on a monotonic clock: a process-
// time clock would stop while the guest thread waits on the audio device
// and would count other threads' work.
#include "runtime/bridge/watchdog.h"

#include <cstdio>

#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/bridge_beam_lag.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/callstack/recomp_stack.h"

double g_frame_start_clock;
uint8_t g_watchdog_enabled;
int g_watchdog_tripped;
int g_watchdog_counter;
// watchdog_trip longjmps here, so a setjmp must have set it before any check can trip.
std::jmp_buf g_watchdog_jmp;
uint64_t g_refresh_charged_upto;
// Master clocks into the current line that have not yet been charged as refresh.
static uint64_t s_refresh_phase;
// The charged-upto value at which s_refresh_phase was last settled.
static uint64_t s_refresh_phase_at;
uint64_t g_refresh_line_due;
static bool s_refresh_off;
// Tests may swap this clock; passing null restores the platform clock.
static WatchdogClockFn *s_clock = platform_monotonic_seconds;

void rtl_watchdog_set_clock(WatchdogClockFn *fn) { s_clock = fn ? fn : platform_monotonic_seconds; }

void WatchdogFrameStart(void) {
  g_frame_start_clock = s_clock();
  g_watchdog_enabled = 1;
  g_watchdog_tripped = 0;
  // Resetting the counter means the first elapsed-time read of a frame comes after
  // kWatchdogCheckInterval checks.
  g_watchdog_counter = 0;
  cpu_guest_scope_unwind();
}

// The phase is kept as s_refresh_phase at charged-upto s_refresh_phase_at;
// charges below g_refresh_line_due move only g_refresh_charged_upto, so the
// phase now is s_refresh_phase + (g_refresh_charged_upto - s_refresh_phase_at).
static void refresh_phase_settle(void) {
  s_refresh_phase += g_refresh_charged_upto - s_refresh_phase_at;
  s_refresh_phase_at = g_refresh_charged_upto;
}

// Called whenever the phase or charged-upto is set outright.
static void refresh_due_note(void) {
  s_refresh_phase_at = g_refresh_charged_upto;
  // The due clock is known only while the charge is on, a charge has happened and the phase is
  // below a line. Otherwise it is 0, and every charge then takes the slow path.
  const bool known = !s_refresh_off && g_refresh_charged_upto != 0 && s_refresh_phase < kMasterClocksPerLine;
  // With a 1364-clock line (4097 lines make kRefreshDropClocks), a phase of 1000 at charged-upto
  // 50000 puts the line due at 50364.
  g_refresh_line_due = known ? g_refresh_charged_upto + (kMasterClocksPerLine - s_refresh_phase) : 0;
  g_bridge.beam_lag.step_until = 0;  // it may have passed the new line due
}

void snes_refresh_set_enabled(bool on) {
  refresh_phase_settle();
  s_refresh_off = !on;
  refresh_due_note();
}

void snes_refresh_charge_slow(void) {
  refresh_phase_settle();
  uint64_t master = g_cpu.master_clock;
  // While the charge is off, the clock is only followed, so switching it back on charges nothing
  // for the time it was off.
  if (s_refresh_off) {
    g_refresh_charged_upto = master;
    refresh_due_note();
    return;
  }
  // A charged-upto of 0 means nothing has been charged yet, and a clock that moved backward
  // charges nothing; both cases only resynchronise.
  if (g_refresh_charged_upto != 0 && g_refresh_charged_upto <= master) {
    s_refresh_phase += master - g_refresh_charged_upto;
    // For example, phase 500 and a 2000-clock step give a phase of 2500, which is one whole line:
    // the clock gains 40 and the phase drops to 1136. A step of 4097 lines or more resets the
    // phase and adds nothing.
    if (s_refresh_phase >= kRefreshDropClocks) {
      s_refresh_phase = 0;
    } else if (s_refresh_phase >= kMasterClocksPerLine) {
      g_cpu.master_clock += kRefreshClocksPerLine * (s_refresh_phase / kMasterClocksPerLine);
      s_refresh_phase %= kMasterClocksPerLine;
    }
  }
  // Taken after the refresh clocks are added, so those added clocks never count toward the next
  // line.
  g_refresh_charged_upto = g_cpu.master_clock;
  refresh_due_note();
}

void snes_refresh_exempt(void) {
  refresh_phase_settle();
  g_refresh_charged_upto = g_cpu.master_clock;
  refresh_due_note();
}

void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto) {
  // Settling first folds the fast-path charges into the phase that is reported.
  refresh_phase_settle();
  if (phase) *phase = s_refresh_phase;
  if (charged_upto) *charged_upto = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto) {
  // Both values are replaced outright, so no settle is needed first.
  s_refresh_phase = phase;
  g_refresh_charged_upto = charged_upto;
  refresh_due_note();
}

// Reports the frame, the game mode byte and the guest call stack to stderr, then jumps out and
// never returns.
static void watchdog_trip(double elapsed) {
  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\n"
               "Call stack (most recent first):\n",
               (int)snes_frame_counter, elapsed, (int)g_ram[0x0100], kWatchdogCheckInterval);
  int depth = recomp_stack_depth();
  if (depth == 0) {
    std::fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_last_recomp_func ? g_last_recomp_func : "(none)");
  } else {
    // Prints the innermost frame first, as index 0.
    for (int i = 0; i < depth; i++) {
      const RecompFrame *f = recomp_stack_frame(depth - 1 - i);
      std::fprintf(stderr, "  [%d] %s\n", i, f && f->name ? f->name : "?");
    }
  }
  std::fprintf(stderr, "\n");
  RecompStackBalDumpStderr();
  std::fflush(stderr);
  // The watchdog is disabled before the jump, so checks run during the unwinding cannot trip it
  // again.
  g_watchdog_enabled = 0;
  g_watchdog_tripped = 1;
  std::longjmp(g_watchdog_jmp, 1);
}

void WatchdogCheck(void) {
  // The checkpoint runs first, and nothing else runs while a guest scope is active, not even the
  // refresh charge.
  RtlGuestScopeCheckpoint();
  if (RtlGuestScopeActive()) return;
  snes_refresh_charge();
  // Frame 0 is never timed.
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  // The counter runs from 0 to 9999, and only the 10000th call reads the clock; reading the clock
  // on every block would cost more than the check.
  if (g_watchdog_counter++ < kWatchdogCheckInterval - 1) return;
  g_watchdog_counter = 0;
  double elapsed = s_clock() - g_frame_start_clock;
  if (elapsed > kWatchdogLimitSeconds) watchdog_trip(elapsed);
}
