/*
 * Times main-loop stages while g_profile is set: each ProfileStart/ProfileEnd pair adds wall time
 * to its stage in g_timings. Appending a row stores each stage's growth since the previous row in
 * a table. The table must be allocated before rows are appended; writing it to CSV frees it. The
 * report logs per-stage totals, means and maxima.
 */
#include "host/host_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/flight_recorder.h"
#include "host/host_clock.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

StageTiming g_timings[kStageCount];
bool g_profile;
uint32_t g_profile_frame;
double g_profile_start_time;
FrameTimingRow *g_frame_timings;
int g_frame_timing_count;
// Totals as of the last appended row, so each row holds only what each stage added since then.
static double s_previous_totals[kStageCount];

// Indexed by HostStage; the order must match the enum.
static const char *const kStageNames[kStageCount] = {
    "guest",        "raster-capture", "surface-acquire", "compose",      "upload-present",
    "state-trace",  "game-hook",      "event-pump",      "deadline-wait",
};

// Returns 0 when off; ProfileEnd returns early then and never uses it.
double ProfileStart(void) { return g_profile ? MonotonicSeconds() : 0.0; }

void ProfileEnd(int stage, double start) {
  if (!g_profile || stage < 0 || stage >= kStageCount) return;
  double spent = MonotonicSeconds() - start;
  StageTiming *t = &g_timings[stage];
  t->total += spent;
  if (spent > t->longest) {
    t->longest = spent;
    // The caller keeps g_profile_frame current so the worst frame can be found later.
    t->longest_frame = g_profile_frame;
  }
  t->count++;
}

bool host_frame_timing_alloc(void) {
  // A second call keeps the existing table and its rows.
  if (g_frame_timings) return true;
  g_frame_timings = (FrameTimingRow *)std::calloc(kFrameTimingCapacity, sizeof(FrameTimingRow));
  g_frame_timing_count = 0;
  // Zeroed, so the first row's growth is each stage's whole total so far.
  std::memset(s_previous_totals, 0, sizeof s_previous_totals);
  return g_frame_timings != nullptr;
}

void host_frame_timing_append(uint32_t frame, double now, double guest_periods) {
  // Rows past the capacity are dropped; at 60 presentations a second, 36000 rows last ten minutes.
  if (!g_profile || !g_frame_timings || g_frame_timing_count >= kFrameTimingCapacity) return;
  FrameTimingRow *row = &g_frame_timings[g_frame_timing_count++];
  row->frame = frame;
  row->present_time = now;
  row->guest_periods = guest_periods;
  for (int s = 0; s < kStageCount; s++) {
    // Example: guest total 0.500 s at the previous row and 0.516 s now gives 0.016, written as
    // 16.000000 ms.
    row->stage_growth[s] = g_timings[s].total - s_previous_totals[s];
    s_previous_totals[s] = g_timings[s].total;
  }
}

void host_frame_timing_write(const char *path) {
  if (!g_frame_timings) return;
  FILE *f = path ? platform_open_report(path, "w") : nullptr;
  if (!f) {
    host_report_breadcrumb("could not write frame timing file: %s", path ? path : "(null)");
  } else {
    // Stage columns follow kStageNames order, guest through wait.
    std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
               "present_ms,trace_ms,hook_ms,events_ms,wait_ms\n", f);
    for (int i = 0; i < g_frame_timing_count; i++) {
      const FrameTimingRow *row = &g_frame_timings[i];
      // Times are relative to g_profile_start_time.
      std::fprintf(f, "%u,%.9f,%.6f", row->frame, row->present_time - g_profile_start_time,
                   row->guest_periods);
      for (int s = 0; s < kStageCount; s++) std::fprintf(f, ",%.6f", row->stage_growth[s] * 1000.0);
      std::fputc('\n', f);
    }
    std::fclose(f);
  }
  // Freed on both branches, so later appends do nothing until the table is allocated again.
  std::free(g_frame_timings);
  g_frame_timings = nullptr;
  g_frame_timing_count = 0;
}

void host_profile_report(uint32_t first_frame, uint32_t frames, double end_time) {
  if (!g_profile) return;
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                         first_frame, frames, end_time - g_profile_start_time,
                         g_timings[kStageUploadPresent].count);
  for (int s = 0; s < kStageCount; s++) {
    const StageTiming *t = &g_timings[s];
    // A stage never timed reports a mean of 0 rather than dividing by zero.
    double mean = t->count ? t->total * 1000.0 / t->count : 0.0;
    host_report_breadcrumb(
        "video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
        kStageNames[s], t->count, t->total * 1000.0, mean, t->longest * 1000.0, t->longest_frame);
  }
}

