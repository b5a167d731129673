// The CX4's program cache and instruction set.
#include <cstdio>

#include "coprocessors/cx4.h"
#include "coprocessors/cx4_internal.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;

// Widens bit 23 into a 32-bit sign, so 24-bit values can use signed host arithmetic.
uint32_t sign_extend24(uint32_t v) { return (v & 0x800000) ? (v | 0xFF000000u) : (v & kMask24); }

// N is bit 23; Z tests only the low 24 bits.
void set_nz(Cx4 *cx4, uint32_t r) {
  cx4->reg.n = (r >> 23) & 1;
  cx4->reg.z = (r & kMask24) == 0;
}

// C is the carry out of bit 23. V is set when x and y share a sign and the result does not. For
// example, 0x7FFFFF + 1 gives 0x800000 with N = 1, V = 1 and C = 0.
uint32_t alg_add(Cx4 *cx4, uint32_t x, uint32_t y) {
  const uint32_t sum = x + y;
  const uint32_t r = sum & kMask24;
  set_nz(cx4, r);
  cx4->reg.c = sum > kMask24;
  cx4->reg.v = (((x ^ r) & ~(x ^ y)) >> 23) & 1;
  return r;
}

// x - y. Signed overflow needs operands of opposite signs and a result
// whose sign differs from x (0 - 1 = -1 does not overflow).
uint32_t alg_sub(Cx4 *cx4, uint32_t x, uint32_t y) {
  // Both operands are below 2^24, so the int32 difference is exact. C means no borrow; for
  // example, 0 - 1 gives 0xFFFFFF with C = 0.
  const int32_t diff = (int32_t)x - (int32_t)y;
  const uint32_t r = (uint32_t)diff & kMask24;
  set_nz(cx4, r);
  cx4->reg.c = diff >= 0;
  cx4->reg.v = (((x ^ r) & (x ^ y)) >> 23) & 1;
  return r;
}

// A count of 24 fills every bit with the sign, and counts above 24 leave the value unchanged. For
// example, 0x800000 shifted by 4 gives 0xF80000.
uint32_t alg_asr(uint32_t a, uint32_t n) {
  if (n > 24) return a;
  if (n == 24) return (a & 0x800000) ? kMask24 : 0;
  return (uint32_t)((int32_t)sign_extend24(a) >> n) & kMask24;
}

// This is a rotate within 24 bits; for example, 0x000001 rotated by 1 gives 0x800000. Counts of 0
// and 24 or more return the value unchanged.
uint32_t alg_ror(uint32_t a, uint32_t n) {
  if (n == 0 || n >= 24) return a;
  return ((a >> n) | (a << (24 - n))) & kMask24;
}

// Records the address and selects the page before fetching. Each of the 256 little-endian words is
// charged one access cost, even though two bytes are read. It returns true in every case.
bool load_into(Cx4 *cx4, int target, uint32_t address) {
  Cx4Control &c = cx4->ctl;
  c.cache_addr[target] = address;
  c.cache_page = (uint8_t)target;
  for (int i = 0; i < 256; i++) {
    const uint32_t at = (address + 2u * i) & kMask24;
    cx4_step(cx4, cx4_access_cost(cx4, at));
    cx4->cache[target][i] =
        (uint16_t)(cx4_bus_read(cx4, at) | cx4_bus_read(cx4, (at + 1) & kMask24) << 8);
  }
  return true;
}

uint32_t page_address(const Cx4 *cx4) {
  // For example, page 2 with a cache base of 0x008000 gives 0x008400; the sum wraps at 24 bits.
  return ((uint32_t)cx4->reg.page * 512u + cx4->ctl.cache_base) & kMask24;
}

// PC moves on by one; past the end of a cache page the program continues in
// cache page 1 at page P, unless it already runs there or that page is
// locked, in which case the chip halts.
void advance_pc(Cx4 *cx4) {
  cx4->reg.pc++;
  if (cx4->reg.pc != 0) return;
  Cx4Control &c = cx4->ctl;
  if (c.cache_page == 1 || c.cache_lock[1]) {
    cx4_halt(cx4);
    return;
  }
  c.cache_page = 1;
  // The next page comes from P, so the program must set P before running off the end of the page.
  cx4->reg.page = cx4->reg.p & 0x7FFF;
  const uint32_t address = page_address(cx4);
  if (c.cache_addr[1] != address) load_into(cx4, 1, address);
}

// Bit 9 selects a far jump to page P. The new page is loaded by cx4_cache at the next cx4_execute.
// The 2 cycles come on top of the 1 that each instruction pays.
void insn_jmp(Cx4 *cx4, uint16_t op) {
  if (op & 0x200) cx4->reg.page = cx4->reg.p & 0x7FFF;
  cx4->reg.pc = (uint8_t)op;
  cx4_step(cx4, 2);
}

void insn_jsr(Cx4 *cx4, uint16_t op) {
  for (int i = 7; i > 0; i--) cx4->stack[i] = cx4->stack[i - 1];
  // PC has already moved past the JSR, so RTS resumes after it. Ninefold nesting drops the oldest
  // entry.
  cx4->stack[0] = ((uint32_t)cx4->reg.page << 8) + cx4->reg.pc;
  insn_jmp(cx4, op);
}

// The emptied bottom slot is refilled with 0.
void insn_rts(Cx4 *cx4) {
  const uint32_t entry = cx4->stack[0];
  for (int i = 0; i < 7; i++) cx4->stack[i] = cx4->stack[i + 1];
  cx4->stack[7] = 0;
  cx4->reg.page = (uint16_t)((entry >> 8) & 0x7FFF);
  cx4->reg.pc = (uint8_t)entry;
  cx4_step(cx4, 2);
}

// Bits 8-9 choose V, C, Z or N. When the flag equals bit 0, the next instruction is stepped over
// for one extra cycle.
void insn_skip(Cx4 *cx4, uint16_t op) {
  uint8_t flag;
  switch ((op >> 8) & 3) {
    case 0: flag = cx4->reg.v; break;
    case 1: flag = cx4->reg.c; break;
    case 2: flag = cx4->reg.z; break;
    default: flag = cx4->reg.n; break;
  }
  if (flag == (op & 1)) {
    advance_pc(cx4);
    cx4_step(cx4, 1);
  }
}

void insn_rdrom(Cx4 *cx4, uint32_t index) {
  // The index keeps 10 bits; callers pass A or the opcode, whose bits 8-9 pick the table.
  index &= 0x3FF;
  if (!cx4->data_rom_loaded && !cx4->rdrom_warned) {
    cx4->rdrom_warned = 1;
    std::fprintf(stderr,
                 "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                 "[cx4] every result derived from it will be wrong (reading zeros).\n"
                 "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  cx4->reg.rom_data = cx4->data_rom[index] & kMask24;
  cx4->rdrom_hits++;
  cx4->rdrom_bitmap[index >> 3] |= (uint8_t)(1u << (index & 7));
  // Blocks 0-3 are the four 256-entry quarters of the data ROM.
  cx4->rdrom_block_hits[(index >> 8) & 3]++;
  if (!cx4->rdrom_range_valid) {
    cx4->rdrom_lowest = cx4->rdrom_highest = index;
    cx4->rdrom_range_valid = 1;
  } else {
    if (index < cx4->rdrom_lowest) cx4->rdrom_lowest = index;
    if (index > cx4->rdrom_highest) cx4->rdrom_highest = index;
  }
}

uint32_t ram_index(uint32_t address) {
  address &= 0xFFF;
  // $C00-$FFF is not RAM; the chip folds it onto $800-$BFF.
  return address >= 0xC00 ? address - 0x400 : address;
}

// Lanes 0-2 select a byte of ram_data; lane 3 does nothing.
void read_ram_lane(Cx4 *cx4, int lane, uint32_t address) {
  if (lane > 2) return;
  const uint32_t shift = 8u * lane;
  cx4->reg.ram_data = (cx4->reg.ram_data & ~(0xFFu << shift)) | (uint32_t)cx4->data_ram[ram_index(address)] << shift;
}

void write_ram_lane(Cx4 *cx4, int lane, uint32_t address) {
  if (lane > 2) return;
  cx4->data_ram[ram_index(address)] = (uint8_t)(cx4->reg.ram_data >> (8 * lane));
}

// Reads of 0x2E and 0x2F start a bus read at MAR and return 0. The byte arrives in MDR later, with
// the ROM or the RAM wait count.
uint32_t cx4_read_register(Cx4 *cx4, uint8_t number) {
  Cx4Registers &r = cx4->reg;
  static const uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                          0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                          0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
  number &= 0x7F;
  // Bit 7 is dropped, and 0x70-0x7F mirror r[0]-r[15].
  if (number >= 0x60) return r.r[number & 15];
  if (number >= 0x50) return kConstants[number & 15];
  switch (number) {
    // Register 0x01 is bits 24-47 of the product; 0x02 is bits 0-23.
    case 0x01: return (uint32_t)(r.mul >> 24) & kMask24;
    case 0x02: return (uint32_t)r.mul & kMask24;
    case 0x03: return r.mdr;
    case 0x08: return r.rom_data;
    case 0x0C: return r.ram_data;
    case 0x13: return r.mar;
    case 0x1C: return r.dpr;
    case 0x20: return r.pc;
    case 0x28: return r.p;
    case 0x2E: cx4_start_bus(cx4, true, false); return 0;
    case 0x2F: cx4_start_bus(cx4, false, false); return 0;
    default: return 0;
  }
}

// Writes to 0x2E and 0x2F ignore the value and start a bus write of MDR's low byte at MAR.
void cx4_write_register(Cx4 *cx4, uint8_t number, uint32_t value) {
  Cx4Registers &r = cx4->reg;
  value &= kMask24;
  number &= 0x7F;
  if (number >= 0x60) {
    r.r[number & 15] = value;
    return;
  }
  switch (number) {
    case 0x01: r.mul = (r.mul & 0xFFFFFFull) | (uint64_t)value << 24; break;
    case 0x02: r.mul = (r.mul & 0xFFFFFF000000ull) | value; break;
    case 0x03: r.mdr = value; break;
    case 0x08: r.rom_data = value; break;
    case 0x0C: r.ram_data = value; break;
    case 0x13: r.mar = value; break;
    case 0x1C: r.dpr = value; break;
    case 0x20: r.pc = (uint8_t)value; break;
    case 0x28: r.p = (uint16_t)(value & 0x7FFF); break;
    case 0x2E: cx4_start_bus(cx4, true, true); break;
    case 0x2F: cx4_start_bus(cx4, false, true); break;
    default: break;
  }
}

bool flag_of(const Cx4 *cx4, int which) {  // 0 Z, 1 C, 2 N, 3 V
  switch (which) {
    case 0: return cx4->reg.z;
    case 1: return cx4->reg.c;
    case 2: return cx4->reg.n;
    default: return cx4->reg.v;
  }
}

void execute_opcode(Cx4 *cx4, uint16_t op) {
  static const uint8_t shifts[4] = {0, 1, 8, 16};
  Cx4Registers &r = cx4->reg;
  const uint8_t imm = (uint8_t)op;
  const uint8_t reg = op & 0x7F;
  const int lane = (op >> 8) & 3;
  // Bits 8-9 shift A left by 0, 1, 8 or 16 before the ALU uses it. For example, A = 0x000123 with
  // a shift of 8 gives 0x012300.
  const uint32_t a_shifted = (r.a << shifts[(op >> 8) & 3]) & kMask24;
  // The group is the top six opcode bits.
  const int group = op >> 10;
  // The ALU groups come in pairs: register operand, then immediate.
  auto operand = [&]() -> uint32_t { return (group & 1) ? imm : cx4_read_register(cx4, reg); };
  switch (group) {
    case 0x02: insn_jmp(cx4, op); return;
    case 0x03: case 0x04: case 0x05: case 0x06:
      // Groups 3-6 test Z, C, N and V in that order; an untested flag falls through with no cost.
      if (flag_of(cx4, group - 0x03)) insn_jmp(cx4, op);
      return;
    case 0x07:
      // Charges the remaining countdown, which lets cx4_step complete the transfer.
      if (cx4->ctl.bus_pending) cx4_step(cx4, cx4->ctl.bus_countdown);
      return;
    case 0x09: insn_skip(cx4, op); return;
    case 0x0A: insn_jsr(cx4, op); return;
    case 0x0B: case 0x0C: case 0x0D: case 0x0E:
      if (flag_of(cx4, group - 0x0B)) insn_jsr(cx4, op);
      return;
    case 0x0F: insn_rts(cx4); return;
    case 0x10: r.mar = (r.mar + 1) & kMask24; return;
    // These compare forms set the flags only; A is unchanged.
    case 0x12: alg_sub(cx4, cx4_read_register(cx4, reg), a_shifted); return;
    case 0x13: alg_sub(cx4, imm, a_shifted); return;
    case 0x14: alg_sub(cx4, a_shifted, cx4_read_register(cx4, reg)); return;
    case 0x15: alg_sub(cx4, a_shifted, imm); return;
    case 0x16:
      // Sign-extends A's low byte (0x59) or low word (0x5A) to 24 bits.
      if ((op & 0xFF00) == 0x5900) {
        r.a = (r.a & 0x80) ? (r.a | 0xFFFF00) : (r.a & 0xFF);
        set_nz(cx4, r.a);
      } else if ((op & 0xFF00) == 0x5A00) {
        r.a = (r.a & 0x8000) ? (r.a | 0xFF0000) : (r.a & 0xFFFF);
        set_nz(cx4, r.a);
      }
      return;
    case 0x18:
      switch ((op >> 8) & 3) {
        case 0: r.a = cx4_read_register(cx4, reg); break;
        case 1: r.mdr = cx4_read_register(cx4, reg); break;
        case 2: r.mar = cx4_read_register(cx4, reg); break;
        // P is taken straight from r[], not through cx4_read_register.
        default: r.p = (uint16_t)(r.r[op & 15] & 0x7FFF); break;
      }
      return;
    case 0x19:
      switch ((op >> 8) & 3) {
        case 0: r.a = imm; break;
        case 1: r.mdr = imm; break;
        case 2: r.mar = imm; break;
        default: r.p = imm; break;
      }
      return;
    case 0x1A: read_ram_lane(cx4, lane, r.a); return;
    case 0x1B: read_ram_lane(cx4, lane, imm + r.dpr); return;
    case 0x1C: insn_rdrom(cx4, r.a); return;
    // The opcode's bits 8-9 and its immediate form a 10-bit index.
    case 0x1D: insn_rdrom(cx4, op); return;
    case 0x1F:
      // 0x7C sets P's low byte; 0x7D sets its high 7 bits.
      if ((op & 0xFF00) == 0x7C00) r.p = (uint16_t)((r.p & 0x7F00) + imm);
      else if ((op & 0xFF00) == 0x7D00) r.p = (uint16_t)((r.p & 0x00FF) | (op & 0x7F) << 8);
      return;
    case 0x20: case 0x21: r.a = alg_add(cx4, a_shifted, operand()); return;
    case 0x22: case 0x23: r.a = alg_sub(cx4, operand(), a_shifted); return;
    case 0x24: case 0x25: r.a = alg_sub(cx4, a_shifted, operand()); return;
    case 0x26: {
      // This is a signed 24-by-24-bit multiply kept to 48 bits; for example, A = 0xFFFFFF (-1)
      // times 2 gives 0xFFFFFFFFFFFE.
      const int64_t product = (int64_t)(int32_t)sign_extend24(r.a) * (int32_t)sign_extend24(cx4_read_register(cx4, reg));
      r.mul = (uint64_t)product & 0xFFFFFFFFFFFFull;
      return;
    }
    case 0x27: {
      // The immediate counts as unsigned here.
      const int64_t product = (int64_t)(int32_t)sign_extend24(r.a) * (int64_t)imm;
      r.mul = (uint64_t)product & 0xFFFFFFFFFFFFull;
      return;
    }
    case 0x28: case 0x29: r.a = (~operand() ^ a_shifted) & kMask24; set_nz(cx4, r.a); return;
    case 0x2A: case 0x2B: r.a = (operand() ^ a_shifted) & kMask24; set_nz(cx4, r.a); return;
    case 0x2C: case 0x2D: r.a = (operand() & a_shifted) & kMask24; set_nz(cx4, r.a); return;
    case 0x2E: case 0x2F: r.a = (operand() | a_shifted) & kMask24; set_nz(cx4, r.a); return;
    case 0x30: case 0x31: {
      const uint32_t n = operand() & 31;
      // This is a logical shift; counts of 25-31 clear A.
      r.a = n > 24 ? 0 : (r.a >> n) & kMask24;
      set_nz(cx4, r.a);
      return;
    }
    case 0x32: case 0x33: r.a = alg_asr(r.a, operand() & 31); set_nz(cx4, r.a); return;
    case 0x34: case 0x35: r.a = alg_ror(r.a, operand() & 31); set_nz(cx4, r.a); return;
    case 0x36: case 0x37: {
      const uint32_t n = operand() & 31;
      r.a = n > 24 ? 0 : (r.a << n) & kMask24;
      set_nz(cx4, r.a);
      return;
    }
    case 0x38:
      // 0xE0 stores A and 0xE1 stores MDR into the numbered register.
      if ((op & 0xFF00) == 0xE000) cx4_write_register(cx4, reg, r.a);
      else if ((op & 0xFF00) == 0xE100) cx4_write_register(cx4, reg, r.mdr);
      return;
    case 0x3A: write_ram_lane(cx4, lane, r.a); return;
    case 0x3B: write_ram_lane(cx4, lane, imm + r.dpr); return;
    case 0x3C: {
      const uint32_t t = r.a;
      // Swaps A with r[n].
      r.a = r.r[op & 15] & kMask24;
      r.r[op & 15] = t;
      return;
    }
    case 0x3E: r.a = 0; r.p = 0; r.ram_data = 0; r.dpr = 0; return;
    case 0x3F: cx4_halt(cx4); return;
    default: return;  // NOP
  }
}

}  // namespace

// Clears the request first, so the sync loop never repeats it. A hit in either page needs no
// fetch. A miss fills the other page, or the current one if the other is locked. With both pages
// locked it returns false, and cx4_execute halts.
bool cx4_cache(Cx4 *cx4) {
  Cx4Control &c = cx4->ctl;
  c.cache_pending = 0;
  const uint32_t address = page_address(cx4);
  if (c.cache_addr[c.cache_page] == address) return true;
  if (c.cache_addr[c.cache_page ^ 1] == address) {
    c.cache_page ^= 1;
    return true;
  }
  int target = c.cache_page ^ 1;
  if (c.cache_lock[target]) {
    target = c.cache_page;
    if (c.cache_lock[target]) return false;
  }
  return load_into(cx4, target, address);
}

// Every instruction first makes sure its page is cached, which also applies any page change a jump
// made.
void cx4_execute(Cx4 *cx4) {
  if (!cx4_cache(cx4)) {
    cx4_halt(cx4);
    return;
  }
  const uint16_t op = cx4->cache[cx4->ctl.cache_page][cx4->reg.pc];
  // PC advances before the opcode runs, so a jump overwrites it and a JSR pushes the address of
  // the next instruction.
  advance_pc(cx4);
  cx4_step(cx4, 1);
  cx4->instructions++;
  execute_opcode(cx4, op);
}
