/*
 * Keeps two tables of up to eight APU port observers, one for reads and one for writes, plus the
 * frame-timeline globals. A read passes through the read observers in order until one returns
 * true. Every write observer is called, and any true return swallows the write. Both kinds pass
 * values straight through while a guest scope is active.
 */
#include "runtime/guest/apu_observers.h"

#include "runtime/guest/guest_scope.h"

enum { kMaxObservers = 8 };

static ApuPortReadObserver *s_read_observers[kMaxObservers];
int g_apu_port_read_observer_count;
static ApuPortWriteObserver *s_write_observers[kMaxObservers];
static int s_write_count;

uint8_t g_apu_frame_time_valid;
uint8_t g_extended_frame_timing;
uint64_t g_apu_frame_start_master;
uint64_t g_apu_frame_clock[4];

// A null callback is refused, a duplicate returns true without a second entry, and a full table
// returns false.
template <typename Fn>
static bool add_observer(Fn *table[], int *count, Fn *cb) {
  if (!cb) return false;
  for (int i = 0; i < *count; i++)
    if (table[i] == cb) return true;
  if (*count >= kMaxObservers) return false;
  table[(*count)++] = cb;
  return true;
}

// Later entries shift down, keeping call order; an unknown callback is ignored.
template <typename Fn>
static void remove_observer(Fn *table[], int *count, Fn *cb) {
  for (int i = 0; i < *count; i++) {
    if (table[i] != cb) continue;
    for (int j = i + 1; j < *count; j++) table[j - 1] = table[j];
    table[--*count] = nullptr;
    return;
  }
}

bool RtlAddApuPortReadObserver(ApuPortReadObserver *cb) {
  return add_observer(s_read_observers, &g_apu_port_read_observer_count, cb);
}
bool RtlAddApuPortObserver(ApuPortWriteObserver *cb) {
  return add_observer(s_write_observers, &s_write_count, cb);
}
void RtlRemoveApuPortReadObserver(ApuPortReadObserver *cb) {
  remove_observer(s_read_observers, &g_apu_port_read_observer_count, cb);
}
void RtlRemoveApuPortObserver(ApuPortWriteObserver *cb) {
  remove_observer(s_write_observers, &s_write_count, cb);
}

uint8_t rtl_apu_port_observers_ask(uint32_t port, uint8_t value) {
  if (RtlGuestScopeActive()) return value;
  for (int i = 0; i < g_apu_port_read_observer_count; i++)
    if (s_read_observers[i](port, &value)) break;
  return value;
}

bool rtl_apu_port_observers_filter(uint32_t port, uint8_t value) {
  if (RtlGuestScopeActive()) return true;
  bool taken = false;
  for (int i = 0; i < s_write_count; i++)
    if (s_write_observers[i](port, value)) taken = true;
  return taken;
}

void RtlNetplayAudioReset(void) {}

bool rtl_apu_frame_timeline_active(void) { return g_apu_frame_time_valid != 0; }
void RtlEnableExtendedFrameTiming(void) { g_extended_frame_timing = 1; }
bool rtl_apu_extended_frame_timing(void) { return g_extended_frame_timing != 0; }

double RtlLastFramePeriods(void) {
  // Periods in APU frames: clock[3]=34176 gives 2.0. Without extended timing, or with a zero
  // period, the result is 1.0.
  if (g_extended_frame_timing && g_apu_frame_clock[3] != 0) return (double)g_apu_frame_clock[3] / 17088.0;
  return 1.0;
}

void rtl_apu_snapshot_pacing(uint64_t *start_master, uint8_t *valid) {
  if (start_master) *start_master = g_apu_frame_start_master;
  if (valid) *valid = g_apu_frame_time_valid;
}

void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid) {
  g_apu_frame_start_master = start_master;
  // Any nonzero valid is stored as 1.
  g_apu_frame_time_valid = valid ? 1 : 0;
}

void rtl_apu_frame_timeline_clear(void) {
  // Leaves g_apu_frame_start_master and the extended-timing switch as they are.
  for (uint64_t &v : g_apu_frame_clock) v = 0;
  g_apu_frame_time_valid = 0;
}
