// The DSP-1: the NEC uPD77C25 signal processor of some cartridges, run from
// its own 8 KiB firmware image (supplied by the user) by an instruction-level
// interpreter clocked at 7.6 MHz off the 21.477 MHz master clock. The
// cartridge creates, resets, syncs, saves and routes to it through
// coprocessors.h; the accessors here serve diagnostics and tests.
//
// The high-level mode (answering commands without firmware) is not part of
// this build: its state block stays zero and the dsp1_hle_* accessors say 0.
#pragma once
#include <cstdint>

#include "coprocessors/coprocessors.h"

enum {
  kDsp1ProgramWords = 2048,
  kDsp1DataRomWords = 1024,
  kDsp1DataRamWords = 256,
  kDsp1FirmwareSize = 8192,
  kDsp1StateSize = 716,
  kDsp1HleBlockSize = 104,
  kDsp1TraceInputs = 7,
};
constexpr uint64_t kDsp1ClockHz = 7600000;
constexpr uint64_t kDsp1MasterHz = 21477272;

struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

struct Dsp1Trace {
  uint64_t stage_start;  // instruction count at the last stage change
  uint8_t command;
  uint16_t stage;
  uint16_t inputs[kDsp1TraceInputs];
  uint8_t input_count;
};

struct Dsp1 {
  uint32_t program_rom[kDsp1ProgramWords];
  uint16_t data_rom[kDsp1DataRomWords];
  uint16_t data_ram[kDsp1DataRamWords];  // survives reset
  uint16_t stack[16];
  uint16_t pc, rp, dp;
  uint8_t sp;
  uint16_t si, so;
  int16_t k, l, m, n;
  int16_t a, b;
  uint16_t tr, trb;
  uint16_t dr;
  // status flags, one byte each (0 or 1)
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
  uint8_t si_ack, so_ack;  // tested by jumps; nothing sets them
  Dsp1Flags fa, fb;
  uint32_t firmware_loaded;
  uint32_t hle_mode;  // never set in this build
  uint32_t missing_reports;
  uint32_t in_sync;
  // The clock is brought to the master clock at the next sync after a reset
  // or a state load instead of catching up on time the DSP never saw.
  uint32_t anchor_pending;
  uint64_t anchor;
  uint32_t remainder;  // in 1/21,477,272 of a DSP cycle
  int64_t owed;
  uint64_t instructions;
  uint64_t host_reads, host_writes;
  uint64_t command_counts[256];
  Dsp1Trace trace;
  uint8_t hle_block[kDsp1HleBlockSize];
};

uint8_t dsp1_read_data_ram(const Dsp1 *dsp, uint32_t address);
void dsp1_write_data_ram(Dsp1 *dsp, uint32_t address, uint8_t value);
int dsp1_firmware_loaded(const Dsp1 *dsp);
int dsp1_hle_active(const Dsp1 *dsp);
int dsp1_hle_failed(const Dsp1 *dsp);
int dsp1_hle_failed_command(const Dsp1 *dsp);
uint64_t dsp1_instructions_executed(const Dsp1 *dsp);
uint64_t dsp1_host_reads(const Dsp1 *dsp);
uint64_t dsp1_host_writes(const Dsp1 *dsp);
uint64_t dsp1_command_count(const Dsp1 *dsp, uint8_t command);
const char *dsp1_build_implementation(void);
// Brings the clock to a master-clock time without executing (after a state
// load, so that no catch-up follows).
void dsp1_set_clock_anchor(Dsp1 *dsp, uint64_t master_clock);

// Loads a firmware image from bytes already in memory (the file loader's
// second half); false unless there are exactly 8192 of them.
bool dsp1_load_firmware_bytes(Dsp1 *dsp, const uint8_t *bytes, uint32_t size, const char **order_name);
// Executes one instruction (the sync's step).
void dsp1_step(Dsp1 *dsp);
// The packed 16-bit status word.
uint16_t dsp1_status_word(const Dsp1 *dsp);
