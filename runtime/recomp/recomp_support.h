// Small services for recompiled code: ROM pointers, the console CPU record's
// native mode, indirect pointers through the direct page, and the steps
// every recompiled body takes on entry, at each block and at its RTL.
#pragma once
#include <cstdint>

#include "runtime/guest/cpu_state.h"  // cpu_dbg_funcname, which every body calls on entry

struct CpuState;

uint8_t *SnesRomPtr(uint32_t address);
// Native mode with 16-bit registers on the console's own CPU record.
void SnesEnterNativeMode(void);
// Host pointer for ((DB << 16) | word at work-RAM dp) + offset.
uint8_t *IndirPtrDB(uint8_t dp, uint32_t offset);

// The frame of one running body: its entry stack pointer and kind, and the
// return address its caller expects (-1 when it was not called).
struct RecompBodyFrame {
  uint16_t entry_s;
  uint8_t kind;
  int32_t expected;
};

// Entry: names the body, pushes it, and checks the deadline. Returns true
// with *status set when the body must yield before its first instruction.
bool recomp_body_enter(CpuState *cpu, const char *name, uint16_t entry_pc, RecompBodyFrame *frame,
                       uint32_t *status);
// Start of a basic block: watchdog, deadline, and the block's base charge.
// Returns true with *status set when the body must yield at this block.
bool recomp_body_block(CpuState *cpu, uint16_t block_pc, uint32_t cycles, uint32_t *status);
// One extra cycle (direct page off a page boundary, taken branch).
void recomp_body_extra_cycle(CpuState *cpu);
// RTL at rtl_pc: pulls the return address and decides where control goes.
uint32_t recomp_body_rtl(CpuState *cpu, const RecompBodyFrame *frame, uint16_t rtl_pc);
