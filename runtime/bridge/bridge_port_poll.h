// An APU port read by a poll loop that runs in place, with what only a call
// out can change settled once. A guest waiting on the SPC700 reads a port
// every other step; bridge_apu_port_read_direct asks each time whether the
// read needs a catch-up and whether anything outside the APU looks at it:
// the read hook, the switches, the console, the frame timeline, the APU's
// anchor and queue, the quiet span. Between two reads of one poll loop's
// run only its own steps run, in place, and the APU catch-ups of the flush
// threshold: the first change none of those answers; the second steps
// g_apu_changes whenever it changes the APU. So the answers are taken after
// a read and kept while the loop's run goes on, the APU stays unchanged and
// no step of the loop went through the interpreter; each read then asks
// only what moves between reads: the pending clocks, the clock inside the
// span, the observers and the audio trace.
#pragma once
#include <cstdint>

#include "console/apu.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/bridge/bridge_bus_fast.h"
#include "runtime/bridge/bridge_port_read.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/bridge/interp_bridge_internal.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"

// After a read through bridge_apu_port_read_direct at the poll loop's count
// `seq`: keeps the answers when every one that only a call out can change
// lets a later read skip the catch-up, else none.
void bridge_port_poll_plan_take(uint64_t seq);

// A step of the loop leaves the run of in-place steps (the interpreter or
// a routed read runs it): nothing kept holds after it.
__attribute__((always_inline)) inline void bridge_port_poll_plan_drop(void) { g_bridge.port_poll_plan.seq = 0; }

// The read of APU port `address` (one bridge_apu_port_direct_of lets
// through; `cart` the console's cartridge) in the run of poll loop steps
// that began at count `seq_begin`, the present step's count being `seq`:
// what bridge_apu_port_read_direct makes of a read that needs no catch-up
// and that nothing outside the APU looks at, when the kept answers hold;
// else that read itself, after which the answers are taken again.
__attribute__((always_inline)) inline uint8_t bridge_port_poll_read(CpuState *state, Cart *cart, uint32_t address,
                                                                   uint64_t seq, uint64_t seq_begin) {
  const BridgePortPollPlan &plan = g_bridge.port_poll_plan;
  if (plan.seq > seq_begin && plan.changes == g_apu_changes && g_bridge.bus.apu_pending_master != 0) {
    const uint64_t m = g_cpu.master_clock;
    const Apu *apu = g_snes->apu;
    if (m >= plan.first && m <= plan.last && (plan.unseen >> (address & 3) & 1) &&
        g_apu_port_read_observer_count == 0) {
      const uint8_t value = apu_readOutPort(apu, (int)address);
      bridge_note_dynamic_io_read();
      g_apu_last_sync_master = state->master_clock;
      g_bridge.counts.quiet_port_read_count++;
      cart->cpu_bus_address = address & 0xFFFFFF;
      g_main_cpu_cycles_estimate += 256;
      g_apu_pace_cycles_estimate += 256;
      state->open_bus = value;
      g_apu_port_read_synced = false;
      bridge_note_dynamic_value(address, value);
      g_bridge.counts.port_poll_plan_reads++;
      return value;
    }
  }
  const uint8_t value = bridge_apu_port_read_direct(state, address);
  bridge_port_poll_plan_take(seq);
  return value;
}
