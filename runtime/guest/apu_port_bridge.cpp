// The bridge between guest time and APU time: every APU port access first
// brings the APU to the CPU's present, measured on the frame's timeline.
#include "runtime/guest/apu_port_bridge.h"

#include <cstdio>
#include <cstdlib>

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/console_hooks.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "platform/env_switch.h"
#include "platform/platform.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/apu_port_poll.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_scope.h"
#include "runtime/guest/register_bus.h"
#include "runtime/runtime_hooks.h"

uint64_t g_apu_last_sync_cycles;
uint64_t g_apu_last_sync_master;
uint64_t g_apu_frame_sync_ns;
uint64_t g_apu_frame_sync_calls;

enum : uint64_t { kApuCyclesPerFrame64 = 17088, kMasterPerFrame64 = 357368 };

// Every APU port access scales the CPU's clock: while the product fits in
// 64 bits (over a year and a half of master clocks), the division by the
// constant is a multiply; the 128-bit one is a library call.
static uint64_t scale_to_apu(uint64_t master) {
  if (master <= UINT64_MAX / kApuCyclesPerFrame64) return master * kApuCyclesPerFrame64 / kMasterPerFrame64;
  return (uint64_t)((unsigned __int128)master * kApuCyclesPerFrame64 / kMasterPerFrame64);
}

uint64_t rtl_apu_time_of_cpu(void) {
  uint64_t m = g_cpu.master_clock;
  if (g_extended_frame_timing) {
    if (m < g_apu_frame_clock[0]) return g_apu_frame_clock[1];
    return g_apu_frame_clock[1] + scale_to_apu(m - g_apu_frame_clock[0]);
  }
  uint64_t elapsed = m - g_apu_frame_start_master;
  if (elapsed > kMasterPerFrame64 - 1) elapsed = kMasterPerFrame64 - 1;
  int64_t base = (int64_t)(int32_t)snes_frame_counter * (int64_t)kApuCyclesPerFrame64;
  return (uint64_t)base + scale_to_apu(elapsed);
}

static double touch_scale(void) {
  static double scale = -1.0;
  if (scale < 0) {
    scale = 1.0;
    if (const char *v = env_switch_value("HALVEX_APU_TOUCH_CYCLES")) {
      double d = std::strtod(v, nullptr);
      if (d > 0) scale = d / 256.0;
    }
  }
  return scale;
}

static uint32_t s_watch_read_count;
static uint64_t s_watch_moved_ms;
static uint64_t s_prev_catchup_ms;
static bool s_have_prev_catchup;

void rtl_accumulate_apu_catchup(void) {
  if (g_interp_apu_driving || !g_snes) return;
  uint64_t delta = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  double owed = (double)(uint64_t)((double)delta * touch_scale());
  g_snes->apu_cycles_owed += owed * 2.0 / 7.0;
  g_apu_last_sync_master = g_cpu.master_clock;

  int active = 1;
  uint64_t credit = 0;
  uint64_t now = platform_monotonic_ms();
  if (!(g_runtime_hooks.runahead_active && g_runtime_hooks.runahead_active())) {
    Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
    uint32_t read_count = dsp ? dsp->st.ring_read : 0;
    if (read_count != s_watch_read_count) {
      s_watch_read_count = read_count;
      s_watch_moved_ms = now;
    }
    active = (now - s_watch_moved_ms) < 250 ? 1 : 0;
    if (!active && s_have_prev_catchup) {
      uint64_t since = now - s_prev_catchup_ms;
      credit = 1024 * (since < 32 ? since : 32);
      g_snes->apu_cycles_owed += (double)credit;
    }
  }
  s_prev_catchup_ms = now;
  s_have_prev_catchup = true;
  if (g_runtime_hooks.trace_pace) g_runtime_hooks.trace_pace(active, credit);
}

void RtlApuWrite(uint16_t address, uint8_t value) {
  if (RtlGuestScopeActive() || !g_snes || !g_snes->apu) return;
  if (rtl_apu_port_observers_filter(address, value)) return;
  int port = address & 3;
  Apu *apu = g_snes->apu;
  RtlApuLock();
  bool timeline = g_apu_frame_time_valid != 0;
  if (!timeline) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
  }
  if (g_runtime_hooks.trace_cpu_port_write) g_runtime_hooks.trace_cpu_port_write(port, value);
  if (timeline) {
    snes_runDeferredApu(g_snes);
    uint64_t t = rtl_apu_time_of_cpu();
    while (!apu_schedulePortWrite(apu, port, value, t)) apu_cycle(apu);
  } else {
    apu_writePortNow(apu, port, value);
  }
  RtlApuUnlock();
}

bool g_apu_port_read_synced;

// The last horizon worked out, with the APU state it was read from: a guest
// polling a port meets the same frozen APU read after read.
static struct {
  const Apu *apu;
  uint64_t apu_cycles;
  uint64_t changes;
  uint64_t until;
} s_quiet;

RtlApuQuietSpan g_apu_quiet_span;
bool g_apu_quiet_span_on = true;

static uint64_t quiet_until(const Apu *apu) {
  if (s_quiet.apu != apu || s_quiet.apu_cycles != apu->apu_cycles || s_quiet.changes != g_apu_changes) {
    s_quiet.apu = apu;
    s_quiet.apu_cycles = apu->apu_cycles;
    s_quiet.changes = g_apu_changes;
    s_quiet.until = apu_outPortsQuietUntil(apu);
  }
  return s_quiet.until;
}

// Beyond any clock a session reaches: a span is taken only while every value
// it is worked out from stays below, so that no sum in it wraps.
static constexpr uint64_t kQuietSpanLimit = (uint64_t)1 << 60;

// The guest times g with apu_guestTargetOf(apu, g) <= until, [*lo, *hi];
// false when there are none. The target of g >= anchor_guest is
// max(last_due, t) with t = anchor_apu + (g - anchor_guest), given while
// t <= max(apu_cycles + APU_PORT_MAX_LEAD, last_due).
static bool quiet_guest_times(const Apu *apu, uint64_t until, uint64_t *lo, uint64_t *hi) {
  if (!apu->anchored || apu->last_due > until) return false;
  const uint64_t lead = apu->apu_cycles + APU_PORT_MAX_LEAD;
  uint64_t t_hi = lead > apu->last_due ? lead : apu->last_due;
  if (until < t_hi) t_hi = until;
  if (t_hi < apu->anchor_apu) return false;
  *lo = apu->anchor_guest;
  *hi = apu->anchor_guest + (t_hi - apu->anchor_apu);
  return true;
}

// The master clocks m whose APU time on the extended timeline (frame_clock1
// before frame_clock0, frame_clock1 + scale_to_apu(m - frame_clock0) from
// it on, never smaller for a later clock) lies in [g_lo, g_hi]; the
// scaling is floor(x * a / b), so scale_to_apu(x) <= d exactly for
// x <= ((d + 1) * b - 1) / a, and scale_to_apu(x) >= e for x >= ceil(e * b / a).
static void quiet_master_span(uint64_t g_lo, uint64_t g_hi, uint64_t clock0, uint64_t clock1, uint64_t *first,
                              uint64_t *last) {
  *first = 1;
  *last = 0;
  if (clock1 > g_hi) return;
  const unsigned __int128 a = kApuCyclesPerFrame64, b = kMasterPerFrame64;
  const unsigned __int128 x_hi = ((unsigned __int128)(g_hi - clock1 + 1) * b - 1) / a;
  *last = x_hi >= UINT64_MAX - clock0 ? UINT64_MAX : clock0 + (uint64_t)x_hi;
  if (clock1 >= g_lo) {
    *first = 0;
    return;
  }
  const unsigned __int128 x_lo = ((unsigned __int128)(g_lo - clock1) * b + a - 1) / a;
  if (x_lo > UINT64_MAX - clock0) {
    *first = 1, *last = 0;
    return;
  }
  *first = clock0 + (uint64_t)x_lo;
}

bool rtl_apu_ports_quiet_slow(void) {
  const Apu *apu = g_snes->apu;
  uint64_t target;
  const bool quiet = apu_guestTargetOf(apu, rtl_apu_time_of_cpu(), &target) && target <= quiet_until(apu);
  RtlApuQuietSpan &span = g_apu_quiet_span;
  span.apu = nullptr;
  const uint64_t clock0 = g_apu_frame_clock[0], clock1 = g_apu_frame_clock[1];
  if (!g_extended_frame_timing || !g_apu_quiet_span_on || clock0 >= kQuietSpanLimit || clock1 >= kQuietSpanLimit ||
      apu->apu_cycles >= kQuietSpanLimit || apu->anchor_guest >= kQuietSpanLimit ||
      apu->anchor_apu >= kQuietSpanLimit || apu->last_due >= kQuietSpanLimit)
    return quiet;
  uint64_t g_lo, g_hi;
  if (quiet_guest_times(apu, quiet_until(apu), &g_lo, &g_hi)) {
    quiet_master_span(g_lo, g_hi, clock0, clock1, &span.first, &span.last);
  } else {
    span.first = 1;
    span.last = 0;
  }
  span.apu = apu;
  span.changes = g_apu_changes;
  span.frame_clock0 = clock0;
  span.frame_clock1 = clock1;
  return quiet;
}

bool rtl_sync_apu_to_cpu_locked(void) {
  if (g_apu_port_read_synced) {
    g_apu_port_read_synced = false;
    return true;
  }
  if (!g_snes || !g_snes->apu) return true;
  if (!g_apu_frame_time_valid) {
    rtl_accumulate_apu_catchup();
    snes_catchupApu(g_snes);
    return true;
  }
  snes_runDeferredApu(g_snes);
  Apu *apu = g_snes->apu;
  console_trace_producer(1);
  uint64_t t = rtl_apu_time_of_cpu();
  uint64_t before = apu->apu_cycles;
  bool arrived = apu_runToGuestCycle(apu, t, kApuCyclesPerFrame64);
  // Keep going in frame-sized passes, letting the audio thread drain the
  // output ring between them.
  uint64_t budget = 1031488;
  while (!arrived && budget > 0) {
    RtlApuUnlock();
    RtlApuLock();
    uint64_t pass = budget < kApuCyclesPerFrame64 ? budget : kApuCyclesPerFrame64;
    arrived = apu_runToGuestCycle(apu, t, pass);
    budget -= pass;
  }
  if (g_runtime_hooks.trace_guest_sync) g_runtime_hooks.trace_guest_sync(0, apu->apu_cycles - before);
  console_trace_producer(0);
  if (!arrived) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
  return arrived;
}

uint8_t rtl_apu_port_read(Snes *snes, int port, uint32_t observed_address) {
  // The catch-up the bridge has just settled is the common case of a polled
  // port: rtl_sync_apu_to_cpu_locked's own first step, without the call.
  if (g_apu_port_read_synced)
    g_apu_port_read_synced = false;
  else
    rtl_sync_apu_to_cpu_locked();
  uint8_t value = apu_readOutPort(snes->apu, port);
  return rtl_apu_port_observers_read(observed_address, value);
}

void rtl_apu_perf_snapshot(uint64_t *nanoseconds, uint64_t *calls) {
  if (nanoseconds) *nanoseconds = g_apu_frame_sync_ns;
  if (calls) *calls = g_apu_frame_sync_calls;
}
