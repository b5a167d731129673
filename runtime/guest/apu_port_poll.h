// The two halves of a polled APU port's read, inline for the bridge: whether
// a run of the APU to the CPU's present would leave the output ports as they
// are, and the read itself once no catch-up is owed. On the frame timeline of
// extended frame timing the first answer holds for a span of master clocks
// that stays the same while the APU and the timeline do: worked out once, the
// span answers the reads that follow with two comparisons.
#pragma once
#include <cstdint>

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/console_hooks.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/cpu_state.h"

// The master clocks at which the ports are quiet, [first, last] (empty when
// first > last), for the APU, its g_apu_changes and the timeline's
// g_apu_frame_clock[0] and [1] it was worked out from. Every change to the
// APU's state that the answer reads (its clock, anchors, queue, SPC700) steps
// g_apu_changes.
struct RtlApuQuietSpan {
  const Apu *apu;
  uint64_t changes;
  uint64_t frame_clock0, frame_clock1;
  uint64_t first, last;
};
extern RtlApuQuietSpan g_apu_quiet_span;

// rtl_apu_ports_quiet_now worked out from the APU itself; takes the span
// again where it can.
bool rtl_apu_ports_quiet_slow(void);
// The span is used only while this is set (tests compare it with the
// working out at every read).
extern bool g_apu_quiet_span_on;

// On the frame timeline, whether a run of the APU to the CPU's present
// would leave the output ports as they are. The caller has checked that an
// APU is there.
inline bool rtl_apu_ports_quiet_now(void) {
  const RtlApuQuietSpan &span = g_apu_quiet_span;
  if (span.apu == g_snes->apu && span.changes == g_apu_changes && g_extended_frame_timing &&
      span.frame_clock0 == g_apu_frame_clock[0] && span.frame_clock1 == g_apu_frame_clock[1] && g_apu_quiet_span_on) {
    const uint64_t m = g_cpu.master_clock;
    return m >= span.first && m <= span.last;
  }
  return rtl_apu_ports_quiet_slow();
}

// The console's B-bus read of APU port `b` ($40-$7F) while rtl_apu_port_read
// is its hook, for a caller that has settled the catch-up itself (where it
// would set g_apu_port_read_synced): under the APU lock the output port, the
// port observers and the audio trace's note, without the B-bus decoder and
// the hook's call.
inline uint8_t rtl_apu_port_read_settled(Snes *snes, uint8_t b) {
  const int port = b & 3;
  RtlApuLock();
  const uint8_t value = rtl_apu_port_observers_read(0x2100u | b, apu_readOutPort(snes->apu, port));
  if (g_console_hooks.trace_cpu_port_read && !console_trace_cpu_port_read_known(port, value))
    g_console_hooks.trace_cpu_port_read(port, value);
  RtlApuUnlock();
  return value;
}

// Whether rtl_apu_port_read_settled of port `b` calls nothing outside the
// APU: no port observer is registered and the audio trace would not record
// the value. Asked before the APU lock is taken: while the bridge drives the
// APU (which a read that needs no catch-up requires), only the emulation's
// thread runs the SPC700, so the port holds the value the read will find.
inline bool rtl_apu_port_read_unseen(const Snes *snes, uint8_t b) {
  return g_apu_port_read_observer_count == 0 &&
         (!g_console_hooks.trace_cpu_port_read || console_trace_cpu_port_read_known(b & 3, apu_readOutPort(snes->apu, b & 3)));
}

// rtl_apu_port_read_settled of a port that rtl_apu_port_read_unseen has
// found no observer and no trace record looks at: the output port, under the
// APU lock only while the audio device's thread may take it or the unlock
// would wait for it. Without that thread the lock is a depth count that
// nothing else reads, and its call pair costs more than the read (a polling
// guest makes thousands a frame).
inline uint8_t rtl_apu_port_read_unseen_value(Snes *snes, uint8_t b) {
  if (!g_audio_producer_active && !apu_lock_is_shared()) return apu_readOutPort(snes->apu, b & 3);
  RtlApuLock();
  const uint8_t value = apu_readOutPort(snes->apu, b & 3);
  RtlApuUnlock();
  return value;
}
