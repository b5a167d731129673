/*
 * Keeps the game's name, build and output folder for crash reports, writes the build, machine, SDL
 * and module sections of a JSON report, and names minidumps and report copies by UTC time inside
 * that folder. The signal and fault handlers print the CPU registers and the recompiled call
 * stack, then run the post-mortem dump and leave with _exit. Each handler, and the exit hook,
 * first checks that it runs in the game process. host_report_crash_test_tick, called repeatedly,
 * can set off a deliberate failure chosen by the HALVEX_CRASH_TEST switch, which runs the same
 * path a real crash takes.
 */
#include "host/diag/crash_report.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "console/snes.h"
#include "host/diag/post_mortem.h"
#include "host/fatal.h"
#include "host/json_escape.h"
#include "platform/crash.h"
#include "platform/env_switch.h"
#include "platform/game_process.h"
#include "platform/platform.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/guest/cpu_state.h"

namespace {

// These defaults stand until host_report_init or host_report_set_output_directory replaces them;
// "." puts the crash files in the working directory.
char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";

// -1 means HALVEX_CRASH_TEST has not been read yet, 0 off, 1 armed; host_report_reset sets it back
// to -1 so the next tick reads the switch again.
int s_drill_armed = -1;
int s_drill_calls;
char s_drill_mode[64];

// snprintf with "%s" always ends dst with a NUL and cuts src to size-1 bytes, so a long name is
// shortened rather than overrunning the 64-byte fields.
void copy_text(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src); }

void utc_stamp(char *out, size_t size) {
  time_t now = std::time(nullptr);
  struct tm tm;
  // Either failure, no broken-down time or a stamp that does not fit, gives "unknown", so a name
  // such as crash_minidump_unknown.dmp still forms.
  if (!gmtime_r(&now, &tm) || !std::strftime(out, size, "%Y%m%d_%H%M%S", &tm)) copy_text(out, size, "unknown");
}

// Output-directory path of `name`; false when it does not fit (never cut).
bool output_path(char *out, size_t size, const char *name) {
  int n = std::snprintf(out, size, "%s/%s", g_output_directory, name);
  // n > 0 also turns away an encoding error; with the 768-byte buffers, the joined path may be at
  // most 767 characters.
  return n > 0 && (size_t)n < size;
}

}  // namespace

void host_report_reset(void) {
  host_report_clear();
  s_drill_armed = -1;
  s_drill_calls = 0;
}

void host_report_init(const char *name, const char *version) {
  if (name) copy_text(g_game_name, sizeof g_game_name, name);
  if (version) copy_text(g_build_version, sizeof g_build_version, version);
  host_report_breadcrumb("host_report: %s %s", g_game_name, g_build_version);
}

void host_report_set_output_directory(const char *directory) {
  if (!directory || !*directory) return;
  // A cut directory would put the crash files somewhere else.
  if (std::strlen(directory) >= sizeof g_output_directory) {
    std::fprintf(stderr, "host_report: output directory too long, kept '%s'\n", g_output_directory);
    return;
  }
  copy_text(g_output_directory, sizeof g_output_directory, directory);
}

void host_report_dump_json(FILE *f) {
  // Twice the size of the 64-byte sources, leaving room for escape sequences that lengthen the
  // text.
  char game[128], version[128];
  json_escape(g_game_name, game, sizeof game);
  json_escape(g_build_version, version, sizeof version);
  std::fprintf(f, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", game, version,
               platform_build_stamp());

  PlatformMachine machine;
  platform_machine(&machine);
  char os_version[128], arch[64], brand[128];
  json_escape(machine.version, os_version, sizeof os_version);
  json_escape(machine.arch, arch, sizeof arch);
  json_escape(machine.cpu_brand, brand, sizeof brand);
  std::fprintf(f,
               "  \"os\": {\"platform\": \"linux\", \"version\": \"%s\", \"arch\": \"%s\", \"cpus\": %d, "
               "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
               os_version, arch, machine.cpus, brand, (unsigned long long)machine.ram_total_mb,
               (unsigned long long)machine.ram_avail_mb);

  SDL_version linked;
  SDL_GetVersion(&linked);
  const char *video = SDL_GetCurrentVideoDriver();
  const char *audio = SDL_GetCurrentAudioDriver();
  char video_text[64], audio_text[64];
  json_escape(video ? video : "(none)", video_text, sizeof video_text);
  json_escape(audio ? audio : "(none)", audio_text, sizeof audio_text);
  std::fprintf(f,
               "  \"sdl\": {\"compiled\": \"%d.%d.%d\", \"linked\": \"%d.%d.%d\", \"video_driver\": \"%s\", "
               "\"audio_driver\": \"%s\"},\n",
               SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL, linked.major, linked.minor, linked.patch,
               video_text, audio_text);

  // Static, so the 256-entry table lives outside the caller's stack; platform_modules fills at
  // most 256 entries, and module_count bounds the loop.
  static PlatformModule modules[256];
  int module_count = platform_modules(modules, 256);
  std::fprintf(f, "  \"modules\": [");
  for (int i = 0; i < module_count; i++) {
    char path[1024];
    json_escape(modules[i].path, path, sizeof path);
    std::fprintf(f, "%s\n    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}", i ? "," : "",
                 (unsigned long long)modules[i].base, (unsigned long long)modules[i].size, path);
  }
  // With no modules, the array closes on its own line as "modules": [], and the comma keeps the
  // breadcrumbs that follow valid JSON.
  std::fprintf(f, module_count ? "\n  ],\n" : "],\n");

  host_report_dump_breadcrumbs_json(f);
}

const char *host_report_write_minidump(const PlatformFault *fault) {
  // The returned pointer is this static buffer, so each call overwrites the path the previous call
  // returned.
  static char path[768];
  char stamp[32], name[64];
  utc_stamp(stamp, sizeof stamp);
  std::snprintf(name, sizeof name, "crash_minidump_%s.dmp", stamp);
  if (!output_path(path, sizeof path, name)) return nullptr;
  if (!platform_write_fault_dump(path, fault)) return nullptr;
  host_report_breadcrumb("minidump written: %s", path);
  return path;
}

const char *host_report_preserve_crash_copy(const char *source) {
  static char path[768];
  char stamp[32], name[64];
  utc_stamp(stamp, sizeof stamp);
  std::snprintf(name, sizeof name, "crash_report_%s.json", stamp);
  if (!source || !output_path(path, sizeof path, name)) return nullptr;
  FILE *in = std::fopen(source, "rb");
  if (!in) return nullptr;
  // Made new, under a name of its own time: nothing put at that name (a
  // link, a FIFO) is opened or written through.
  FILE *out = std::fopen(path, "wbx");
  if (!out) {
    std::fclose(in);
    return nullptr;
  }
  char block[4096];
  size_t n;
  bool ok = true;
  // Copying goes on after a short write; ok only decides the result, and a failed fclose also
  // counts, since buffered bytes reach the file there.
  while ((n = std::fread(block, 1, sizeof block, in)) > 0)
    if (std::fwrite(block, 1, n, out) != n) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  return ok ? path : nullptr;
}

void dump_cpu_state(void) {
  std::fprintf(stderr, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n",
               g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m, g_cpu.x,
               g_cpu.e);
}

// A copy of the process forked without exec (SDL's message box on X11) has
// these handlers too: its crash or its exit is not the game's, and must not
// write the game's post-mortem files over the game's own.
void crash_handler(int signal) {
  // 128 plus the signal number is the exit status a shell reports for death by that signal, e.g.
  // signal 11 gives 139.
  if (!platform_in_game_process()) _exit(128 + signal);
  // Marked first, so post_mortem_atexit, which checks host_report_in_crash, writes no second dump;
  // the timer then bounds how long the handler may run.
  host_report_enter_crash();
  platform_crash_arm_timer(kCrashHandlerTimeoutSeconds, kCrashHandlerTimeoutExit);
  std::fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", signal,
               g_last_recomp_func ? g_last_recomp_func : "(unknown)");
  dump_cpu_state();
  RecompStackDump();
  std::fflush(stderr);
  recomp_post_mortem_dump("signal", nullptr);
  // _exit, not exit: atexit hooks such as post_mortem_atexit and stdio cleanup do not run in a
  // process that just crashed.
  _exit(128 + signal);
}

void fault_handler(const PlatformFault *fault) {
  if (!platform_in_game_process()) _exit(128 + fault->signal);
  host_report_enter_crash();
  platform_crash_arm_timer(kCrashHandlerTimeoutSeconds, kCrashHandlerTimeoutExit);
  std::fprintf(stderr, "\n*** SEH CRASH code=0x%08lX at %p, last recomp func: %s ***\n",
               (unsigned long)fault->exception, (void *)(uintptr_t)fault->pc,
               g_last_recomp_func ? g_last_recomp_func : "(unknown)");
  // access is negative when the fault is no memory access; 0 is a read, 1 a write, any other value
  // an execute.
  if (fault->access >= 0)
    std::fprintf(stderr, "    access violation: %s at 0x%p\n",
                 fault->access == 0 ? "read" : fault->access == 1 ? "write" : "execute",
                 (void *)(uintptr_t)fault->fault_addr);
  dump_cpu_state();
  RecompStackDump();
  std::fflush(stderr);
  recomp_post_mortem_dump("seh", fault);
  _exit(128 + fault->signal);
}

void post_mortem_atexit(void) {
  // On an ordinary exit of the game process, the post-mortem dump is still written, tagged
  // "atexit".
  if (platform_in_game_process() && !host_report_in_crash()) recomp_post_mortem_dump("atexit", nullptr);
}

void host_install_crash_handlers(void) { platform_crash_install(fault_handler, crash_handler); }

void host_install_exit_report(void) { std::atexit(post_mortem_atexit); }

void host_report_crash_test_tick(void) {
  if (s_drill_armed < 0) {
    const char *mode = env_switch_value("HALVEX_CRASH_TEST");
    s_drill_armed = mode ? 1 : 0;
    if (mode) copy_text(s_drill_mode, sizeof s_drill_mode, mode);
  }
  if (!s_drill_armed) return;
  // The 120th call fires; the ticks before it pass with only the count rising.
  if (++s_drill_calls < 120) return;
  host_report_breadcrumb("HALVEX_CRASH_TEST firing (mode=%s)", s_drill_mode);
  // "die" goes through Die; any other value of the switch takes the write below.
  if (std::strcmp(s_drill_mode, "die") == 0) Die("HALVEX_CRASH_TEST=die drill");
  // A write at address zero: the fault handler and the report run as for a
  // real crash. The store is written out as an instruction so that a
  // sanitizer build faults too instead of reporting the null pointer itself.
#if defined(__x86_64__)
  uint64_t zero = 0;
  __asm__ volatile("movl $0xDEAD, (%0)" : : "r"(zero) : "memory");
#else
  volatile uint32_t *volatile nowhere = nullptr;
  *nowhere = 0xDEAD;
#endif
}
