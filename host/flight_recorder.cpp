// The flight recorder stands at the host's root, below every sub-folder,
// because all of them write breadcrumbs and the fatal exit records its
// message here; the crash side that reads it stands in host/diag/.
#include "host/flight_recorder.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>

#include "host/json_escape.h"
#include "platform/platform.h"

namespace {

struct Breadcrumb {
  uint32_t t_ms;
  char msg[kHostReportNote];
};

char g_fatal_msg[512];
bool g_has_fatal;
Breadcrumb g_bc_ring[kHostReportRing];
uint32_t g_bc_write_idx;
double g_time_base = -1.0;
std::atomic<bool> g_in_crash{false};

// The ring's lock: a spin flag rather than a mutex, so that a crash handler
// can try it for a bounded time and go on without it when the crashing
// thread itself holds it.
std::atomic_flag g_hr_mutex = ATOMIC_FLAG_INIT;

bool hr_lock(void) {
  if (!g_in_crash.load()) {
    while (g_hr_mutex.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    return true;
  }
  for (int i = 0; i < 2000; i++) {
    if (!g_hr_mutex.test_and_set(std::memory_order_acquire)) return true;
    struct timespec pause = {0, 50000};
    nanosleep(&pause, nullptr);
  }
  return false;  // held by the crashed thread: read the ring as it stands
}
void hr_unlock(bool locked) {
  if (locked) g_hr_mutex.clear(std::memory_order_release);
}

}  // namespace

void host_report_enter_crash(void) { g_in_crash.store(true); }

bool host_report_in_crash(void) { return g_in_crash.load(); }

void host_report_clear(void) {
  bool locked = hr_lock();
  std::memset(g_bc_ring, 0, sizeof g_bc_ring);
  g_bc_write_idx = 0;
  g_time_base = -1.0;
  g_has_fatal = false;
  g_fatal_msg[0] = 0;
  hr_unlock(locked);
}

// Keeps one note (the text, cut to the ring's room) and gives its time
// since the first note in milliseconds.
static uint32_t record_note(const char *text) {
  bool locked = hr_lock();
  double now = platform_monotonic_seconds();
  if (g_time_base < 0) g_time_base = now;
  uint32_t t_ms = (uint32_t)(uint64_t)((now - g_time_base) * 1000.0);
  Breadcrumb *entry = &g_bc_ring[g_bc_write_idx % kHostReportRing];
  entry->t_ms = t_ms;
  std::snprintf(entry->msg, sizeof entry->msg, "%s", text);
  g_bc_write_idx++;
  hr_unlock(locked);
  return t_ms;
}

// Standard output and error are flushed, so that the log survives a crash
// that follows.
static void flush_log(void) {
  std::fflush(stdout);
  std::fflush(stderr);
}

// A note is cut to the ring's room, and printed as it is kept: the log is
// the tail of the ring. What must reach standard error whole (what the
// player was shown, the end's lines on a lost save) goes by
// host_report_breadcrumb_whole.
void host_report_breadcrumb(const char *format, ...) {
  char text[kHostReportNote];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  const uint32_t t_ms = record_note(text);
  std::fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text);
  flush_log();
}

void host_report_breadcrumb_whole(const char *label, const char *text) {
  if (!label) label = "";
  if (!text) text = "";
  char note[kHostReportNote];
  std::snprintf(note, sizeof note, "%s: %s", label, text);
  const uint32_t t_ms = record_note(note);
  std::fprintf(stderr, "[host +%u.%03us] %s: %s\n", t_ms / 1000, t_ms % 1000, label, text);
  flush_log();
}

void host_report_fatal(const char *message) {
  bool locked = hr_lock();
  std::snprintf(g_fatal_msg, sizeof g_fatal_msg, "%s", message ? message : "(null)");
  g_has_fatal = true;
  hr_unlock(locked);
  host_report_breadcrumb("FATAL: %s", message ? message : "(null)");
}

bool host_report_has_fatal(void) { return g_has_fatal; }

void host_report_dump_breadcrumbs_json(FILE *f) {
  bool locked = hr_lock();
  uint32_t total = g_bc_write_idx;
  uint32_t shown = total < (uint32_t)kHostReportRing ? total : (uint32_t)kHostReportRing;
  std::fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", total);
  for (uint32_t i = 0; i < shown; i++) {
    const Breadcrumb *entry = &g_bc_ring[(total - shown + i) % kHostReportRing];
    char msg[384];
    json_escape(entry->msg, msg, sizeof msg);
    std::fprintf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", entry->t_ms, msg);
  }
  std::fprintf(f, shown ? "\n  ]},\n" : "]},\n");
  if (g_has_fatal) {
    char fatal[1024];
    json_escape(g_fatal_msg, fatal, sizeof fatal);
    std::fprintf(f, "  \"fatal\": \"%s\",\n", fatal);
  }
  hr_unlock(locked);
}
