// Diagnostic write logs of the guest memory access. HALVEX_WLOG records the
// writes made inside scopes that the recompiled-call stack opens;
// HALVEX_WLOG_ADDR records every write to a range of in-bank addresses and
// can end the process when a work-RAM byte reaches a value. Neither changes
// guest behaviour.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "platform/env_switch.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_diag_hooks.h"
#include "runtime/guest/guest_memory_wlog.h"

// Starts at 1 so that writes reach wlog_on_write before the environment has been read; once
// wlog_addr_lazy has read it, update_check keeps this set only while a scope is active, the
// address log is on or a halt is armed.
uint8_t g_wlog_check = 1;

namespace {

struct Registers {
  uint16_t a, x, y;
  uint8_t m, xf, db, pb;
};

// The scope log's state: read marks the environment as read, written counts only the scopes that
// wrote something and is checked against max_calls, and tag and entry hold what the scope's header
// line prints.
struct ScopeLog {
  bool read;
  FILE *file;
  int max_calls;
  int written;        // scopes that wrote something
  bool open;
  bool wrote;
  bool active;
  Registers entry;
  char tag[80];
};

// The address log's state: lo and hi bound the in-bank address and ignore the bank, cap limits the
// lines written, and halt_offset is a work-RAM offset whose byte ends the process once it reaches
// halt_min.
struct AddrLog {
  bool read;
  FILE *file;
  bool on;
  uint32_t lo, hi;
  uint64_t cap;
  uint64_t count;
  bool state_lines;
  bool halt;
  uint32_t halt_offset;
  uint32_t halt_min;
};

ScopeLog s_scope;
AddrLog s_addr;
WlogRecentDumpHook *s_recent_dump;

void update_check(void) {
  g_wlog_check = !s_addr.read || s_scope.active || s_addr.on || s_addr.halt;
}

// Reads the environment once; if the file cannot be opened, file stays null and scope logging
// stays off; the scope count defaults to 3.
void scope_lazy(void) {
  if (s_scope.read) return;
  s_scope.read = true;
  const char *path = env_switch_value("HALVEX_WLOG");
  if (path) s_scope.file = std::fopen(path, "w");
  const char *max = env_switch_value("HALVEX_WLOG_MAXCALLS");
  s_scope.max_calls = max ? std::atoi(max) : 3;
}

Registers current_registers(void) {
  return {g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.m, g_cpu.x, g_cpu.DB, g_cpu.PB};
}

void scope_note(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  // The header line is printed only on a scope's first write, so a scope that writes nothing
  // leaves no lines.
  if (!s_scope.wrote) {
    const Registers &r = s_scope.entry;
    std::fprintf(s_scope.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
                 s_scope.written, s_scope.tag, r.a, r.x, r.y, r.m, r.xf, r.db, r.pb);
    s_scope.wrote = true;
  }
  // The value is printed with width * 2 hex digits: a 16-bit write of $12 prints 0012.
  std::fprintf(s_scope.file, "%02X:%04X=%0*X w%d\n", bank, addr, width * 2, value, width);
}

// Direct-page bytes for the register lines, read from work RAM only: a
// diagnostic must not touch registers or the cartridge's bus state.
uint8_t peek_dp(uint8_t offset) {
  // The sum wraps at 16 bits, and only results below $2000 are read from work RAM; anything else
  // gives 0, so D = $1FF0 with offset $36 reaches $2026 and reads 0.
  const uint16_t a = (uint16_t)(g_cpu.D + offset);
  return a < 0x2000 && g_cpu.ram ? g_cpu.ram[a] : 0;
}
uint16_t peek_dp16(uint8_t offset) {
  return (uint16_t)(peek_dp(offset) | peek_dp((uint8_t)(offset + 1)) << 8);
}

void addr_log_line(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *via) {
  const char *name = guest_diag_last_recomp_func();
  const char *func = name ? name : "?";
  std::fprintf(s_addr.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", (int)snes_frame_counter, bank, addr,
               width * 2, value, width, func, via ? " via=" : "", via ? via : "");
  if (s_addr.state_lines) {
    std::fprintf(s_addr.file,
                 " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X "
                 "p38=%04X p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X "
                 "p53=%02X p54=%04X p56=%02X p57=%02X",
                 g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.m, g_cpu.x,
                 guest_diag_last_interpreted_pc(), peek_dp(0x36), peek_dp16(0x34), peek_dp16(0x38),
                 peek_dp16(0x3C), peek_dp16(0x3E), peek_dp(0x42), peek_dp(0x46), peek_dp(0x4A),
                 peek_dp(0x4E), peek_dp(0x52), peek_dp(0x53), peek_dp16(0x54), peek_dp(0x56),
                 peek_dp(0x57));
  }
  std::fputc('\n', s_addr.file);
}

void check_halt(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  // Maps the address to a work-RAM offset; a 16-bit write can also land its high byte on the halt
  // offset: with offset $0100 and min $80, a word $9A34 written at $00FF lands $9A and exits with
  // status 42.
  int32_t offset = -1;
  if (bank == 0x7E) offset = addr;
  else if (bank == 0x7F) offset = 0x10000 + addr;
  else if (!(bank & 0x40) && addr < 0x2000) offset = addr;
  if (offset < 0) return;
  int landed = -1;
  if ((uint32_t)offset == s_addr.halt_offset) landed = value & 0xFF;
  else if (width == 2 && (uint32_t)offset + 1 == s_addr.halt_offset) landed = value >> 8;
  if (landed < 0 || (uint32_t)landed < s_addr.halt_min) return;
  const char *func = guest_diag_last_recomp_func();
  std::fprintf(stderr,
               "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- "
               "exiting for post-mortem\n",
               landed, (unsigned long)s_addr.halt_offset, (int)snes_frame_counter, func ? func : "?",
               guest_diag_last_interpreted_pc());
  if (s_recent_dump) s_recent_dump(512, stderr);
  std::fflush(nullptr);
  std::exit(42);
}

}  // namespace

bool wlog_scope_available(void) {
  scope_lazy();
  // True only while a file is open and fewer than max_calls scopes have written.
  return s_scope.file && s_scope.written < s_scope.max_calls;
}

void wlog_scope_enter(const char *tag) {
  scope_lazy();
  if (!s_scope.file) return;
  if (s_scope.written < s_scope.max_calls) {
    s_scope.entry = current_registers();
    std::snprintf(s_scope.tag, sizeof s_scope.tag, "%s", tag ? tag : "");
    s_scope.open = true;
    s_scope.wrote = false;
    s_scope.active = true;
  } else {
    s_scope.active = false;
  }
  wlog_addr_lazy();
  update_check();
}

void wlog_scope_exit(void) {
  scope_lazy();
  if (!s_scope.open) return;
  s_scope.open = false;
  s_scope.active = false;
  if (s_scope.wrote) {
    const Registers r = current_registers();
    std::fprintf(s_scope.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n",
                 s_scope.written, r.a, r.x, r.y, r.m, r.xf, r.db);
    // Only a scope that wrote something uses up one of the max_calls.
    s_scope.written++;
    std::fflush(s_scope.file);
  }
  update_check();
}

void wlog_addr_lazy(void) {
  if (s_addr.read) return;
  s_addr.read = true;
  const char *setting = env_switch_value("HALVEX_WLOG_ADDR");
  if (setting) {
    unsigned lo = 0, hi = 0;
    char path[512];
    // The setting takes the form lo:hi:path, with lo and hi in hex; unbuffered output puts each
    // line in the file as soon as it is written.
    if (std::sscanf(setting, "%x:%x:%511[^\n]", &lo, &hi, path) == 3) {
      s_addr.file = std::fopen(path, "w");
      if (s_addr.file) {
        std::setvbuf(s_addr.file, nullptr, _IONBF, 0);
        s_addr.on = true;
        s_addr.lo = lo;
        s_addr.hi = hi;
      }
    }
    // The cap, the register lines and the halt are read only when HALVEX_WLOG_ADDR is set at all;
    // base 0 also accepts a 0x cap.
    const char *cap = env_switch_value("HALVEX_WLOG_ADDR_CAP");
    s_addr.cap = cap ? std::strtoull(cap, nullptr, 0) : 2000000;
    s_addr.state_lines = env_switch_on("HALVEX_WLOG_STATE");
    const char *halt = env_switch_value("HALVEX_WLOG_ADDR_HALT");
    unsigned offset = 0, min = 0;
    if (halt && std::sscanf(halt, "%x:%x", &offset, &min) == 2) {
      s_addr.halt = true;
      s_addr.halt_offset = offset;
      s_addr.halt_min = min;
    }
  }
  update_check();
}

void wlog_addr_note_via(uint8_t bank, uint16_t addr, uint16_t value, int width, const char *via) {
  wlog_addr_lazy();
  // Only lines that are actually written count toward the cap; the halt check below ignores both
  // the range and the cap.
  if (s_addr.on && addr >= s_addr.lo && addr <= s_addr.hi && s_addr.count < s_addr.cap) {
    s_addr.count++;
    addr_log_line(bank, addr, value, width, via);
  }
  if (s_addr.halt) check_halt(bank, addr, value, width);
}

void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char *via) {
  // Bit 16 of the offset picks bank $7E or $7F: offset $1ABCD is noted as $7F:ABCD.
  wlog_addr_note_via((uint8_t)(0x7E | ((offset >> 16) & 1)), (uint16_t)offset, value, 1, via);
}

void wlog_set_recent_dump_hook(WlogRecentDumpHook *hook) { s_recent_dump = hook; }

// Called by the plain writes while g_wlog_check is set.
void wlog_on_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
  if (s_scope.active) scope_note(bank, addr, value, width);
  wlog_addr_note_via(bank, addr, value, width, nullptr);
}
