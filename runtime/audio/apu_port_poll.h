// A polled APU port's read once no catch-up is owed, inline for the bridge.
#pragma once
#include <cstdint>

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/console_hooks.h"
#include "console/snes.h"
#include "runtime/audio/apu_observers.h"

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
