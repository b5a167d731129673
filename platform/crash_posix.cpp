// POSIX crash services: sigaction on an alternate stack, backtrace() walks
// named through dladdr, threads from /proc/self/task, modules from
// /proc/self/maps.
#include "platform/crash.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// The handlers platform_crash_install stores; the fault and abort handlers call them only when
// set, then end the process themselves if they return.
PlatformFaultHandler *s_on_fault;
void (*s_on_abort)(int);
// Exit status for on_timer; 125 until platform_crash_arm_timer stores another.
int s_timer_exit_code = 125;

// The signal a reporting thread sends to every other thread so that each
// walks its own stack (Linux cannot walk a foreign thread's stack safely).
int walk_signal(void) { return SIGRTMIN + 4; }

// One shared slot for walk answers, so platform_threads asks one thread at a time: it clears done,
// sets target, signals, and reads pc, sp, bp, count and frames only after an acquire load of done
// sees 1.
struct WalkRequest {
  std::atomic<long> target;  // the thread asked; a late answer from another is ignored
  std::atomic<int> done;
  uint64_t pc, sp, bp;
  int count;
  uint64_t frames[kPlatformStackFrames];
};
WalkRequest s_walk;

// On x86-64 reads the three registers from the handler's ucontext; elsewhere, or with a null
// context, all three stay 0.
void registers_from(const void *context, uint64_t *pc, uint64_t *sp, uint64_t *bp) {
  *pc = *sp = *bp = 0;
#if defined(__x86_64__)
  if (!context) return;
  const ucontext_t *uc = (const ucontext_t *)context;
  *pc = (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
  *sp = (uint64_t)uc->uc_mcontext.gregs[REG_RSP];
  *bp = (uint64_t)uc->uc_mcontext.gregs[REG_RBP];
#else
  (void)context;
#endif
}

// Runs in the signalled thread. errno is saved and restored so the interrupted code never sees
// gettid or backtrace change it. A thread that is not the current target returns at once, so an
// answer arriving after the reporter has moved on cannot overwrite the next thread's slot.
void on_walk_signal(int, siginfo_t *, void *context) {
  int saved = errno;
  if ((long)syscall(SYS_gettid) != s_walk.target.load(std::memory_order_acquire)) return;
  registers_from(context, &s_walk.pc, &s_walk.sp, &s_walk.bp);
  // Two spare slots cover the two frames dropped below, so up to kPlatformStackFrames frames
  // remain.
  void *frames[kPlatformStackFrames + 2];
  int n = backtrace(frames, kPlatformStackFrames + 2);
  // Drop this handler and the signal trampoline.
  int skip = n > 2 ? 2 : 0;
  int count = 0;
  // For example, n 26 gives skip 2 and 24 frames kept; n 2 gives skip 0, so both frames are kept.
  for (int i = skip; i < n && count < kPlatformStackFrames; i++) s_walk.frames[count++] = (uint64_t)frames[i];
  s_walk.count = count;
  // The release store publishes the registers, frames and count written above to the reporter's
  // acquire load.
  s_walk.done.store(1, std::memory_order_release);
  errno = saved;
}

// Maps a signal to the Windows exception code stored in PlatformFault.exception; for SIGFPE an
// integer divide (FPE_INTDIV) gets its own code and every other SIGFPE shares the second one.
uint32_t exception_code(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005u;  // access violation
    case SIGILL: return 0xC000001Du;  // illegal instruction
    case SIGFPE: return code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;
    default: return 0;
  }
}

// Fills a PlatformFault from siginfo and the context and passes it to the installed handler; if
// that returns, the process exits with 128 + signal, e.g. 139 for SIGSEGV (11).
void on_fault_signal(int signal, siginfo_t *info, void *context) {
  PlatformFault fault = {};
  fault.signal = signal;
  fault.code = info ? info->si_code : 0;
  fault.exception = exception_code(signal, fault.code);
  fault.fault_addr = info ? (uint64_t)(uintptr_t)info->si_addr : 0;
  // Stays -1 unless the x86-64 page-fault error code below sets it.
  fault.access = -1;
  fault.context = context;
  registers_from(context, &fault.pc, &fault.sp, &fault.bp);
#if defined(__x86_64__)
  if (context && (signal == SIGSEGV || signal == SIGBUS)) {
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    uint64_t err = (uint64_t)((const ucontext_t *)context)->uc_mcontext.gregs[REG_ERR];
    // The fetch bit is tested first: err 0x14 gives 2, 0x6 gives 1, 0x4 gives 0.
    fault.access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
  }
#endif
  if (s_on_fault) s_on_fault(&fault);
  // _exit skips atexit handlers and stdio flushing inside a crashed process.
  _exit(128 + signal);
}

void on_abort_signal(int signal) {
  if (s_on_abort) s_on_abort(signal);
  _exit(128 + signal);
}

// Fires when the armed alarm expires, however far the crash handler has got.
void on_timer(int) { _exit(s_timer_exit_code); }

// The stack that sigaltstack registers in the thread calling platform_crash_install; SA_ONSTACK
// handlers in that thread run here.
alignas(16) unsigned char s_alt_stack[64 * 1024];

// A thread that receives the walk signal without its handler would die (the
// default action of a real-time signal), so the handler is in place before
// the first signal goes out.
std::atomic<bool> s_walk_installed{false};
void install_walk_handler(void) {
  // exchange makes this run once: platform_crash_install and platform_threads both call it, and
  // only the first call installs.
  if (s_walk_installed.exchange(true)) return;
  struct sigaction walk = {};
  sigemptyset(&walk.sa_mask);
  // SA_RESTART resumes a system call the walked thread was blocked in instead of failing it with
  // EINTR.
  walk.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  walk.sa_sigaction = on_walk_signal;
  sigaction(walk_signal(), &walk, nullptr);
}

}  // namespace

void platform_crash_install(PlatformFaultHandler *on_fault, void (*on_abort)(int)) {
  s_on_fault = on_fault;
  s_on_abort = on_abort;
  // backtrace() loads its unwinder on first use; do that now, outside any handler.
  void *warm[2];
  backtrace(warm, 2);
  stack_t stack = {};
  stack.ss_sp = s_alt_stack;
  stack.ss_size = sizeof s_alt_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action on entry, so a second fault inside the handler ends
  // the process instead of re-entering it.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  action.sa_sigaction = on_fault_signal;
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(s, &action, nullptr);
  struct sigaction abort_action = {};
  sigemptyset(&abort_action.sa_mask);
  // Without SA_SIGINFO the abort handler receives only the signal number.
  abort_action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  abort_action.sa_handler = on_abort_signal;
  sigaction(SIGABRT, &abort_action, nullptr);
  install_walk_handler();
}

// The exit code is stored before the handler is installed; alarm replaces any pending alarm, and 0
// seconds cancels it.
void platform_crash_arm_timer(unsigned seconds, int exit_code) {
  s_timer_exit_code = exit_code;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_timer;
  sigaction(SIGALRM, &action, nullptr);
  alarm(seconds);
}

long platform_thread_id(void) { return (long)syscall(SYS_gettid); }

int platform_stack_walk(uint64_t *pcs, int max) {
  void *frames[64];
  // Requests above 64 are clamped to the local array.
  if (max > 64) max = 64;
  int n = backtrace(frames, max);
  for (int i = 0; i < n; i++) pcs[i] = (uint64_t)frames[i];
  return n;
}

bool platform_symbol_name(uint64_t pc, char *name, size_t name_size, char *file, size_t file_size) {
  Dl_info info = {};
  // A return address points past its call; look up the call itself.
  if (!dladdr((void *)(uintptr_t)(pc ? pc - 1 : 0), &info)) {
    std::snprintf(name, name_size, "?");
    if (file_size) file[0] = 0;
    return false;
  }
  // Once dladdr finds the module, file is filled even when no symbol is known, in which case the
  // result is still false.
  std::snprintf(file, file_size, "%s", info.dli_fname ? info.dli_fname : "");
  if (!info.dli_sname) {
    std::snprintf(name, name_size, "?");
    return false;
  }
  int status = -1;
  // __cxa_demangle returns malloc'd text and status 0 on success; a plain C name fails to demangle
  // and is printed as it is.
  char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::snprintf(name, name_size, "%s", status == 0 && demangled ? demangled : info.dli_sname);
  std::free(demangled);
  return true;
}

// Copies at most size - 1 bytes of the thread's comm file and cuts its newline; a failed open or
// read leaves an empty name.
static void read_thread_name(long tid, char *name, size_t size) {
  name[0] = 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  ssize_t n = read(fd, name, size - 1);
  close(fd);
  if (n <= 0) n = 0;
  name[n] = 0;
  char *nl = std::strchr(name, '\n');
  if (nl) *nl = 0;
}

int platform_threads(PlatformThread *out, int max, const PlatformFault *self_fault, int wait_ms) {
  install_walk_handler();
  DIR *dir = opendir("/proc/self/task");
  if (!dir) return -1;
  long self = platform_thread_id();
  pid_t pid = getpid();
  int count = 0;
  struct dirent *entry;
  while (count < max && (entry = readdir(dir))) {
    // Skips "." and ".." and any other entry not starting with a digit.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    PlatformThread *t = &out[count];
    std::memset(t, 0, sizeof *t);
    t->tid = std::strtol(entry->d_name, nullptr, 10);
    read_thread_name(t->tid, t->name, sizeof t->name);
    // Stays -1 when the signal cannot be sent or no answer comes within the wait.
    t->frame_count = -1;
    if (t->tid == self) {
      if (self_fault) {
        t->pc = self_fault->pc;
        t->sp = self_fault->sp;
        t->bp = self_fault->bp;
      }
      // Walk from the fault itself, not from the handler that reports it.
      uint64_t pcs[64];
      // The walk from here also holds this function and the handler's frames; with a fault, the
      // first frame equal to the faulting pc starts the kept part. If none matches, first stays 0.
      // E.g. a match at index 5 of 30 leaves 25, cut to 24.
      int n = platform_stack_walk(pcs, 64), first = 0;
      if (self_fault)
        for (int i = 0; i < n; i++)
          if (pcs[i] == self_fault->pc) {
            first = i;
            break;
          }
      n -= first;
      if (n > kPlatformStackFrames) n = kPlatformStackFrames;
      std::memcpy(t->frames, pcs + first, sizeof(uint64_t) * (size_t)(n > 0 ? n : 0));
      t->frame_count = n;
      // Without a fault, the first walked frame is reported as the pc.
      if (!self_fault && n > 0) t->pc = t->frames[0];
    } else {
      // done is cleared before target is set, so a handler that sees this tid as target can only
      // be answering this request.
      s_walk.done.store(0, std::memory_order_release);
      s_walk.target.store(t->tid, std::memory_order_release);
      if (syscall(SYS_tgkill, pid, (pid_t)t->tid, walk_signal()) == 0) {
        // wait_ms * 10 polls of 100 µs each: wait_ms 50 allows up to 500 polls, about 50 ms.
        for (int waited = 0; waited < wait_ms * 10 && !s_walk.done.load(std::memory_order_acquire); waited++)
          usleep(100);
        if (s_walk.done.load(std::memory_order_acquire)) {
          t->pc = s_walk.pc;
          t->sp = s_walk.sp;
          t->bp = s_walk.bp;
          t->frame_count = s_walk.count;
          std::memcpy(t->frames, s_walk.frames, sizeof t->frames);
        }
        // With target cleared, a late handler in this thread returns without writing.
        s_walk.target.store(0, std::memory_order_release);
      }
    }
    // A thread whose walk failed is still listed, with frame_count -1.
    count++;
  }
  closedir(dir);
  // -1 when the task folder cannot be opened; otherwise the entries written, at most max.
  return count;
}

int platform_modules(PlatformModule *out, int max) {
  FILE *maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  int count = 0;
  char line[1024];
  while (count < max && std::fgets(line, sizeof line, maps)) {
    unsigned long long lo = 0, hi = 0, offset = 0;
    char perms[8] = {0};
    int path_at = 0;
    // %n records where the path begins; a line parsing fewer than four fields is skipped.
    if (std::sscanf(line, "%llx-%llx %7s %llx %*s %*s %n", &lo, &hi, perms, &offset, &path_at) < 4) continue;
    // Keeps only executable mappings whose path starts with '/', so anonymous and bracketed
    // mappings such as [vdso] are dropped.
    if (perms[2] != 'x' || path_at <= 0 || line[path_at] != '/') continue;
    char *nl = std::strchr(line + path_at, '\n');
    if (nl) *nl = 0;
    // One module per file: the executable run of a file listed first.
    bool seen = false;
    for (int i = 0; i < count; i++) seen = seen || std::strcmp(out[i].path, line + path_at) == 0;
    if (seen) continue;
    // Base is where file offset 0 would map: lo 0x7f1000, offset 0x1000, hi 0x7f5000 give base
    // 0x7f0000 and size 0x5000.
    out[count].base = lo - offset;
    out[count].size = hi - (lo - offset);
    std::snprintf(out[count].path, sizeof out[count].path, "%s", line + path_at);
    count++;
  }
  std::fclose(maps);
  return count;
}

void platform_machine(PlatformMachine *out) {
  std::memset(out, 0, sizeof *out);
  struct utsname name;
  if (uname(&name) == 0) {
    std::snprintf(out->version, sizeof out->version, "%s", name.release);
    std::snprintf(out->arch, sizeof out->arch, "%s", name.machine);
  }
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  out->cpus = cpus > 0 ? (int)cpus : 0;
  long page = sysconf(_SC_PAGESIZE), pages = sysconf(_SC_PHYS_PAGES), avail = sysconf(_SC_AVPHYS_PAGES);
  // Bytes shifted down to MiB: 4096 × 4194304 pages is 16 GiB, giving 16384.
  if (page > 0 && pages > 0) out->ram_total_mb = ((uint64_t)page * (uint64_t)pages) >> 20;
  if (page > 0 && avail > 0) out->ram_avail_mb = ((uint64_t)page * (uint64_t)avail) >> 20;
#if defined(__x86_64__)
  unsigned a, b, c, d;
  // Leaf 0x80000000 reports the highest extended leaf; the brand needs leaves 0x80000002 to
  // 0x80000004, 16 bytes each in eax, ebx, ecx, edx order, 48 in all plus the terminator.
  // Otherwise cpu_brand stays empty from the memset.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    unsigned words[12];
    for (unsigned leaf = 0; leaf < 3; leaf++)
      __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                  &words[leaf * 4 + 3]);
    std::memcpy(out->cpu_brand, words, 48);
    out->cpu_brand[48] = 0;
  }
#endif
}

uint32_t platform_build_stamp(void) {
  struct stat st;
  if (stat("/proc/self/exe", &st) != 0) return 0;
  // Seconds truncated to 32 bits; 0 when the executable cannot be stat'd.
  return (uint32_t)st.st_mtime;
}

bool platform_write_fault_dump(const char *path, const PlatformFault *fault) {
  // Made new, never through a link or into a file put at its name.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  FILE *f = fdopen(fd, "w");
  // The file just created is removed, so a failed fdopen leaves no empty dump behind.
  if (!f) {
    close(fd);
    unlink(path);
    return false;
  }
  std::fprintf(f, "halvex fault dump\nsignal %d code %d fault_addr 0x%llx\n", fault ? fault->signal : 0,
               fault ? fault->code : 0, fault ? (unsigned long long)fault->fault_addr : 0ull);
#if defined(__x86_64__)
  if (fault && fault->context) {
    static const char *const kNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rdi",
                                         "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip", "efl",
                                         "csgsfs", "err", "trapno", "oldmask", "cr2"};
    const ucontext_t *uc = (const ucontext_t *)fault->context;
    // kNames follows the x86-64 gregs index order (r8 at 0 through cr2 at 22); the loop stops at
    // the shorter of the two.
    for (int i = 0; i < NGREG && i < (int)(sizeof kNames / sizeof kNames[0]); i++)
      std::fprintf(f, "%-7s 0x%016llx\n", kNames[i], (unsigned long long)uc->uc_mcontext.gregs[i]);
  }
#endif
  std::fprintf(f, "maps:\n");
  FILE *maps = std::fopen("/proc/self/maps", "r");
  if (maps) {
    char line[1024];
    while (std::fgets(line, sizeof line, maps)) std::fputs(line, f);
    std::fclose(maps);
  }
  // Stack bytes: read through /proc/self/mem so an unmapped page ends the
  // copy instead of faulting again.
  if (fault && fault->sp) {
    std::fprintf(f, "stack from 0x%llx:\n", (unsigned long long)fault->sp);
    int mem = open("/proc/self/mem", O_RDONLY);
    unsigned char bytes[4096];
    // A failed open or read leaves n -1, so no stack lines are printed.
    ssize_t n = mem >= 0 ? pread(mem, bytes, sizeof bytes, (off_t)fault->sp) : -1;
    if (mem >= 0) close(mem);
    // Sixteen bytes per line, the last one shorter when n is not a multiple of 16.
    for (ssize_t i = 0; i < n; i += 16) {
      std::fprintf(f, "%016llx:", (unsigned long long)(fault->sp + (uint64_t)i));
      for (ssize_t j = i; j < i + 16 && j < n; j++) std::fprintf(f, " %02x", bytes[j]);
      std::fputc('\n', f);
    }
  }
  // Any failed write, or a failed close (which flushes), marks the dump bad and removes the
  // partial file.
  bool ok = !std::ferror(f);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) unlink(path);
  return ok;
}
