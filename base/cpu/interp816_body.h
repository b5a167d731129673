// The 65C816 instruction set, written once for every bus it runs on.
// Included inside an anonymous namespace by a translation unit that first
// defines `Cpu816` (the Interp816Cpu record), ALWAYS_INLINE and the four bus
// primitives:
//   uint8_t rd8(Cpu816 *c, uint32_t address);
//   void wr8(Cpu816 *c, uint32_t address, uint8_t value);
//   uint16_t rd16(Cpu816 *c, uint32_t address_low, uint32_t address_high);
//   void wr16(Cpu816 *c, uint32_t low, uint32_t high, uint16_t value, uint8_t read_modify_write);
//   bool fetch16_fast(Cpu816 *c, uint16_t *out);  // both operand bytes at PC at once, or false
//                                                  // (then they are read one by one)
//   bool fetch24_fast(Cpu816 *c, uint32_t *out);  // the three of a long operand, the same way
//   bool push16_fast(Cpu816 *c, uint16_t value);  // a word pushed as one access, or false
//                                                  // (then it is pushed byte by byte)
//   bool pull16_fast(Cpu816 *c, uint16_t *out);   // a word pulled the same way
// The generic interpreter calls its owner's callbacks through them; the
// bridge's copy reaches the console bus directly, so that a plain ROM or
// work-RAM access costs no call. One source keeps both copies the same
// instruction set, cycle for cycle.
// The includer also brings in <cstddef> and <cstring>.
// No include guard: each includer wants its own copy.

// Base cycles of each opcode: 8-bit registers, direct page aligned, no
// page crossing, branch not taken, emulation-mode BRK and COP. The
// instructions add what depends on the run-time state.
const uint8_t kBaseCycles[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};


ALWAYS_INLINE uint8_t fetch8(Cpu816 *c) {
  uint8_t v = rd8(c, (uint32_t)c->PB << 16 | c->PC);
  c->PC++;
  return v;
}

ALWAYS_INLINE uint16_t fetch16(Cpu816 *c) {
  uint16_t v;
  if (fetch16_fast(c, &v)) {
    c->PC = (uint16_t)(c->PC + 2);
    return v;
  }
  uint8_t l = fetch8(c);
  return (uint16_t)(l | fetch8(c) << 8);
}

ALWAYS_INLINE uint32_t fetch24(Cpu816 *c) {
  uint32_t v;
  if (fetch24_fast(c, &v)) {
    c->PC = (uint16_t)(c->PC + 3);
    return v;
  }
  uint16_t l = fetch16(c);
  return l | (uint32_t)fetch8(c) << 16;
}

// Bank-0 word at a 16-bit address whose high byte wraps within the bank.
ALWAYS_INLINE uint16_t rd16_bank0(Cpu816 *c, uint16_t a) {
  return rd16(c, a, (uint16_t)(a + 1));
}

// ---- stack ----------------------------------------------------------------

ALWAYS_INLINE void push8(Cpu816 *c, uint8_t v) {
  wr8(c, c->SP, v);
  c->SP--;
  if (c->e) c->SP = (uint16_t)(0x0100 | (c->SP & 0xFF));
}

ALWAYS_INLINE uint8_t pull8(Cpu816 *c) {
  c->SP++;
  if (c->e) c->SP = (uint16_t)(0x0100 | (c->SP & 0xFF));
  return rd8(c, c->SP);
}

ALWAYS_INLINE void push16(Cpu816 *c, uint16_t v) {
  if (push16_fast(c, v)) return;
  push8(c, (uint8_t)(v >> 8));
  push8(c, (uint8_t)v);
}

ALWAYS_INLINE uint16_t pull16(Cpu816 *c) {
  uint16_t v;
  if (pull16_fast(c, &v)) return v;
  uint8_t l = pull8(c);
  return (uint16_t)(l | pull8(c) << 8);
}

// ---- flags ----------------------------------------------------------------

ALWAYS_INLINE void nz8(Cpu816 *c, uint32_t v) {
  c->z = (v & 0xFF) == 0;
  c->n = (v >> 7) & 1;
}

ALWAYS_INLINE void nz16(Cpu816 *c, uint32_t v) {
  c->z = (v & 0xFFFF) == 0;
  c->n = (v >> 15) & 1;
}

ALWAYS_INLINE void nzw(Cpu816 *c, uint32_t v, bool w8) {
  if (w8) nz8(c, v); else nz16(c, v);
}

// ---- addressing modes ----------------------------------------------------

struct Ea {
  uint32_t lo;
  uint32_t hi;
};

ALWAYS_INLINE Ea ea_long24(uint32_t a) { return {a & 0xFFFFFF, (a + 1) & 0xFFFFFF}; }
ALWAYS_INLINE Ea ea_bank0(uint32_t a) { return {a & 0xFFFF, (a + 1) & 0xFFFF}; }

ALWAYS_INLINE uint16_t dp_base(Cpu816 *c) {
  uint8_t op = fetch8(c);
  if (c->D & 0xFF) c->cycles_used++;
  return (uint16_t)(c->D + op);
}

ALWAYS_INLINE Ea ea_imm(Cpu816 *c, bool w8) {
  Ea e = {(uint32_t)c->PB << 16 | c->PC, (uint32_t)c->PB << 16 | (uint16_t)(c->PC + 1)};
  c->PC = (uint16_t)(c->PC + (w8 ? 1 : 2));
  return e;
}
ALWAYS_INLINE Ea ea_dp(Cpu816 *c) { return ea_bank0(dp_base(c)); }
ALWAYS_INLINE Ea ea_dpx(Cpu816 *c) { return ea_bank0((uint16_t)(dp_base(c) + c->X)); }
ALWAYS_INLINE Ea ea_dpy(Cpu816 *c) { return ea_bank0((uint16_t)(dp_base(c) + c->Y)); }
ALWAYS_INLINE Ea ea_dpind(Cpu816 *c) {
  uint16_t ptr = rd16_bank0(c, dp_base(c));
  return ea_long24(((uint32_t)c->DB << 16) + ptr);
}
ALWAYS_INLINE Ea ea_dpxind(Cpu816 *c) {
  uint16_t ptr = rd16_bank0(c, (uint16_t)(dp_base(c) + c->X));
  return ea_long24(((uint32_t)c->DB << 16) + ptr);
}
ALWAYS_INLINE Ea ea_dpindy(Cpu816 *c, bool read) {
  uint16_t ptr = rd16_bank0(c, dp_base(c));
  if (read && (!c->x || (ptr & 0xFF) + c->Y > 0xFF)) c->cycles_used++;
  return ea_long24(((uint32_t)c->DB << 16) + ptr + c->Y);
}
ALWAYS_INLINE uint32_t dp_long_ptr(Cpu816 *c) {
  uint16_t a = dp_base(c);
  uint16_t lo = rd16_bank0(c, a);
  return lo | (uint32_t)rd8(c, (uint16_t)(a + 2)) << 16;
}
ALWAYS_INLINE Ea ea_dpindl(Cpu816 *c) { return ea_long24(dp_long_ptr(c)); }
ALWAYS_INLINE Ea ea_dpindly(Cpu816 *c) { return ea_long24(dp_long_ptr(c) + c->Y); }
ALWAYS_INLINE Ea ea_sr(Cpu816 *c) { return ea_bank0((uint16_t)(c->SP + fetch8(c))); }
ALWAYS_INLINE Ea ea_srindy(Cpu816 *c) {
  uint16_t ptr = rd16_bank0(c, (uint16_t)(c->SP + fetch8(c)));
  return ea_long24(((uint32_t)c->DB << 16) + ptr + c->Y);
}
ALWAYS_INLINE Ea ea_abs(Cpu816 *c) { return ea_long24((uint32_t)c->DB << 16 | fetch16(c)); }
ALWAYS_INLINE Ea ea_absi(Cpu816 *c, uint16_t index, bool read) {
  uint16_t op = fetch16(c);
  if (read && (!c->x || (op & 0xFF) + index > 0xFF)) c->cycles_used++;
  return ea_long24(((uint32_t)c->DB << 16) + op + index);
}
ALWAYS_INLINE Ea ea_long(Cpu816 *c) { return ea_long24(fetch24(c)); }
ALWAYS_INLINE Ea ea_longx(Cpu816 *c) { return ea_long24(fetch24(c) + c->X); }

// Operand accesses in the accumulator (m) or index (x) width. A 16-bit
// operand costs one more cycle per access.
ALWAYS_INLINE uint16_t read_w(Cpu816 *c, Ea e, bool w8) {
  if (w8) return rd8(c, e.lo);
  c->cycles_used++;
  return rd16(c, e.lo, e.hi);
}
ALWAYS_INLINE void write_w(Cpu816 *c, Ea e, uint16_t v, bool w8) {
  if (w8) {
    wr8(c, e.lo, (uint8_t)v);
  } else {
    c->cycles_used++;
    wr16(c, e.lo, e.hi, v, 0);
  }
}
ALWAYS_INLINE uint16_t read_m(Cpu816 *c, Ea e) { return read_w(c, e, c->m); }
ALWAYS_INLINE uint16_t read_x(Cpu816 *c, Ea e) { return read_w(c, e, c->x); }

// An immediate operand. A 16-bit one that fetch16_fast can read costs no
// bus call; else PC moves past it first, then it is read as an operand.
ALWAYS_INLINE uint16_t read_imm(Cpu816 *c, bool w8) {
  uint16_t v;
  if (!w8 && fetch16_fast(c, &v)) {
    c->PC = (uint16_t)(c->PC + 2);
    c->cycles_used++;
    return v;
  }
  return read_w(c, ea_imm(c, w8), w8);
}

// ---- operations ------------------------------------------------------------

ALWAYS_INLINE void set_a(Cpu816 *c, uint16_t v) {
  if (c->m) {
    c->A = (uint16_t)((c->A & 0xFF00) | (v & 0xFF));
    nz8(c, v);
  } else {
    c->A = v;
    nz16(c, v);
  }
}

ALWAYS_INLINE void set_index(Cpu816 *c, uint16_t &reg, uint16_t v) {
  if (c->x) {
    reg = v & 0xFF;
    nz8(c, v);
  } else {
    reg = v;
    nz16(c, v);
  }
}

ALWAYS_INLINE void op_ora(Cpu816 *c, uint16_t v) { set_a(c, c->A | v); }
ALWAYS_INLINE void op_and(Cpu816 *c, uint16_t v) { set_a(c, c->A & v); }
ALWAYS_INLINE void op_eor(Cpu816 *c, uint16_t v) { set_a(c, c->A ^ v); }

// Binary or decimal add of `b` (already complemented for a subtraction).
// Decimal mode adjusts nibble by nibble from the lowest; v comes from the
// sum before the top nibble's adjustment and c from the adjusted result.
ALWAYS_INLINE uint32_t add_core(Cpu816 *c, uint32_t a, uint32_t b, unsigned bits, bool sub) {
  const uint32_t sign = 1u << (bits - 1);
  if (!c->d) {
    uint32_t r = a + b + c->c;
    c->v = ((~(a ^ b) & (a ^ r) & sign) != 0);
    c->c = (r >> bits) & 1;
    return r & ((1u << bits) - 1);
  }
  uint32_t result = 0;
  uint32_t carry = c->c;
  for (unsigned shift = 0; shift < bits; shift += 4) {
    uint32_t digit = ((a >> shift) & 0xF) + ((b >> shift) & 0xF) + carry;
    if (shift + 4 == bits) {
      uint32_t raw = result | digit << shift;
      c->v = ((~(a ^ b) & (a ^ raw) & sign) != 0);
    }
    if (sub) {
      carry = digit > 0xF;
      if (!carry) digit -= 6;
    } else {
      carry = digit > 9;
      if (carry) digit += 6;
    }
    result |= (digit & 0xF) << shift;
  }
  c->c = (uint8_t)carry;
  return result;
}

ALWAYS_INLINE void op_adc(Cpu816 *c, uint16_t v) {
  if (c->m) set_a(c, (uint16_t)add_core(c, c->A & 0xFF, v & 0xFF, 8, false));
  else set_a(c, (uint16_t)add_core(c, c->A, v, 16, false));
}

ALWAYS_INLINE void op_sbc(Cpu816 *c, uint16_t v) {
  if (c->m) set_a(c, (uint16_t)add_core(c, c->A & 0xFF, ~v & 0xFF, 8, true));
  else set_a(c, (uint16_t)add_core(c, c->A, (uint16_t)~v, 16, true));
}

ALWAYS_INLINE void compare(Cpu816 *c, uint16_t reg, uint16_t v, bool w8) {
  uint32_t mask = w8 ? 0xFF : 0xFFFF;
  uint32_t r = (reg & mask) - (v & mask);
  c->c = (reg & mask) >= (v & mask);
  nzw(c, r, w8);
}
ALWAYS_INLINE void op_cmp(Cpu816 *c, uint16_t v) { compare(c, c->A, v, c->m); }
ALWAYS_INLINE void op_cpx(Cpu816 *c, uint16_t v) { compare(c, c->X, v, c->x); }
ALWAYS_INLINE void op_cpy(Cpu816 *c, uint16_t v) { compare(c, c->Y, v, c->x); }

ALWAYS_INLINE void op_bit(Cpu816 *c, uint16_t v) {
  if (c->m) {
    c->z = (c->A & v & 0xFF) == 0;
    c->n = (v >> 7) & 1;
    c->v = (v >> 6) & 1;
  } else {
    c->z = (c->A & v) == 0;
    c->n = (v >> 15) & 1;
    c->v = (v >> 14) & 1;
  }
}
ALWAYS_INLINE void op_bit_imm(Cpu816 *c, uint16_t v) {
  c->z = c->m ? (c->A & v & 0xFF) == 0 : (c->A & v) == 0;
}

// Read-modify-write kernels: take the operand in the given width, set the
// flags and return the new value.
typedef uint16_t RmwFn(Cpu816 *c, uint16_t v, bool w8);

ALWAYS_INLINE uint16_t k_asl(Cpu816 *c, uint16_t v, bool w8) {
  c->c = w8 ? (v >> 7) & 1 : v >> 15;
  v = (uint16_t)(v << 1);
  nzw(c, v, w8);
  return v;
}
ALWAYS_INLINE uint16_t k_lsr(Cpu816 *c, uint16_t v, bool w8) {
  c->c = v & 1;
  v = w8 ? (v & 0xFF) >> 1 : v >> 1;
  nzw(c, v, w8);
  return v;
}
ALWAYS_INLINE uint16_t k_rol(Cpu816 *c, uint16_t v, bool w8) {
  uint8_t in = c->c;
  c->c = w8 ? (v >> 7) & 1 : v >> 15;
  v = (uint16_t)(v << 1 | in);
  nzw(c, v, w8);
  return v;
}
ALWAYS_INLINE uint16_t k_ror(Cpu816 *c, uint16_t v, bool w8) {
  uint8_t in = c->c;
  c->c = v & 1;
  v = w8 ? (uint16_t)((v & 0xFF) >> 1 | in << 7) : (uint16_t)(v >> 1 | in << 15);
  nzw(c, v, w8);
  return v;
}
ALWAYS_INLINE uint16_t k_inc(Cpu816 *c, uint16_t v, bool w8) {
  v++;
  nzw(c, v, w8);
  return v;
}
ALWAYS_INLINE uint16_t k_dec(Cpu816 *c, uint16_t v, bool w8) {
  v--;
  nzw(c, v, w8);
  return v;
}
ALWAYS_INLINE uint16_t k_tsb(Cpu816 *c, uint16_t v, bool w8) {
  c->z = w8 ? (c->A & v & 0xFF) == 0 : (c->A & v) == 0;
  return v | c->A;
}
ALWAYS_INLINE uint16_t k_trb(Cpu816 *c, uint16_t v, bool w8) {
  c->z = w8 ? (c->A & v & 0xFF) == 0 : (c->A & v) == 0;
  return v & ~c->A;
}

template <RmwFn F>
ALWAYS_INLINE void rmw_mem(Cpu816 *c, Ea e) {
  if (c->m) {
    uint8_t v = rd8(c, e.lo);
    wr8(c, e.lo, (uint8_t)F(c, v, true));
  } else {
    c->cycles_used += 2;
    uint16_t v = rd16(c, e.lo, e.hi);
    wr16(c, e.lo, e.hi, F(c, v, false), 1);
  }
}

template <RmwFn F>
ALWAYS_INLINE void rmw_acc(Cpu816 *c) {
  if (c->m) c->A = (uint16_t)((c->A & 0xFF00) | (F(c, c->A & 0xFF, true) & 0xFF));
  else c->A = F(c, c->A, false);
}

ALWAYS_INLINE void op_lda(Cpu816 *c, uint16_t v) { set_a(c, v); }
ALWAYS_INLINE void op_ldx(Cpu816 *c, uint16_t v) { set_index(c, c->X, v); }
ALWAYS_INLINE void op_ldy(Cpu816 *c, uint16_t v) { set_index(c, c->Y, v); }

ALWAYS_INLINE void branch(Cpu816 *c, bool taken) {
  int8_t off = (int8_t)fetch8(c);
  if (taken) {
    c->PC = (uint16_t)(c->PC + off);
    c->cycles_used++;
  }
}

ALWAYS_INLINE void push_reg(Cpu816 *c, uint16_t v, bool w8) {
  if (w8) {
    push8(c, (uint8_t)v);
  } else {
    c->cycles_used++;
    push16(c, v);
  }
}

ALWAYS_INLINE uint16_t pull_reg(Cpu816 *c, bool w8) {
  if (w8) return pull8(c);
  c->cycles_used++;
  return pull16(c);
}

// Interrupt entry shared by BRK, COP and the hardware interrupts. Native
// mode stacks PB, PC and P; emulation mode stacks only PC and P, which is
// what RTI pulls there, so a guest that takes interrupts in emulation mode
// keeps a balanced stack.
ALWAYS_INLINE void enter_interrupt(Cpu816 *c, uint8_t p, uint16_t native_vector,
                                   uint16_t emulation_vector) {
  uint16_t vector = emulation_vector;
  if (!c->e) {
    push8(c, c->PB);
    c->cycles_used++;
    vector = native_vector;
  }
  push16(c, c->PC);
  push8(c, p);
  c->i = 1;
  c->d = 0;
  c->PB = 0;
  c->PC = rd16(c, vector, (uint16_t)(vector + 1));
}

void brk_report(Cpu816 *c) {
  static int printed;
  if (!c->brk_report || printed >= 8) return;
  printed++;
  std::fprintf(stderr,
               "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; "
               "a guest that reaches BRK is off the rails\n",
               c->PB, (uint16_t)(c->PC - 1), c->m, c->x, c->e, c->SP);
}

ALWAYS_INLINE void block_move(Cpu816 *c, int step) {
  uint8_t dest = fetch8(c);
  uint8_t src = fetch8(c);
  c->DB = dest;
  wr8(c, (uint32_t)dest << 16 | c->Y, rd8(c, (uint32_t)src << 16 | c->X));
  uint16_t before = c->A;
  c->A--;
  c->X = (uint16_t)(c->X + step);
  c->Y = (uint16_t)(c->Y + step);
  if (c->x) {
    c->X &= 0xFF;
    c->Y &= 0xFF;
  }
  if (before != 0) c->PC = (uint16_t)(c->PC - 3);
}

// One instruction's work after its opcode fetch. Each opcode is its own
// function (below), so a step saves only the registers its instruction
// needs instead of what the largest case of one big switch needs.
template <int OPCODE>
ALWAYS_INLINE void execute_op(Interp816Cpu *c) {
  switch (OPCODE) {
    // ORA AND EOR ADC STA LDA CMP SBC share one addressing-mode layout.
#define ALU_GROUP(base, OP)                                          \
  case base + 0x01: OP(c, read_m(c, ea_dpxind(c))); break;            \
  case base + 0x03: OP(c, read_m(c, ea_sr(c))); break;                \
  case base + 0x05: OP(c, read_m(c, ea_dp(c))); break;                \
  case base + 0x07: OP(c, read_m(c, ea_dpindl(c))); break;            \
  case base + 0x09: OP(c, read_imm(c, c->m)); break;                  \
  case base + 0x0D: OP(c, read_m(c, ea_abs(c))); break;               \
  case base + 0x0F: OP(c, read_m(c, ea_long(c))); break;              \
  case base + 0x11: OP(c, read_m(c, ea_dpindy(c, true))); break;      \
  case base + 0x12: OP(c, read_m(c, ea_dpind(c))); break;             \
  case base + 0x13: OP(c, read_m(c, ea_srindy(c))); break;            \
  case base + 0x15: OP(c, read_m(c, ea_dpx(c))); break;               \
  case base + 0x17: OP(c, read_m(c, ea_dpindly(c))); break;           \
  case base + 0x19: OP(c, read_m(c, ea_absi(c, c->Y, true))); break;  \
  case base + 0x1D: OP(c, read_m(c, ea_absi(c, c->X, true))); break;  \
  case base + 0x1F: OP(c, read_m(c, ea_longx(c))); break;
    ALU_GROUP(0x00, op_ora)
    ALU_GROUP(0x20, op_and)
    ALU_GROUP(0x40, op_eor)
    ALU_GROUP(0x60, op_adc)
    ALU_GROUP(0xA0, op_lda)
    ALU_GROUP(0xC0, op_cmp)
    ALU_GROUP(0xE0, op_sbc)
#undef ALU_GROUP

    // STA: the same layout without an immediate form; indexed stores carry
    // their extra cycle in the base count.
    case 0x81: write_w(c, ea_dpxind(c), c->A, c->m); break;
    case 0x83: write_w(c, ea_sr(c), c->A, c->m); break;
    case 0x85: write_w(c, ea_dp(c), c->A, c->m); break;
    case 0x87: write_w(c, ea_dpindl(c), c->A, c->m); break;
    case 0x8D: write_w(c, ea_abs(c), c->A, c->m); break;
    case 0x8F: write_w(c, ea_long(c), c->A, c->m); break;
    case 0x91: write_w(c, ea_dpindy(c, false), c->A, c->m); break;
    case 0x92: write_w(c, ea_dpind(c), c->A, c->m); break;
    case 0x93: write_w(c, ea_srindy(c), c->A, c->m); break;
    case 0x95: write_w(c, ea_dpx(c), c->A, c->m); break;
    case 0x97: write_w(c, ea_dpindly(c), c->A, c->m); break;
    case 0x99: write_w(c, ea_absi(c, c->Y, false), c->A, c->m); break;
    case 0x9D: write_w(c, ea_absi(c, c->X, false), c->A, c->m); break;
    case 0x9F: write_w(c, ea_longx(c), c->A, c->m); break;

    case 0x84: write_w(c, ea_dp(c), c->Y, c->x); break;
    case 0x8C: write_w(c, ea_abs(c), c->Y, c->x); break;
    case 0x94: write_w(c, ea_dpx(c), c->Y, c->x); break;
    case 0x86: write_w(c, ea_dp(c), c->X, c->x); break;
    case 0x8E: write_w(c, ea_abs(c), c->X, c->x); break;
    case 0x96: write_w(c, ea_dpy(c), c->X, c->x); break;
    case 0x64: write_w(c, ea_dp(c), 0, c->m); break;
    case 0x74: write_w(c, ea_dpx(c), 0, c->m); break;
    case 0x9C: write_w(c, ea_abs(c), 0, c->m); break;
    case 0x9E: write_w(c, ea_absi(c, c->X, false), 0, c->m); break;

    case 0xA2: op_ldx(c, read_imm(c, c->x)); break;
    case 0xA6: op_ldx(c, read_x(c, ea_dp(c))); break;
    case 0xAE: op_ldx(c, read_x(c, ea_abs(c))); break;
    case 0xB6: op_ldx(c, read_x(c, ea_dpy(c))); break;
    case 0xBE: op_ldx(c, read_x(c, ea_absi(c, c->Y, true))); break;
    case 0xA0: op_ldy(c, read_imm(c, c->x)); break;
    case 0xA4: op_ldy(c, read_x(c, ea_dp(c))); break;
    case 0xAC: op_ldy(c, read_x(c, ea_abs(c))); break;
    case 0xB4: op_ldy(c, read_x(c, ea_dpx(c))); break;
    case 0xBC: op_ldy(c, read_x(c, ea_absi(c, c->X, true))); break;

    case 0xE0: op_cpx(c, read_imm(c, c->x)); break;
    case 0xE4: op_cpx(c, read_x(c, ea_dp(c))); break;
    case 0xEC: op_cpx(c, read_x(c, ea_abs(c))); break;
    case 0xC0: op_cpy(c, read_imm(c, c->x)); break;
    case 0xC4: op_cpy(c, read_x(c, ea_dp(c))); break;
    case 0xCC: op_cpy(c, read_x(c, ea_abs(c))); break;

    case 0x89: op_bit_imm(c, read_imm(c, c->m)); break;
    case 0x24: op_bit(c, read_m(c, ea_dp(c))); break;
    case 0x2C: op_bit(c, read_m(c, ea_abs(c))); break;
    case 0x34: op_bit(c, read_m(c, ea_dpx(c))); break;
    case 0x3C: op_bit(c, read_m(c, ea_absi(c, c->X, true))); break;

    // Read-modify-write on memory and on the accumulator.
#define RMW_GROUP(base, K)                                           \
  case base + 0x06: rmw_mem<K>(c, ea_dp(c)); break;                  \
  case base + 0x0A: rmw_acc<K>(c); break;                            \
  case base + 0x0E: rmw_mem<K>(c, ea_abs(c)); break;                 \
  case base + 0x16: rmw_mem<K>(c, ea_dpx(c)); break;                 \
  case base + 0x1E: rmw_mem<K>(c, ea_absi(c, c->X, false)); break;
    RMW_GROUP(0x00, k_asl)
    RMW_GROUP(0x20, k_rol)
    RMW_GROUP(0x40, k_lsr)
    RMW_GROUP(0x60, k_ror)
#undef RMW_GROUP
    case 0xC6: rmw_mem<k_dec>(c, ea_dp(c)); break;
    case 0xCE: rmw_mem<k_dec>(c, ea_abs(c)); break;
    case 0xD6: rmw_mem<k_dec>(c, ea_dpx(c)); break;
    case 0xDE: rmw_mem<k_dec>(c, ea_absi(c, c->X, false)); break;
    case 0xE6: rmw_mem<k_inc>(c, ea_dp(c)); break;
    case 0xEE: rmw_mem<k_inc>(c, ea_abs(c)); break;
    case 0xF6: rmw_mem<k_inc>(c, ea_dpx(c)); break;
    case 0xFE: rmw_mem<k_inc>(c, ea_absi(c, c->X, false)); break;
    case 0x1A: rmw_acc<k_inc>(c); break;
    case 0x3A: rmw_acc<k_dec>(c); break;
    case 0x04: rmw_mem<k_tsb>(c, ea_dp(c)); break;
    case 0x0C: rmw_mem<k_tsb>(c, ea_abs(c)); break;
    case 0x14: rmw_mem<k_trb>(c, ea_dp(c)); break;
    case 0x1C: rmw_mem<k_trb>(c, ea_abs(c)); break;

    case 0xE8: set_index(c, c->X, (uint16_t)(c->X + 1)); break;
    case 0xC8: set_index(c, c->Y, (uint16_t)(c->Y + 1)); break;
    case 0xCA: set_index(c, c->X, (uint16_t)(c->X - 1)); break;
    case 0x88: set_index(c, c->Y, (uint16_t)(c->Y - 1)); break;

    // Branches.
    case 0x10: branch(c, !c->n); break;
    case 0x30: branch(c, c->n); break;
    case 0x50: branch(c, !c->v); break;
    case 0x70: branch(c, c->v); break;
    case 0x90: branch(c, !c->c); break;
    case 0xB0: branch(c, c->c); break;
    case 0xD0: branch(c, !c->z); break;
    case 0xF0: branch(c, c->z); break;
    case 0x80: {
      int8_t off = (int8_t)fetch8(c);
      c->PC = (uint16_t)(c->PC + off);
      break;
    }
    case 0x82: {
      uint16_t off = fetch16(c);
      c->PC = (uint16_t)(c->PC + off);
      break;
    }

    // Jumps, calls and returns.
    case 0x4C: c->PC = fetch16(c); break;
    case 0x5C: {
      uint32_t t = fetch24(c);
      c->PC = (uint16_t)t;
      c->PB = (uint8_t)(t >> 16);
      break;
    }
    case 0x6C: c->PC = rd16_bank0(c, fetch16(c)); break;
    case 0x7C: {
      uint16_t p = (uint16_t)(fetch16(c) + c->X);
      c->PC = rd16(c, (uint32_t)c->PB << 16 | p, (uint32_t)c->PB << 16 | (uint16_t)(p + 1));
      break;
    }
    case 0xDC: {
      uint16_t p = fetch16(c);
      uint16_t lo = rd16_bank0(c, p);
      c->PB = rd8(c, (uint16_t)(p + 2));
      c->PC = lo;
      break;
    }
    case 0x20: {
      uint16_t t = fetch16(c);
      push16(c, (uint16_t)(c->PC - 1));
      c->PC = t;
      break;
    }
    case 0xFC: {
      uint16_t p = (uint16_t)(fetch16(c) + c->X);
      push16(c, (uint16_t)(c->PC - 1));
      c->PC = rd16(c, (uint32_t)c->PB << 16 | p, (uint32_t)c->PB << 16 | (uint16_t)(p + 1));
      break;
    }
    case 0x22: {
      const uint32_t t = fetch24(c);
      push8(c, c->PB);
      push16(c, (uint16_t)(c->PC - 1));
      c->PB = (uint8_t)(t >> 16);
      c->PC = (uint16_t)t;
      break;
    }
    case 0x60: c->PC = (uint16_t)(pull16(c) + 1); break;
    case 0x6B:
      c->PC = (uint16_t)(pull16(c) + 1);
      c->PB = pull8(c);
      break;
    case 0x40:
      interp816_set_p(c, pull8(c));
      c->PC = pull16(c);
      if (!c->e) {
        c->PB = pull8(c);
        c->cycles_used++;
      }
      break;

    // Software interrupts.
    case 0x00:
      brk_report(c);
      c->PC++;
      // Only emulation mode marks a BRK in the pushed P (bit 4, which has no
      // X flag there); native mode pushes P as it is, X flag included.
      enter_interrupt(c, (uint8_t)(interp816_get_p(c) | (c->e ? 0x10 : 0)), 0xFFE6, 0xFFFE);
      break;
    case 0x02:
      c->PC++;
      enter_interrupt(c, interp816_get_p(c), 0xFFE4, 0xFFF4);
      break;

    // Stack.
    case 0x48: push_reg(c, c->A, c->m); break;
    case 0xDA: push_reg(c, c->X, c->x); break;
    case 0x5A: push_reg(c, c->Y, c->x); break;
    case 0x68: set_a(c, pull_reg(c, c->m)); break;
    case 0xFA: set_index(c, c->X, pull_reg(c, c->x)); break;
    case 0x7A: set_index(c, c->Y, pull_reg(c, c->x)); break;
    case 0x08: push8(c, interp816_get_p(c)); break;
    case 0x28: interp816_set_p(c, pull8(c)); break;
    case 0x8B: push8(c, c->DB); break;
    case 0xAB:
      c->DB = pull8(c);
      nz8(c, c->DB);
      break;
    case 0x4B: push8(c, c->PB); break;
    case 0x0B: push16(c, c->D); break;
    case 0x2B:
      c->D = pull16(c);
      nz16(c, c->D);
      break;
    case 0xF4: {
      uint16_t v = fetch16(c);
      if (c->main_cpu_quirks && v == 0xC2AE) c->Y = 0;
      push16(c, v);
      break;
    }
    case 0xD4: push16(c, rd16_bank0(c, dp_base(c))); break;
    case 0x62: {
      uint16_t off = fetch16(c);
      push16(c, (uint16_t)(c->PC + off));
      break;
    }

    // Transfers.
    case 0xAA: set_index(c, c->X, c->A); break;
    case 0xA8: set_index(c, c->Y, c->A); break;
    case 0x8A: set_a(c, c->X); break;
    case 0x98: set_a(c, c->Y); break;
    case 0x9B: set_index(c, c->Y, c->X); break;
    case 0xBB: set_index(c, c->X, c->Y); break;
    case 0xBA: set_index(c, c->X, c->SP); break;
    case 0x9A:
      // Emulation mode keeps the stack in page 1, as every push does.
      c->SP = c->e ? (uint16_t)(0x0100 | (c->X & 0xFF)) : c->X;
      break;
    case 0x1B: c->SP = c->e ? (uint16_t)(0x0100 | (c->A & 0xFF)) : c->A; break;
    case 0x3B:
      c->A = c->SP;
      nz16(c, c->A);
      break;
    case 0x5B:
      c->D = c->A;
      nz16(c, c->D);
      break;
    case 0x7B:
      c->A = c->D;
      nz16(c, c->A);
      break;
    case 0xEB:
      c->A = (uint16_t)(c->A << 8 | c->A >> 8);
      nz8(c, c->A);
      break;

    // Flags and modes.
    case 0x18: c->c = 0; break;
    case 0x38: c->c = 1; break;
    case 0x58: c->i = 0; break;
    case 0x78: c->i = 1; break;
    case 0xD8: c->d = 0; break;
    case 0xF8: c->d = 1; break;
    case 0xB8: c->v = 0; break;
    case 0xC2: interp816_set_p(c, (uint8_t)(interp816_get_p(c) & ~fetch8(c))); break;
    case 0xE2: interp816_set_p(c, (uint8_t)(interp816_get_p(c) | fetch8(c))); break;
    case 0xFB: {
      uint8_t carry = c->c;
      c->c = c->e;
      c->e = carry;
      interp816_set_p(c, interp816_get_p(c));
      break;
    }

    // Block moves, one byte per execution.
    case 0x54: block_move(c, 1); break;
    case 0x44: block_move(c, -1); break;

    case 0xEA: break;
    case 0x42: c->PC++; break;
    case 0xCB: c->waiting = 1; break;
    case 0xDB: c->stopped = 1; break;
  }
}

typedef void OpHandler(Interp816Cpu *c);

// The handler starts the instruction's cycle count at its base, a constant
// here instead of a table load in the step.
template <int OPCODE>
void op_handler(Interp816Cpu *c) {
  c->cycles_used = kBaseCycles[OPCODE];
  execute_op<OPCODE>(c);
}

#define OP_HANDLER(n) &op_handler<(n)>
#define OP_HANDLERS_16(row)                                                                 \
  OP_HANDLER(row + 0x0), OP_HANDLER(row + 0x1), OP_HANDLER(row + 0x2), OP_HANDLER(row + 0x3), \
  OP_HANDLER(row + 0x4), OP_HANDLER(row + 0x5), OP_HANDLER(row + 0x6), OP_HANDLER(row + 0x7), \
  OP_HANDLER(row + 0x8), OP_HANDLER(row + 0x9), OP_HANDLER(row + 0xA), OP_HANDLER(row + 0xB), \
  OP_HANDLER(row + 0xC), OP_HANDLER(row + 0xD), OP_HANDLER(row + 0xE), OP_HANDLER(row + 0xF)
OpHandler *const kOpHandlers[256] = {
    OP_HANDLERS_16(0x00), OP_HANDLERS_16(0x10), OP_HANDLERS_16(0x20), OP_HANDLERS_16(0x30),
    OP_HANDLERS_16(0x40), OP_HANDLERS_16(0x50), OP_HANDLERS_16(0x60), OP_HANDLERS_16(0x70),
    OP_HANDLERS_16(0x80), OP_HANDLERS_16(0x90), OP_HANDLERS_16(0xA0), OP_HANDLERS_16(0xB0),
    OP_HANDLERS_16(0xC0), OP_HANDLERS_16(0xD0), OP_HANDLERS_16(0xE0), OP_HANDLERS_16(0xF0),
};
#undef OP_HANDLERS_16
#undef OP_HANDLER

// An instruction run on its own adds its cycles to what the record holds
// (instructions only ever add to their base).
ALWAYS_INLINE void execute(Interp816Cpu *c, uint8_t opcode) {
  const uint8_t before = c->cycles_used;
  kOpHandlers[opcode](c);
  c->cycles_used = (uint8_t)(before + (c->cycles_used - kBaseCycles[opcode]));
}

// ---- stepping ---------------------------------------------------------------

ALWAYS_INLINE void take_interrupt(Cpu816 *c, bool is_irq) {
  // Hardware interrupts stack P with the break bit clear in emulation mode,
  // where that bit tells them apart from BRK.
  uint8_t p = interp816_get_p(c);
  if (c->e) p &= (uint8_t)~0x10;
  if (is_irq) enter_interrupt(c, p, 0xFFEE, 0xFFFE);
  else enter_interrupt(c, p, 0xFFEA, 0xFFFA);
}

// Stopped, waiting and interrupt requests; rare, so kept off the main path.
// Returns the cycles of the step, or -1 when an instruction is to run.
[[gnu::noinline]] int step_pending(Cpu816 *c) {
  // A stopped or waiting step leaves a count of 0; an instruction sets its own.
  c->cycles_used = 0;
  if (c->stopped) return 1;
  if (c->nmi_wanted) {
    c->waiting = 0;
    c->nmi_wanted = 0;
    c->cycles_used = 7;
    take_interrupt(c, false);
    return c->cycles_used;
  }
  if (c->waiting) {
    if (c->irq_wanted != 1) return 1;
    c->waiting = 0;
  }
  if (!c->i && c->irq_wanted == 1) {
    c->irq_wanted = 0;
    c->cycles_used = 7;
    take_interrupt(c, true);
    return c->cycles_used;
  }
  return -1;
}

[[gnu::noinline]] void run_timed(Cpu816 *c, uint8_t opcode) {
  static uint32_t countdown;
  if (countdown-- != 0) {
    kOpHandlers[opcode](c);
    return;
  }
  countdown = 63;
  uint64_t t0 = halvex_host_now_ns();
  kOpHandlers[opcode](c);
  uint64_t dt = halvex_host_now_ns() - t0;
  g_interp816_stats.opcode_count[opcode]++;
  uint64_t total = g_interp816_stats.opcode_ns[opcode] + dt;
  g_interp816_stats.opcode_ns[opcode] = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
}

// One instruction, or one interrupt, stopped or waiting step. The copy with
// kChecked also serves the diagnostic switches (and resolves them first).
template <bool kChecked>
ALWAYS_INLINE int run_step_as(Cpu816 *c) {
  g_interp816_stats.run_calls++;
  if (kChecked) {
    if (!g_interp816_switches.resolved) interp816_resolve_switches();
    if (g_interp816_switches.pc_sampling)
      interp816_sample_pc((uint32_t)c->PB << 16 | c->PC);
  }
  // One test of the four request bytes (which only the owner and the rare
  // paths write) keeps the common step free of flag-byte reloads.
  if (__builtin_expect(interp816_requests(c) != 0, 0)) {
    int cycles = step_pending(c);
    if (cycles >= 0) return cycles;
  }
  const uint32_t pc24 = (uint32_t)c->PB << 16 | c->PC;
  const uint8_t opcode = rd8(c, pc24);
  c->PC++;
  g_interp816_cur_pc = pc24;
  if (kChecked && g_interp816_switches.opcode_timing) run_timed(c, opcode);
  else kOpHandlers[opcode](c);
  interp816_count_insn(c->cycles_used);
  if (kChecked && g_interp816_switches.check) interp816_count_page(pc24, c->cycles_used);
  return c->cycles_used;
}

[[gnu::noinline]] int run_step_checked(Cpu816 *c) { return run_step_as<true>(c); }

// The switches are off in every run but a diagnostic one: one test here
// keeps theirs out of the common step.
ALWAYS_INLINE int run_step(Cpu816 *c) {
  if (__builtin_expect(g_interp816_switches.check, 0)) return run_step_checked(c);
  return run_step_as<false>(c);
}
