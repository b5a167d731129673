// The map from guest addresses to recompiled native bodies, and the registry
// of generated program modules that bring such maps.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/bridge/dispatch_row_filter.h"

struct CpuState;

typedef uint32_t RecompBody(CpuState *state);

struct DispatchEntry {
  uint32_t address;         // 24-bit guest address of the routine's entry
  RecompBody *bodies[4];    // by (M << 1) | X
  uint8_t inline_arg_bytes; // argument bytes that follow a call to it
};

struct RamRoutineGuard {
  uint32_t address;
  uint32_t length;
  uint32_t fnv1a;
};

// One stretch of the ROM code a program was generated from: the bytes its
// native bodies stand in for, at their offset in the ROM image (copier
// header removed).
struct RomCodeRow {
  uint32_t rom_offset;
  uint32_t length;
  const uint8_t *bytes;
};

struct ProgramModule {
  const char *id;
  const char *second_text;
  const DispatchEntry *dispatch;
  uint32_t dispatch_count;
  const RamRoutineGuard *guards;
  uint32_t guard_count;
  uint32_t rom_size;        // 0 accepts any size
  uint8_t rom_sha256[32];   // all zero: the image's digest is not known
  const char *program_digest;
  const char *build_digest;
  const RomCodeRow *rom_code;  // checked whether or not the digest is known
  uint32_t rom_code_count;
};

enum { kProgramModuleCapacity = 16 };

// The game module's own program, whose table and guards serve while no
// program is selected; the game module hands it over when it registers its
// program. Null (the default): no table, everything is interpreted.
void snes_program_module_set_builtin(const ProgramModule *module);
const ProgramModule *snes_program_module_builtin(void);

int cpu_dispatch_has_entry(CpuState *state, uint32_t target);

// Builds g_dispatch_row_filter from the table in use.
void cpu_dispatch_build_row_filter(void);
uint32_t cpu_dispatch_pc_paired(CpuState *state, uint32_t target, uint8_t entry_kind);
uint32_t cpu_dispatch_pc_from(CpuState *state, uint32_t target, uint16_t stack_value, uint32_t return_address);
uint32_t cpu_dispatch_pc(CpuState *state, uint32_t target, uint16_t stack_value);
uint32_t cpu_dispatch_call_pc(CpuState *state, uint32_t target, uint32_t call_site);
uint32_t cpu_dispatch_call_pc_pushed(CpuState *state, uint32_t target, uint32_t call_site, uint8_t kind,
                                     uint32_t *return_pc_out);
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t target);
const char *cpu_dispatch_entry_reason(uint32_t target, uint8_t mx);
int dispatch_has_full_hirom_mirror(uint32_t target);
int cpu_aot_rom_mapping_matches(uint32_t address, uint32_t rom_offset, uint32_t length);
void cpu_select_program(const DispatchEntry *table, uint32_t count, const RamRoutineGuard *guards,
                        uint32_t guard_count);
const DispatchEntry *cpu_select_interpreted_program(void);
void cpu_dispatch_found_totals(uint64_t *found, uint64_t *not_found);
int cpu_dispatch_log_count(void);
const void *cpu_dispatch_log_at(int index);
void CpuDispatchLogDumpJson(FILE *f);

int snes_program_module_register(const ProgramModule *module);
const ProgramModule *snes_program_module_find(const char *id);
uint32_t snes_program_module_count(void);
const ProgramModule *snes_program_module_at(uint32_t index);
// 1 when the image is the module's ROM: its size (when the module names
// one), its SHA-256 (when the module knows it) and every code row agree. A
// module that knows neither digest nor code has nothing to tell its ROM by
// and matches no image.
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *image, uint32_t size);
void snes_program_module_select(const ProgramModule *module);
const ProgramModule *snes_program_module_active(void);

// FNV-1a-32 as the work-RAM guards use it.
uint32_t dispatch_fnv1a32(const uint8_t *data, uint32_t length);
