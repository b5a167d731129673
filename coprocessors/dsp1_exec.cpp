// The uPD77C25 interpreter: one 24-bit instruction per DSP cycle, and the
// clock that turns master-clock time into cycles with an exact remainder so
// that none are lost or gained over a long run.
#include <cstdio>

#include "coprocessors/dsp1_internal.h"

namespace {

inline uint16_t &ram_at(Dsp1 *d) { return d->data_ram[d->dp & 0xFF]; }

// Everything a bus read can deliver (bits 4-7 of an operation).
uint16_t bus_source(Dsp1 *d, unsigned source) {
  switch (source) {
    case 0: return d->trb;
    case 1: return (uint16_t)d->a;
    case 2: return (uint16_t)d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    // Source 7 yields 0x7FFF when A's sticky sign S1 is set and 0x8000 when it is clear.
    case 7: return d->fa.s1 ? 0x7FFF : 0x8000;
    // Reading DR through source 8 raises RQM; the host's transfers clear it again.
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return dsp1_status_word(d);
    case 11:
    case 12: return d->si;
    case 13: return (uint16_t)d->k;
    case 14: return (uint16_t)d->l;
    default: return ram_at(d);
  }
}

// Bits 12 (DRS) and 15 (RQM) are not taken from v. DRS is cleared if DRC was set before the write.
void write_status(Dsp1 *d, uint16_t v) {
  const uint8_t old_drc = d->drc;
  d->p0 = v & 1;
  d->p1 = (v >> 1) & 1;
  d->ei = (v >> 7) & 1;
  d->sic = (v >> 8) & 1;
  d->soc = (v >> 9) & 1;
  d->drc = (v >> 10) & 1;
  d->dma = (v >> 11) & 1;
  d->usf0 = (v >> 13) & 1;
  d->usf1 = (v >> 14) & 1;
  d->drs = d->drs && !old_drc;  // RQM keeps its value
}

// A load destination (bits 0-3 of an operation or a load immediate).
void bus_destination(Dsp1 *d, unsigned dest, uint16_t v) {
  switch (dest) {
    case 0: break;
    case 1: d->a = (int16_t)v; break;
    case 2: d->b = (int16_t)v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    // Writing DR raises RQM for the host.
    case 6: d->dr = v; d->rqm = 1; break;
    case 7: write_status(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = (int16_t)v; break;
    // Destinations 11 and 12 load one multiplier operand from the bus and fetch the other in the
    // same step, from data ROM at RP or from RAM at DP | 0x40.
    case 11: d->k = (int16_t)v; d->l = (int16_t)d->data_rom[d->rp & 0x3FF]; break;
    case 12: d->l = (int16_t)v; d->k = (int16_t)d->data_ram[(d->dp | 0x40) & 0xFF]; break;
    case 13: d->l = (int16_t)v; break;
    case 14: d->trb = v; break;
    default: ram_at(d) = v; break;
  }
}

// Combines accumulator q with operand p (RAM at DP, the bus, M or N) and sets that accumulator's
// flags. Carry-in comes from the other accumulator's carry flag.
void alu(Dsp1 *d, unsigned op, unsigned pselect, bool use_b, uint16_t bus) {
  int16_t &acc = use_b ? d->b : d->a;
  Dsp1Flags &f = use_b ? d->fb : d->fa;
  const uint16_t cin = use_b ? d->fa.c : d->fb.c;
  const uint16_t q = (uint16_t)acc;
  uint16_t p;
  switch (pselect) {
    case 0: p = ram_at(d); break;
    case 1: p = bus; break;
    case 2: p = (uint16_t)d->m; break;
    default: p = (uint16_t)d->n; break;
  }
  uint16_t r;
  switch (op) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = (uint16_t)(q - p); break;
    case 5: r = (uint16_t)(q + p); break;
    case 6: r = (uint16_t)(q - p - cin); break;
    case 7: r = (uint16_t)(q + p + cin); break;
    // Setting p = 1 lets the overflow and carry formulas below see the real operand.
    case 8: p = 1; r = (uint16_t)(q - 1); break;
    case 9: p = 1; r = (uint16_t)(q + 1); break;
    case 10: r = (uint16_t)~q; break;
    case 11: r = (uint16_t)((q >> 1) | (q & 0x8000)); break;
    case 12: r = (uint16_t)((q << 1) | cin); break;
    case 13: r = (uint16_t)((q << 2) | 3); break;
    case 14: r = (uint16_t)((q << 4) | 15); break;
    default: r = (uint16_t)(q >> 8 | q << 8); break;
  }
  // Sign, zero and the sticky sign come first, S1 following S0 only while
  // no earlier overflow holds it; carry and overflows follow.
  f.s0 = r >> 15;
  f.z = r == 0;
  if (!f.ov1) f.s1 = f.s0;
  switch (op) {
    case 4: case 5: case 6: case 7: case 8: case 9: {
      const bool add = op == 5 || op == 7 || op == 9;
      // Overflow is bit 15 of this word. For example, 0x7FFF + 1 gives r = 0x8000 and ovw =
      // 0x8001, so OV0 = 1 and carry = 0.
      const uint16_t ovw = add ? (uint16_t)((r ^ q) & (r ^ p)) : (uint16_t)((r ^ q) & (q ^ p));
      f.ov0 = ovw >> 15;
      // The carry out of bit 15 is the carry into bit 15 (bit 15 of r ^ q ^ p) flipped by
      // overflow.
      f.c = ((r ^ q ^ p ^ ovw) >> 15) & 1;
      // The first overflow sets OV1, which freezes S1. A later overflow keeps OV1 only when S0
      // matches that frozen S1.
      if (f.ov0) f.ov1 = f.ov1 ? (f.s0 == f.s1) : 1;
      break;
    }
    case 11: f.c = q & 1; f.ov0 = f.ov1 = 0; break;
    case 12: f.c = q >> 15; f.ov0 = f.ov1 = 0; break;
    default: f.c = f.ov0 = f.ov1 = 0; break;
  }
  acc = (int16_t)r;
}

void operation(Dsp1 *d, uint32_t w) {
  // The fields are: destination in bits 0-3, source in 4-7, ALU op in 16-19, P select in 20-21 and
  // accumulator B in bit 15. Op 0 skips the ALU, but the bus transfer still happens.
  const unsigned dest = w & 15, source = (w >> 4) & 15, op = (w >> 16) & 15;
  const uint16_t bus = bus_source(d, source);
  if (op) alu(d, op, (w >> 20) & 3, (w >> 15) & 1, bus);
  bus_destination(d, dest, bus);
  // Steps or clears DP's low nibble (bits 13-14) and XORs its high nibble with bits 9-12, unless
  // DP was just loaded. For example, DP 0x2F with an increment and an XOR of 3 becomes 0x10.
  if (dest != 4) {
    uint16_t low = d->dp & 0x0F;
    switch ((w >> 13) & 3) {
      case 1: low = (low + 1) & 0x0F; break;
      case 2: low = (low - 1) & 0x0F; break;
      case 3: low = 0; break;
    }
    d->dp = (uint16_t)(((d->dp & 0xF0) ^ (((w >> 9) & 0x0F) << 4)) | low);
  }
  if (dest != 5 && ((w >> 8) & 1)) d->rp = (d->rp - 1) & 0x3FF;
}

// rqm_before is RQM as it stood before this instruction. Unlisted conditions never jump.
bool jump_taken(const Dsp1 *d, unsigned cond, bool rqm_before) {
  switch (cond) {
    case 0x080: return !d->fa.c;   case 0x082: return d->fa.c;
    case 0x084: return !d->fb.c;   case 0x086: return d->fb.c;
    case 0x088: return !d->fa.z;   case 0x08A: return d->fa.z;
    case 0x08C: return !d->fb.z;   case 0x08E: return d->fb.z;
    case 0x090: return !d->fa.ov0; case 0x092: return d->fa.ov0;
    case 0x094: return !d->fb.ov0; case 0x096: return d->fb.ov0;
    case 0x098: return !d->fa.ov1; case 0x09A: return d->fa.ov1;
    case 0x09C: return !d->fb.ov1; case 0x09E: return d->fb.ov1;
    case 0x0A0: return !d->fa.s0;  case 0x0A2: return d->fa.s0;
    case 0x0A4: return !d->fb.s0;  case 0x0A6: return d->fb.s0;
    case 0x0A8: return !d->fa.s1;  case 0x0AA: return d->fa.s1;
    case 0x0AC: return !d->fb.s1;  case 0x0AE: return d->fb.s1;
    case 0x0B0: return (d->dp & 15) == 0;
    case 0x0B1: return (d->dp & 15) != 0;
    case 0x0B2: return (d->dp & 15) == 15;
    case 0x0B3: return (d->dp & 15) != 15;
    case 0x0B4: return !d->si_ack; case 0x0B6: return d->si_ack;
    case 0x0B8: return !d->so_ack; case 0x0BA: return d->so_ack;
    case 0x0BC: return !rqm_before; case 0x0BE: return rqm_before;
    case 0x100: case 0x101: case 0x140: case 0x141: return true;
    default: return false;
  }
}

void jump(Dsp1 *d, uint32_t w, bool rqm_before) {
  const unsigned cond = (w >> 13) & 0x1FF;
  const uint16_t target = (w >> 2) & 0x7FF;
  if (cond == 0x000) {
    d->pc = d->so & 0x7FF;
    return;
  }
  if (!jump_taken(d, cond, rqm_before)) return;
  // PC already points past the call, so the pushed value is the return address. The 16-entry stack
  // wraps around.
  if (cond == 0x140 || cond == 0x141) {
    d->stack[d->sp] = d->pc;
    d->sp = (d->sp + 1) & 15;
  }
  d->pc = target;
}

// Commands whose input words the trace knows, with their counts.
int known_inputs(uint8_t command) {
  switch (command) {
    case 0x00: case 0x20: case 0x04: case 0x10: return 2;
    case 0x02: return 7;
    case 0x06: case 0x08: case 0x0C: case 0x28: return 3;
    case 0x0A: return 1;
    case 0x18: return 4;
    case 0x80: return 0;
    default: return -1;
  }
}

// When the stage reaches the command's input count plus one, the collected inputs are printed as
// well.
void trace_ready(Dsp1 *d) {
  const Dsp1Trace &t = d->trace;
  const unsigned long long since = (unsigned long long)(d->instructions - t.stage_start);
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", t.command, (unsigned)t.stage, since);
  const int inputs = known_inputs(t.command);
  if (inputs >= 0 && t.stage == inputs + 1) {
    std::fprintf(stderr, "[dsp1-compute] command=%02x input=", t.command);
    for (int k = 0; k < t.input_count; k++) std::fprintf(stderr, "%s%04x", k ? "," : "", t.inputs[k]);
    std::fprintf(stderr, " dsp_cycles=%llu\n", since);
  }
}

}  // namespace

void dsp1_step(Dsp1 *d) {
  // Capturing RQM here lets jumps test the pre-instruction value and makes trace_ready fire only
  // on a 0-to-1 change.
  const bool rqm_before = d->rqm;
  const uint32_t w = d->program_rom[d->pc & 0x7FF];
  // PC advances before execution, so return addresses point after the call.
  d->pc = (d->pc + 1) & 0x7FF;
  switch ((w >> 22) & 3) {
    case 0:
      operation(d, w);
      break;
    case 1:
      operation(d, w);
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2:
      jump(d, w, rqm_before);
      break;
    default:
      // Type 3 loads the 16 bits at 6-21 into destination bits 0-3.
      bus_destination(d, w & 15, (uint16_t)(w >> 6));
      break;
  }
  // The multiplier runs every step: M gets product >> 15, and N gets the product shifted left by
  // one. For example, K = L = 0x4000 gives M = 0x2000 and N = 0.
  const int32_t product = (int32_t)d->k * (int32_t)d->l;
  d->m = (int16_t)(product >> 15);
  d->n = (int16_t)(uint16_t)((uint32_t)product << 1);
  d->instructions++;
  if (!rqm_before && d->rqm && dsp1_trace_on()) trace_ready(d);
}

void dsp1_sync(Dsp1 *d, uint64_t master_clock) {
  // in_sync stops a nested call from running the DSP again during a sync.
  if (!d || d->in_sync) return;
  if (d->anchor_pending) {
    d->anchor = master_clock;
    d->anchor_pending = 0;
    return;
  }
  // An earlier time executes nothing and leaves the anchor where it is:
  // the cartridge's clock source can lag the frame driver's clock (the
  // start of the last instruction), and moving the anchor back to it would
  // replay the DSP time in between at the next sync. Resets and state loads
  // re-anchor explicitly.
  if (master_clock <= d->anchor) return;
  // (t - anchor) * 7.6 MHz overflows 64 bits only after 77 years of
  // emulated time between two syncs; the difference is capped well below.
  uint64_t elapsed = master_clock - d->anchor;
  if (elapsed > (1ull << 40)) elapsed = 1ull << 40;
  // The fraction of a cycle carries in remainder. For example, 21477272 elapsed ticks with
  // remainder 0 add exactly 7600000 cycles and leave remainder 0.
  const uint64_t x = elapsed * kDsp1ClockHz + d->remainder;
  d->anchor = master_clock;
  d->owed += (int64_t)(x / kDsp1MasterHz);
  d->remainder = (uint32_t)(x % kDsp1MasterHz);
  if (d->owed <= 0) return;
  // Without firmware, owed time is dropped rather than piling up, and the message prints once per
  // record.
  if (!d->firmware_loaded) {
    if (d->missing_reports++ == 0)
      std::fprintf(stderr,
                   "[dsp1] firmware missing; DSP-1 will not execute. Set HALVEX_DSP1_ROM or place "
                   "dsp1b.rom/dsp1.rom nearby.\n");
    d->owed = 0;
    return;
  }
  d->in_sync = 1;
  static bool guard_reported;
  const uint64_t bound = (uint64_t)d->owed + 4096;
  uint64_t executed = 0;
  while (d->owed > 0) {
    if (executed++ >= bound) {
      if (!guard_reported) std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      guard_reported = true;
      d->owed = 0;
      break;
    }
    dsp1_step(d);
    d->owed--;
  }
  d->in_sync = 0;
}
