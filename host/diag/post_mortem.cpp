#include "host/diag/post_mortem.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "console/snes.h"
#include "host/diag/crash_report.h"
#include "host/diag/ppudma_recorder.h"
#include "host/json_escape.h"
#include "platform/crash.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/recomp/tier_dispatch.h"

namespace {

const char kReportName[] = "last_run_report.json";

PostMortemGameSection *g_game_section_fn;
std::atomic_flag g_dump_mutex = ATOMIC_FLAG_INIT;

struct WramProbe {
  const char *name;
  uint32_t first, bytes;
};
const WramProbe kProbes[] = {
    {"GameMode_0100", 0x0100, 16},      {"DP_0080", 0x0080, 32},           {"DP_low_0000", 0x0000, 32},
    {"sprite_type_009E", 0x009E, 12},   {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};

// Reports follow one another; a crash handler waits a bounded time, since
// the report it waits on may be the one that crashed.
bool dump_lock(void) {
  for (int i = 0;; i++) {
    if (!g_dump_mutex.test_and_set(std::memory_order_acquire)) return true;
    if (host_report_in_crash() && i > 20000) return false;
    struct timespec pause = {0, 100000};
    nanosleep(&pause, nullptr);
  }
}

// Each file removed is said, as the start-up sweeps say theirs.
void clear_leftovers(void) {
  std::vector<std::string> removed;
  platform_remove_stale_temporaries(kReportName, kStaleOwn | kStaleSharedUnused, &removed);
  for (const std::string &leftover : removed)
    std::fprintf(stderr, "[post_mortem] removed %s, left by a report that was cut short\n", leftover.c_str());
}

const char *access_name(int access) { return access == 0 ? "read" : access == 1 ? "write" : "execute"; }

}  // namespace

void recomp_post_mortem_set_game_section(PostMortemGameSection *hook) { g_game_section_fn = hook; }

void dump_all_threads_json(FILE *f, const PlatformFault *fault) {
  static PlatformThread threads[128];
  int count = platform_threads(threads, 128, fault, 100);
  if (count < 0) {
    std::fprintf(f, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  std::fprintf(f, "  \"threads\": [\n");
  for (int t = 0; t < count; t++) {
    const PlatformThread *thread = &threads[t];
    char name[256];
    json_escape(thread->name, name, sizeof name);
    std::fprintf(f, "%s    {\"tid\":%ld,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[",
                 t ? ",\n" : "", thread->tid, name, (unsigned long long)thread->pc, (unsigned long long)thread->sp,
                 (unsigned long long)thread->bp);
    for (int i = 0; i < thread->frame_count && i < kPlatformStackFrames; i++) {
      char symbol[256], module[512], symbol_text[256], module_text[512];
      platform_symbol_name(thread->frames[i], symbol, sizeof symbol, module, sizeof module);
      json_escape(symbol, symbol_text, sizeof symbol_text);
      json_escape(module, module_text, sizeof module_text);
      std::fprintf(f, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",\"file\":\"%s\",\"line\":%lu}", i ? "," : "", i,
                   (unsigned long long)thread->frames[i], symbol_text, module_text, 0ul);
    }
    std::fprintf(f, "]}");
  }
  std::fprintf(f, "\n  ]\n");
}

void recomp_post_mortem_dump(const char *reason, const PlatformFault *fault) {
  bool locked = dump_lock();
  bool crash = reason && (std::strcmp(reason, "seh") == 0 || std::strcmp(reason, "signal") == 0);
  if (crash) host_report_write_minidump(fault);
  // Written beside the report and renamed over it once whole: a full disk or
  // a crash while writing leaves the previous report, never an empty or cut
  // one. The temporary file is this process's own, so that copies of the
  // program ending together in one folder never write into one file nor
  // rename one another's: each report lands whole, and the last one stays.
  // No allocation on the way, since a crash handler may be writing.
  char temporary[sizeof kReportName + 32];
  // What a copy killed while writing its report left (none of them runs any
  // more) goes with an orderly report, which may allocate; so does the
  // shared temporary file an older build wrote its report through, once
  // nothing has written it for a while (no copy of this build writes it).
  if (!crash) clear_leftovers();
  // Made new: whatever stands at the name (a link, a FIFO, what a process
  // of the same id left) goes first, and is never opened or followed.
  const bool named = platform_temporary_name(kReportName, kTemporaryOwn, temporary, sizeof temporary);
  if (named) std::remove(temporary);
  FILE *f = named ? std::fopen(temporary, "wx") : nullptr;
  if (!f) {
    std::fprintf(stderr, "[post_mortem] cannot write %s: %s\n", temporary, std::strerror(errno));
    if (locked) g_dump_mutex.clear(std::memory_order_release);
    return;
  }
  char stamp[32];
  time_t now = std::time(nullptr);
  struct tm tm;
  if (!gmtime_r(&now, &tm) || !std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm))
    std::snprintf(stamp, sizeof stamp, "?");
  char reason_text[128], last_func[256];
  json_escape(reason ? reason : "unknown", reason_text, sizeof reason_text);
  // The recompiled function names are ours, but a report must parse whatever
  // they hold, so they are escaped too.
  json_escape(g_last_recomp_func ? g_last_recomp_func : "(none)", last_func, sizeof last_func);
  std::fprintf(f, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", reason_text, stamp);
  host_report_dump_json(f);

  if (fault) {
    std::fprintf(f, "  \"seh\": {\n    \"code\": %lu,\n    \"address\": %llu,\n    \"last_recomp_func\": \"%s\"",
                 (unsigned long)fault->exception, (unsigned long long)fault->pc, last_func);
    std::fprintf(f, ",\n    \"signal\": %d,\n    \"si_code\": %d", fault->signal, fault->code);
    if (fault->access >= 0)
      std::fprintf(f, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", access_name(fault->access),
                   (unsigned long long)fault->fault_addr);
    std::fprintf(f, "\n  },\n");
  } else {
    std::fprintf(f, "  \"seh\": null,\n");
  }

  std::fprintf(f,
               "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
               "    \"dbpb_write_idx\": %llu\n  },\n",
               (int)snes_frame_counter, (unsigned long long)g_main_cpu_cycles_estimate, 0ull, 0ull);
  std::fprintf(f,
               "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, \"PB\": %u, "
               "\"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
               g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m, g_cpu.x, g_cpu.e);

  std::fprintf(f, "  \"wram\": {\n");
  size_t probe_count = sizeof kProbes / sizeof kProbes[0];
  for (size_t p = 0; p < probe_count; p++) {
    std::fprintf(f, "    \"%s\": [", kProbes[p].name);
    for (uint32_t i = 0; i < kProbes[p].bytes; i++) std::fprintf(f, "%s%u", i ? "," : "", g_ram[kProbes[p].first + i]);
    std::fprintf(f, "]%s\n", p + 1 < probe_count ? "," : "");
  }
  std::fprintf(f, "  },\n");

  int top = recomp_stack_depth();
  std::fprintf(f, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [", top,
               last_func);
  int stored = top < kRecompStackCapacity ? top : kRecompStackCapacity;
  for (int i = stored - 1; i >= 0; i--) {
    const RecompFrame *frame = recomp_stack_frame(i);
    char name[256];
    json_escape(frame && frame->name ? frame->name : "?", name, sizeof name);
    std::fprintf(f, "%s\"%s\"", i == stored - 1 ? "" : ",", name);
  }
  std::fprintf(f, "]\n  },\n");

  if (g_game_section_fn) g_game_section_fn(f);
  RecompStackBalDumpJson(f);
  CpuUnresolvedAbandonDumpJson(f);
  CpuDispatchLogDumpJson(f);
  ppudma_dump_json(f);
  InterpExecutionShareDumpJson(f);
  std::fprintf(f,
               "  \"trace_recent\": {\"disabled\": true},\n  \"dbpb_recent\": {\"disabled\": true},\n"
               "  \"scoped_tripwire\": {\"disabled\": true},\n  \"px_tripwire\": {\"disabled\": true},\n");
  if (crash)
    std::fprintf(f, "  \"minidump_note\": \"a small dump of registers, memory map and stack bytes, not a system "
                    "minidump\",\n");
  dump_all_threads_json(f, fault);
  std::fprintf(f, "}\n");
  bool written = !std::ferror(f) && platform_file_commit(f);
  written = std::fclose(f) == 0 && written;
  if (!written || !platform_atomic_replace(temporary, kReportName)) {
    std::fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kReportName, std::strerror(errno));
    std::remove(temporary);
    if (locked) g_dump_mutex.clear(std::memory_order_release);
    return;
  }
  if (crash || host_report_has_fatal()) {
    const char *copy = host_report_preserve_crash_copy(kReportName);
    if (copy) std::fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
  }
  if (locked) g_dump_mutex.clear(std::memory_order_release);
}
