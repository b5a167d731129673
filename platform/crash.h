// Operating-system side of crash reporting: fault and abort handlers on an
// alternate stack, stack walks with symbol names, the process's threads with
// their names, its loaded modules, a few machine facts, and a small dump of
// the faulting thread (registers, memory map, stack bytes) in place of a
// full system minidump.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What a fault handler learns about the fault.
struct PlatformFault {
  int signal;          // the signal number
  int code;            // the signal's si_code
  uint32_t exception;  // the matching Windows exception code (0xC0000005 access violation, ...)
  int access;          // 0 read, 1 write, 2 execute, -1 not an access fault
  uint64_t fault_addr; // the address the access touched
  uint64_t pc, sp, bp; // the faulting thread's registers
  const void *context; // the handler's ucontext_t, or null
};

typedef void PlatformFaultHandler(const PlatformFault *fault);

// Installs `on_fault` for SIGSEGV, SIGBUS, SIGILL and SIGFPE and `on_abort`
// for SIGABRT, all running on an alternate signal stack so that a stack
// overflow is still reported. Each handler must end the process.
void platform_crash_install(PlatformFaultHandler *on_fault, void (*on_abort)(int signal));
// Bounds the rest of a crash handler: after `seconds` the process ends with
// `exit_code`, whatever the handler is waiting on.
void platform_crash_arm_timer(unsigned seconds, int exit_code);

// The calling thread's stack: up to `max` return addresses.
int platform_stack_walk(uint64_t *pcs, int max);
// Symbol name (demangled when possible) of `pc` into `name`; the module file
// into `file`. False when nothing is known ("?" is written).
bool platform_symbol_name(uint64_t pc, char *name, size_t name_size, char *file, size_t file_size);

enum { kPlatformThreadName = 64, kPlatformStackFrames = 24 };
struct PlatformThread {
  long tid;
  char name[kPlatformThreadName];
  uint64_t pc, sp, bp;
  int frame_count;  // -1 when the thread did not answer
  uint64_t frames[kPlatformStackFrames];
};
// Lists the process's threads (from its task list) with their names and, for
// each, its registers and stack walk. The calling thread walks itself; the
// others are asked through a signal and waited for at most `wait_ms` each.
// `self_fault` (may be null) supplies the calling thread's faulting registers.
int platform_threads(PlatformThread *out, int max, const PlatformFault *self_fault, int wait_ms);
long platform_thread_id(void);

// Loaded modules from the memory map: one per file mapped executable.
struct PlatformModule {
  uint64_t base, size;
  char path[512];
};
int platform_modules(PlatformModule *out, int max);

struct PlatformMachine {
  char version[128];    // kernel release
  char arch[65];
  int cpus;
  char cpu_brand[49];
  uint64_t ram_total_mb, ram_avail_mb;
};
void platform_machine(PlatformMachine *out);
// Start of the program's own image and its build stamp (the modification time
// of the executable file), 0 when unknown.
uint32_t platform_build_stamp(void);

// Writes the small dump of the faulting thread to `path`: its registers, the
// memory map and up to 4 KiB of stack from the stack pointer.
bool platform_write_fault_dump(const char *path, const PlatformFault *fault);
