// The beam's lag behind the CPU in a plain quiescent run. Nearly every
// instruction moves the beam only along its line; the run then notes the
// clock the beam is due at instead of moving it, for as long as the beam's
// quiet span lasts, and the beam catches up in one move (the sum of the moves
// it skipped) before anything can look at it: an access outside ROM and work
// RAM, a heuristic, hook, bounce or exit of the run. (The APU's catch-ups
// read the CPU's clock, not the beam.) The beam is then where moving it after
// every instruction leaves it.
#pragma once
#include <cstdint>

#include "console/snes.h"
#include "runtime/bridge/bridge_state.h"

// Ends the quiet span: the next step's end works it out again.
inline void bridge_beam_end_span(void) {
  g_bridge.beam_lag.quiet_until = 0;
  g_bridge.beam_lag.step_until = 0;
}

// Brings the beam to the clock it is due at and ends the lag: whatever runs
// next may change the beam's switches, so the span is worked out again at
// the next step's end.
inline void bridge_beam_settle(void) {
  bridge_beam_end_span();
  if (g_bridge.beam_lag.pending) {
    g_bridge.beam_lag.pending = 0;
    snes_sync_master_clock(g_snes, g_bridge.beam_lag.due);
  }
}
