// The APU catch-up a write step of a quiescent run defers: off the frame
// timeline it is accounting only (the owed cycles join the deferred ones),
// made inline here because a guest that writes every few instructions makes
// one every few steps. Everything else goes to bridge_apu_flush_deferred.
#pragma once
#include <cstdint>

#include "console/apu.h"
#include "console/cart.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/register_bus.h"

// APU cycles per master clock: 17088 per 357368.
inline constexpr double kBridgeApuPerMaster = 0.0478162566318193;
// Deferred APU cycles run once this many have gathered: half a millisecond
// of APU time, 16 S-DSP samples.
enum : uint32_t { kBridgeApuDeferredBatch = 512 };

// HALVEX_INTERP_NOAPU as read once: -1 not read yet, 0 off, 1 on.

// The deferral itself, with the APU present and driven by the bridge, off
// the frame timeline and clocks pending.
inline void bridge_apu_defer_pending(CpuState *state) {
  // (Converted as signed: the same value, pending clocks being far below
  // 2^63, in one instruction.)
  g_snes->apu_cycles_owed += (double)(int64_t)g_bridge.bus.apu_pending_master * kBridgeApuPerMaster;
  g_apu_last_sync_master = state->master_clock;
  // With rtl_sync_apu_to_cpu_locked's own catch-up, which adds nothing while
  // the bridge drives the APU.
  snes_catchupApuDeferredTwice(g_snes);
  g_bridge.bus.apu_pending_master = 0;
  // A run that writes all the time never reaches the flush threshold; the
  // audio thread still gets the S-DSP output in small batches.
  if (g_snes->apu_cycles_deferred >= kBridgeApuDeferredBatch) bridge_apu_run_deferred();
}

// bridge_apu_timeline_can_wait with a console, its APU driven by the bridge
// and the frame time valid: the tests a write step has made already.
inline bool bridge_apu_timeline_can_wait_on(void) {
  const Apu *apu = g_snes->apu;
  // The extended timing first: it is the common case, and the board's kind
  // takes two more loads.
  const bool timeline = (g_extended_frame_timing && apu->anchored) || cart_is_sa1_board(g_snes->cart);
  return timeline && apu->queue_head == apu->queue_tail && g_snes->apu_cycles_deferred == 0;
}

// On the frame timeline, whether a catch-up may wait for the next one (see
// bridge_apu_flush_deferred).
inline bool bridge_apu_timeline_can_wait(void) {
  if (!g_snes || !g_snes->apu || !g_interp_apu_driving || !g_apu_frame_time_valid) return false;
  return bridge_apu_timeline_can_wait_on();
}

// The conditions of the inline deferral that only a call out of the bridge
// and the console can change: the no-APU switch read and off, a console with
// an APU, and the bridge driving it. (A plain run works them out again after
// each call out; a stale false only takes the full form.)
inline bool bridge_apu_defer_ready(void) {
  return g_bridge_switches.no_apu == 0 && g_snes && g_snes->apu && g_interp_apu_driving;
}

// bridge_apu_flush_deferred, with its two common cases inline, where
// bridge_apu_defer_ready holds.
inline void bridge_apu_defer_write_step_ready(CpuState *state) {
  if (g_bridge.bus.apu_pending_master != 0) {
    if (!g_apu_frame_time_valid) {
      bridge_apu_defer_pending(state);
      return;
    }
    if (bridge_apu_timeline_can_wait_on()) {
      // What the catch-up would note; the pending clocks stay counted.
      g_apu_last_sync_master = state->master_clock;
      return;
    }
  }
  bridge_apu_flush_deferred(state);
}

inline void bridge_apu_defer_write_step(CpuState *state) {
  if (bridge_apu_defer_ready())
    bridge_apu_defer_write_step_ready(state);
  else
    bridge_apu_flush_deferred(state);
}
