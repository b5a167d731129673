// The frame watchdog and the DRAM-refresh charge. Recompiled bodies and the
// interpreter bridge call WatchdogCheck at every block; it charges the
// refresh time the guest's clock has passed and abandons a frame that has
// run for too long in real time.
#pragma once
#include <csetjmp>
#include <cstdint>

#include "runtime/guest/cpu_state.h"

enum {
  kWatchdogCheckInterval = 10000,
  kRefreshClocksPerLine = 40,
  kRefreshDropClocks = 5588308,  // 4097 lines: a jump this long charges nothing
};
constexpr double kWatchdogLimitSeconds = 5.0;

extern double g_frame_start_clock;  // monotonic seconds at the frame's start
extern uint8_t g_watchdog_enabled;
extern int g_watchdog_tripped;
extern int g_watchdog_counter;
extern std::jmp_buf g_watchdog_jmp;
extern uint64_t g_refresh_charged_upto;

void WatchdogFrameStart(void);
void WatchdogCheck(void);

// The master clock at which the refresh phase reaches a whole line, while
// the charge is on and the phase is below a line; 0 otherwise. Below it a
// charge only moves g_refresh_charged_upto (the phase follows from it).
extern uint64_t g_refresh_line_due;

void snes_refresh_exempt(void);
// The full charge, for what the inline form does not cover.
void snes_refresh_charge_slow(void);
// Charges the refresh time the guest's clock has passed since the last
// charge: 40 master clocks per whole line. Called after every interpreted
// instruction, where nearly every charge stays short of a whole line.
// snes_refresh_charge_to takes the clock from a caller that has it at hand
// (it must be g_cpu.master_clock).
inline void snes_refresh_charge_to(uint64_t master) {
  if (master >= g_refresh_charged_upto && master < g_refresh_line_due) {
    g_refresh_charged_upto = master;
    return;
  }
  snes_refresh_charge_slow();
}
inline void snes_refresh_charge(void) { snes_refresh_charge_to(g_cpu.master_clock); }
// snes_refresh_charge_to for a caller that knows the last charge stopped at
// or before master (the run loop between its call outs, whose clock only
// moves forward): the fast case needs only the line test.
inline void snes_refresh_charge_forward(uint64_t master) {
  if (master < g_refresh_line_due) {
    g_refresh_charged_upto = master;
    return;
  }
  snes_refresh_charge_slow();
}
void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);
// The refresh charge is on unless switched off; tests that count a run's
// master clocks exactly switch it off.
void snes_refresh_set_enabled(bool on);

// The clock the watchdog measures with (monotonic seconds); tests replace it.
typedef double WatchdogClockFn(void);
void rtl_watchdog_set_clock(WatchdogClockFn *fn);
