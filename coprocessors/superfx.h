// The Super FX (GSU): the cartridge's 16-bit RISC graphics coprocessor. It
// runs from its 512-byte instruction cache, the ROM or the cartridge RAM,
// draws into a bitplane bitmap in that RAM through two 8-pixel caches, and
// is clocked in master clocks against the S-CPU: every sync hands it the
// clocks the S-CPU has run since the last one (its debt) and it executes
// instructions while it owes at least one idle step (6 clocks).
//
// On top of the processor sit the host facilities: PC hooks that intercept
// an instruction address, the process-wide job log, and two enhancement
// modes that re-run a finished job on a private copy of its state and RAM
// (mode 1 redraws it into a wider frame, mode 2 hands it to host callbacks).
//
// Everything runs on the emulation thread. The shared entry points (create,
// sync, the S-CPU windows, saveload) are declared in coprocessors.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "coprocessors/coprocessors.h"

enum : uint16_t {
  kSfrZ = 1u << 1,
  kSfrCy = 1u << 2,
  kSfrS = 1u << 3,
  kSfrOv = 1u << 4,
  kSfrGo = 1u << 5,
  kSfrR = 1u << 6,
  kSfrAlt1 = 1u << 8,
  kSfrAlt2 = 1u << 9,
  kSfrB = 1u << 12,
  kSfrIrq = 1u << 15,
};

enum : uint32_t {
  kSuperFxStateSize = 696,
  kSuperFxStepCap = 2000000,        // steps per sync; the rest waits
  kSuperFxReplayGuard = 20000000,   // steps a replayed job may take
  kSuperFxJobLogSize = 4096,
  kSuperFxNoAddress = 0xFFFFFFFFu,  // next instruction address when stopped
  kSuperFxWideMaxWidth = 800,
  kSuperFxWideMaxRows = 192,
  kSuperFxWideMaxExtra = 288,
  kSuperFxWideBufferSize = kSuperFxWideMaxWidth * kSuperFxWideMaxRows,
};

struct SuperFxRegister {
  uint16_t value;
  uint8_t modified;  // written by the instruction being executed
  uint8_t pad;
};

// One 8-pixel cache: a bitplane row of the bitmap waiting to be written.
struct SuperFxPixelCache {
  uint16_t offset;     // (y << 5 | x >> 3), $FFFF when empty
  uint8_t mask;        // bit i: pixel i of the row (bit 7 leftmost) pending
  uint8_t colours[8];  // indexed by bit position, as the mask
  uint8_t pad;
};

// The saved part of the processor, laid out byte for byte as the snapshot
// block stores it (little-endian host). Checked by static_asserts.
struct SuperFxState {
  SuperFxRegister r[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr, pad0;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipeline, pad1;
  uint16_t ram_address;  // last RAM load/store address, for SBK
  uint8_t src, dst;      // FROM/TO/WITH choices; 0 after each instruction
  uint16_t pad2;
  uint32_t rom_countdown;  // clocks until the ROM buffer holds ROMBR:R14
  uint8_t rom_data, pad3[3];
  uint32_t ram_countdown;  // clocks until the queued RAM write lands
  uint16_t ram_write_address;
  uint8_t ram_write_data;
  uint8_t cache[512];
  uint8_t line_valid[32];
  uint8_t pad4;
  SuperFxPixelCache pixel[2];
  uint64_t last_master;
  int64_t debt;  // master clocks owed to the GSU (negative: it ran ahead)
  uint8_t irq_line;
  uint8_t pad5[7];
};
static_assert(sizeof(SuperFxState) == kSuperFxStateSize, "the snapshot block is 696 bytes");

struct SuperFxTraceEntry {
  uint64_t count;
  uint16_t r15;
  uint16_t sfr;
  uint8_t pbr;
  uint8_t opcode;
};

struct SuperFxHook;
typedef void SuperFxHookFn(SuperFx *gsu, uint32_t address, void *user, SuperFxHook *table);
struct SuperFxHook {
  uint32_t address;  // 24-bit
  uint32_t zero;
  SuperFxHookFn *callback;
  void *user;
};
// A caller's hook for the snapshot replay with hooks.
struct SuperFxHookSpec {
  uint32_t address;
  SuperFxHookFn *callback;
  void *user;
};

struct SuperFxPresentation;
// Mode 2: prepare returns 1 to accept the job; present gets the finished
// side GSU, or null when the replay did not stop.
typedef uint8_t SuperFxPrepareFn(void *user, SuperFx *live, uint8_t *ram_copy);
typedef void SuperFxPresentFn(void *user, SuperFxPresentation *context);

struct SuperFx {
  uint8_t *rom;
  uint32_t rom_size, rom_mask;
  uint8_t *ram;
  uint32_t ram_size, ram_mask;
  SuperFxState s;
  uint64_t trace_count;
  // The last 256 instructions, the one counted n at n & 255: R15 | SFR << 16
  // and PBR | opcode << 8 (superfx_trace_entry gives the count back).
  uint32_t trace_pc_sfr[256];
  uint16_t trace_pbr_op[256];
  // The cache's valid flags as a step reads them: line_valid's 32, then
  // zeros, so that one load indexed by (address - CBR) >> 4 tells a cache
  // hit for any address. A step copies line_valid in as it starts.
  uint8_t line_hit[4096];
  uint32_t next_address;  // PBR:address of the pipelined opcode, or none

  // Host facilities.
  SuperFxHook *hooks;  // owned
  uint16_t hook_count, hook_capacity;
  uint8_t redirect_requested;
  uint16_t redirect_address;
  uint32_t mode;  // 0 off, 1 widescreen replay, 2 presentation replay
  uint8_t *front_colour, *front_coverage, *latched_colour, *latched_coverage;  // owned
  SuperFx *state_snapshot;  // owned: the record at the armed job's start
  uint8_t *ram_snapshot;    // owned: the RAM at that moment
  uint16_t width, extra;
  uint8_t rows;
  uint8_t armed, replay_requested, in_replay, latched, ready;
  uint8_t zero_word_count;
  uint16_t zero_words[8];
  uint16_t left_value, right_value;
  uint16_t entry_pc;
  uint16_t wide_entry_r15;
  uint16_t left_offset, right_offset;
  uint8_t wide_pbr;
  SuperFxPresentation *presentation;  // owned
};

// Mode 2's side GSU with its own RAM.
struct SuperFxPresentation {
  SuperFx gsu;
  uint8_t *ram;
  uint32_t ram_size;
  uint8_t entry_pbr;
  uint16_t entry_pc;
  uint8_t accepted, pending;
  SuperFxPrepareFn *prepare;
  SuperFxPresentFn *present;
  void *user;
};

bool superfx_is_running(const SuperFx *gsu);
uint16_t superfx_reg(const SuperFx *gsu, int n);
void superfx_set_reg(SuperFx *gsu, int n, uint16_t value);
uint8_t superfx_ram_peek(const SuperFx *gsu, uint16_t address);
// The trace ring: the last 256 instructions; index 0 is the newest.
uint64_t superfx_trace_count(const SuperFx *gsu);
bool superfx_trace_entry(const SuperFx *gsu, uint32_t back, SuperFxTraceEntry *out);

// PC hooks.
bool superfx_set_pc_hook(SuperFx *gsu, uint32_t address, SuperFxHookFn *callback, void *user);
void superfx_clear_pc_hooks(SuperFx *gsu);
void superfx_hook_redirect(SuperFx *gsu, uint16_t address);

// Empties the process-wide job log (a new session; tests).
void superfx_job_log_clear(void);

// Enhancement modes.
void superfx_set_enhancement_mode(SuperFx *gsu, uint32_t mode);
uint32_t superfx_get_enhancement_mode(const SuperFx *gsu);
void superfx_set_widescreen(SuperFx *gsu, uint32_t extra_columns, uint8_t pbr, uint16_t entry_r15,
                            uint32_t left_offset, uint32_t right_offset, uint32_t rows);
void superfx_set_widescreen_replay_zero_words(SuperFx *gsu, const uint16_t *offsets, uint32_t count);
void superfx_latch_widescreen_frame(SuperFx *gsu);
bool superfx_get_widescreen_frame(SuperFx *gsu, const uint8_t **colour, const uint8_t **coverage,
                                  uint16_t *width, uint8_t *rows);
bool superfx_set_presentation_replay(SuperFx *gsu, uint8_t pbr, uint16_t pc, SuperFxPrepareFn *prepare,
                                     SuperFxPresentFn *present, void *user);
bool superfx_replay_snapshot(SuperFx *gsu, uint8_t *ram, SuperFx *scratch);
bool superfx_replay_snapshot_with_hooks(SuperFx *gsu, uint8_t *ram, SuperFx *scratch,
                                        const SuperFxHookSpec *hooks, uint32_t count);
