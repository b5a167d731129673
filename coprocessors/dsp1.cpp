// The DSP-1 record's life, the S-CPU's side of its data and status
// registers, the accessors and the saved state.
#include <cstdlib>
#include <cstring>

#include "base/state/saveload.h"
#include "coprocessors/dsp1_internal.h"
#include "platform/env_switch.h"

// calloc zero-fills the record, so firmware_loaded, anchor_pending and every counter start at 0.
// It returns null when allocation fails, and the functions below that check for null then do
// nothing.
Dsp1 *dsp1_create(void) { return (Dsp1 *)std::calloc(1, sizeof(Dsp1)); }

void dsp1_destroy(Dsp1 *dsp) { std::free(dsp); }

// Zeroes the execution state, the flags and the clock account. It leaves program ROM, data ROM,
// data RAM, firmware_loaded, the statistics counters and the trace untouched, which lets the
// firmware loader call it after filling the ROMs.
void dsp1_clear_registers(Dsp1 *dsp) {
  std::memset(dsp->stack, 0, sizeof dsp->stack);
  dsp->pc = dsp->rp = dsp->dp = 0;
  dsp->sp = 0;
  dsp->si = dsp->so = 0;
  dsp->k = dsp->l = dsp->m = dsp->n = 0;
  dsp->a = dsp->b = 0;
  dsp->tr = dsp->trb = dsp->dr = 0;
  dsp->p0 = dsp->p1 = dsp->ei = dsp->sic = dsp->soc = dsp->drc = dsp->dma = dsp->drs = 0;
  dsp->usf0 = dsp->usf1 = dsp->rqm = 0;
  dsp->si_ack = dsp->so_ack = 0;
  dsp->fa = Dsp1Flags{};
  dsp->fb = Dsp1Flags{};
  dsp->anchor = 0;
  dsp->remainder = 0;
  dsp->owed = 0;
}

// With anchor_pending set, the next dsp1_sync takes its time as the new anchor and executes
// nothing.
void dsp1_reset(Dsp1 *dsp) {
  if (!dsp) return;
  dsp1_clear_registers(dsp);
  dsp->anchor_pending = 1;
}

void dsp1_set_clock_anchor(Dsp1 *dsp, uint64_t master_clock) {
  if (!dsp) return;
  dsp->anchor = master_clock;
  dsp->anchor_pending = 0;
}

// -1 means the environment switch has not been read yet; 0 and 1 are the cached answer.
static int s_trace = -1;

bool dsp1_trace_on(void) {
  if (s_trace < 0) {
    s_trace = env_switch_on("HALVEX_DSP1_TIMING_TRACE");
  }
  return s_trace == 1;
}

// A negative value returns to the unread state, so the next dsp1_trace_on reads the environment
// again.
void dsp1_trace_override(int on) { s_trace = on < 0 ? -1 : on != 0; }

// The cycle count that trace_ready reports restarts at each stage change.
void dsp1_trace_stage_up(Dsp1 *dsp) {
  dsp->trace.stage++;
  dsp->trace.stage_start = dsp->instructions;
}

// Bit 12 shows DRS only in 16-bit mode. For example, rqm=1, drc=1, drs=1 gives 0x8400, and the
// same with drc=0 gives 0x9000.
uint16_t dsp1_status_word(const Dsp1 *d) {
  return (uint16_t)(d->rqm << 15 | d->usf1 << 14 | d->usf0 << 13 | ((d->drs && !d->drc) ? 1 : 0) << 12 |
                    d->dma << 11 | d->drc << 10 | d->soc << 9 | d->sic << 8 | d->ei << 7 | d->p1 << 1 | d->p0);
}

uint8_t dsp1_read(Dsp1 *dsp, int select) {
  if (!dsp) return 0;
  dsp->host_reads++;
  if (select & 1) return (uint8_t)(dsp1_status_word(dsp) >> 8);
  // With DRC set the port is 8 bits wide: each read returns the low byte and clears RQM.
  if (dsp->drc) {
    dsp->rqm = 0;
    return (uint8_t)dsp->dr;
  }
  // In 16-bit mode DRS marks which half comes next. The first read returns the low byte and sets
  // DRS; the second returns the high byte and clears both RQM and DRS.
  if (!dsp->drs) {
    dsp->drs = 1;
    return (uint8_t)dsp->dr;
  }
  dsp->rqm = 0;
  dsp->drs = 0;
  if (dsp1_trace_on()) dsp1_trace_stage_up(dsp);
  return (uint8_t)(dsp->dr >> 8);
}

void dsp1_write(Dsp1 *dsp, int select, uint8_t value) {
  if (!dsp || (select & 1)) return;
  dsp->host_writes++;
  if (dsp->drc) {
    // A byte written in 8-bit mode while RQM is set counts as a new command: it is tallied and
    // starts a fresh trace.
    if (dsp->rqm) {
      dsp->command_counts[value]++;
      dsp->trace = Dsp1Trace{};
      dsp->trace.command = value;
      dsp->trace.stage_start = dsp->instructions;
    }
    dsp->rqm = 0;
    dsp->dr = (uint16_t)((dsp->dr & 0xFF00) | value);
    if (dsp1_trace_on()) dsp1_trace_stage_up(dsp);
    return;
  }
  // 16-bit writes mirror dsp1_read: the first byte fills the low half and sets DRS, and the second
  // fills the high half and ends the request.
  if (!dsp->drs) {
    dsp->drs = 1;
    dsp->dr = (uint16_t)((dsp->dr & 0xFF00) | value);
    return;
  }
  dsp->rqm = 0;
  dsp->drs = 0;
  dsp->dr = (uint16_t)(value << 8 | (dsp->dr & 0xFF));
  if (dsp1_trace_on()) {
    if (dsp->trace.input_count < kDsp1TraceInputs) dsp->trace.inputs[dsp->trace.input_count++] = dsp->dr;
    dsp1_trace_stage_up(dsp);
  }
}

// ---- accessors -------------------------------------------------------------

uint8_t dsp1_read_data_ram(const Dsp1 *dsp, uint32_t address) {
  if (!dsp) return 0;
  // Byte addresses map onto 16-bit words, with odd addresses giving the high byte. For example,
  // address 0x103 reads the high byte of word 0x81, and bits above 0x1FF are ignored.
  const uint16_t word = dsp->data_ram[(address & 0x1FF) >> 1];
  return (uint8_t)(address & 1 ? word >> 8 : word);
}

void dsp1_write_data_ram(Dsp1 *dsp, uint32_t address, uint8_t value) {
  if (!dsp) return;
  uint16_t &word = dsp->data_ram[(address >> 1) & 0xFF];
  word = address & 1 ? (uint16_t)((word & 0x00FF) | value << 8) : (uint16_t)((word & 0xFF00) | value);
}

int dsp1_firmware_loaded(const Dsp1 *dsp) { return dsp && dsp->firmware_loaded ? 1 : 0; }
int dsp1_hle_active(const Dsp1 *) { return 0; }
int dsp1_hle_failed(const Dsp1 *) { return 0; }
int dsp1_hle_failed_command(const Dsp1 *) { return 0; }
uint64_t dsp1_instructions_executed(const Dsp1 *dsp) { return dsp ? dsp->instructions : 0; }
uint64_t dsp1_host_reads(const Dsp1 *dsp) { return dsp ? dsp->host_reads : 0; }
uint64_t dsp1_host_writes(const Dsp1 *dsp) { return dsp ? dsp->host_writes : 0; }
uint64_t dsp1_command_count(const Dsp1 *dsp, uint8_t command) { return dsp ? dsp->command_counts[command] : 0; }
const char *dsp1_build_implementation(void) { return "LLE"; }

// ---- saved state -----------------------------------------------------------
//
// 716 bytes, little-endian: data RAM (512), the registers (76), flags A and
// B (6 each), owed cycles (8), clock remainder (4), the high-level block
// (104, zero here). The image is built from the live record first, so that a
// stream that only checks lengths leaves the record as it was.

namespace {

// Moves one field at a time between the record and a byte image, in the direction set by save, and
// advances p by the field's width. Sharing a single walk for both directions keeps the save and
// load layouts identical.
struct Cursor {
  uint8_t *p;
  bool save;
  void u8(uint8_t &v) {
    if (save) *p = v;
    else v = *p;
    p++;
  }
  void u16(uint16_t &v) {
    if (save) p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8);
    else v = (uint16_t)(p[0] | p[1] << 8);
    p += 2;
  }
  void s16(int16_t &v) {
    uint16_t u = (uint16_t)v;
    u16(u);
    v = (int16_t)u;
  }
  void u32(uint32_t &v) {
    for (int k = 0; k < 4; k++) {
      if (save) p[k] = (uint8_t)(v >> 8 * k);
    }
    if (!save) v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    p += 4;
  }
  void s64(int64_t &v) {
    uint64_t u = (uint64_t)v;
    for (int k = 0; k < 8; k++) {
      if (save) p[k] = (uint8_t)(u >> 8 * k);
    }
    if (!save) {
      u = 0;
      for (int k = 0; k < 8; k++) u |= (uint64_t)p[k] << 8 * k;
      v = (int64_t)u;
    }
    p += 8;
  }
  void flags(Dsp1Flags &f) {
    u8(f.ov0), u8(f.ov1), u8(f.z), u8(f.c), u8(f.s0), u8(f.s1);
  }
};

// The field order is the state layout and adds up to kDsp1StateSize bytes, so adding or reordering
// a field changes the format.
void walk(Dsp1 *d, uint8_t *image, bool save) {
  Cursor c{image, save};
  for (uint16_t &w : d->data_ram) c.u16(w);
  for (uint16_t &w : d->stack) c.u16(w);
  c.u16(d->pc), c.u16(d->rp), c.u16(d->dp);
  c.u8(d->sp);
  // The pad byte is written as zero and discarded on load.
  uint8_t pad = 0;
  c.u8(pad);
  c.u16(d->si), c.u16(d->so);
  c.s16(d->k), c.s16(d->l), c.s16(d->m), c.s16(d->n), c.s16(d->a), c.s16(d->b);
  c.u16(d->tr), c.u16(d->trb), c.u16(d->dr);
  // These are in ascending bit order of the status word.
  uint8_t *const status[11] = {&d->p0, &d->p1,  &d->ei,   &d->sic,  &d->soc, &d->drc,
                               &d->dma, &d->drs, &d->usf0, &d->usf1, &d->rqm};
  for (uint8_t *f : status) c.u8(*f);
  c.u8(d->si_ack), c.u8(d->so_ack);
  pad = 0;
  c.u8(pad);
  c.flags(d->fa), c.flags(d->fb);
  c.s64(d->owed);
  c.u32(d->remainder);
  for (uint8_t &b : d->hle_block) c.u8(b);
}

// Values from a state block index tables and feed shifts: each is cut to the
// width the hardware has, and the clock account to what one sync can owe.
void mask_loaded(Dsp1 *d) {
  // Each mask matches the width the interpreter uses: 11-bit PC and stack entries, 10-bit RP,
  // 8-bit DP and a 16-entry stack.
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 0xF;
  for (uint16_t &w : d->stack) w &= 0x7FF;
  uint8_t *const bits[] = {&d->p0,    &d->p1,    &d->ei,     &d->sic,    &d->soc,    &d->drc,   &d->dma,
                           &d->drs,   &d->usf0,  &d->usf1,   &d->rqm,    &d->si_ack, &d->so_ack, &d->fa.ov0,
                           &d->fa.ov1, &d->fa.z, &d->fa.c,   &d->fa.s0,  &d->fa.s1,  &d->fb.ov0, &d->fb.ov1,
                           &d->fb.z,  &d->fb.c,  &d->fb.s0,  &d->fb.s1};
  // Flags are compared as 0 or 1 elsewhere, for example f.s0 == f.s1 in the ALU, so only the low
  // bit is kept.
  for (uint8_t *b : bits) *b &= 1;
  if (d->owed < 0) d->owed = 0;
  // A finished sync owes nothing; more than a frame's worth is no state this
  // program saved, and would stall the next sync.
  if (d->owed > (int64_t)(kDsp1ClockHz / 50)) d->owed = (int64_t)(kDsp1ClockHz / 50);
  // Keeps the remainder below kDsp1MasterHz, the range dsp1_sync leaves it in.
  d->remainder %= (uint32_t)kDsp1MasterHz;
  std::memset(d->hle_block, 0, sizeof d->hle_block);
}

}  // namespace

void dsp1_saveload(Dsp1 *dsp, SaveLoadStream *stream) {
  if (!dsp || !stream) return;
  uint8_t image[kDsp1StateSize];
  walk(dsp, image, true);
  sl_transfer(stream, image, sizeof image);
  // A save or a failed load stops here with the record untouched. Only a good load copies the
  // image back, masks it and re-anchors the clock.
  if (sl_saving(stream) || stream->error) return;
  walk(dsp, image, false);
  mask_loaded(dsp);
  dsp->anchor_pending = 1;
}
