// The stage profiler of the main loop and its two outputs: the per-frame
// frame-timing table (written as CSV at shutdown) and the profile report.
// Profiling costs two performance-counter reads per stage while it runs and
// nothing otherwise.
#pragma once
#include <cstdint>

enum HostStage {
  kStageGuest,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount,
};

struct StageTiming {
  double total;
  double longest;
  uint32_t count;
  uint32_t longest_frame;
};

struct FrameTimingRow {
  uint32_t frame;
  double present_time;
  double guest_periods;
  double stage_growth[kStageCount];
};

constexpr int kFrameTimingCapacity = 36000;

extern StageTiming g_timings[kStageCount];
extern bool g_profile;
extern uint32_t g_profile_frame;
extern double g_profile_start_time;
extern FrameTimingRow *g_frame_timings;
extern int g_frame_timing_count;

double ProfileStart(void);
void ProfileEnd(int stage, double start);
// Allocates the table (zeroed); false when memory is short.
bool host_frame_timing_alloc(void);
// One row at a presentation while profiling, while the table has room.
void host_frame_timing_append(uint32_t frame, double now, double guest_periods);
// Writes the table as CSV to path and frees it.
void host_frame_timing_write(const char *path);
// The "video profile" breadcrumbs at shutdown.
void host_profile_report(uint32_t first_frame, uint32_t frames, double end_time);
