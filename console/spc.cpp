/*
 * Runs the audio processor's CPU one instruction at a time: spc_runOpcode fetches an opcode, loads
 * its base cost from cyclesPerOpcode and dispatches it in spc_execute, which builds operand
 * addresses with the spc_adr helpers and applies the arithmetic and memory operations. Every
 * memory access goes through spc_read and spc_write, which use the APU's RAM directly and hand
 * page 0's $F0-$FF, and reads of the boot area while it is visible, to the APU's bus. The spc_skip
 * functions set registers, flags and the cycle count directly instead of running a loop pass by
 * pass. An optional trace ring, switched by an environment setting, prints recent instructions
 * when a halt opcode stops the processor, and spc_saveload moves the registers through a save
 * stream.
 */
#include "console/spc.h"

#include <cstdio>
#include <cstdlib>

#include "console/apu.h"
#include "base/state/saveload.h"
#include "platform/env_switch.h"

// Base cycles; taken conditional branches add 2 in spc_doOpcode.
const uint8_t cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5, // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  // Fx
};

// Execution trace: the last 65536 instructions, dumped when the program
// stops itself, to show how a sound program ended up halted.
static int s_spc_trace_on = -1;
// Parallel rings indexed by s_spc_trace_head; since the head is 16 bits it wraps at 65536 by
// itself, so no modulo is needed.
static uint16_t s_spc_trace_pc[65536];
static uint8_t s_spc_trace_op[65536];
static uint16_t s_spc_trace_head;
// Saturates at 65536, so it tells how many ring slots hold real entries; it is reset after each
// halt dump.
static uint32_t s_spc_trace_count;

static bool spc_traceEnabled(void) {
  // -1 means the switch has not been read yet; the first call caches env_switch_on's answer so the
  // environment is consulted once per process.
  if (s_spc_trace_on < 0) s_spc_trace_on = env_switch_on("HALVEX_SPC_TRACE");
  return s_spc_trace_on != 0;
}

// Plain audio RAM is most of the traffic: only page 0's $F0-$FF registers
// and, while the boot program is mapped, $FFC0-$FFFF need the APU's bus.
static inline uint8_t spc_read(Spc *spc, uint16_t adr) {
  Apu *apu = spc->apu;
  // The unsigned wrap of adr - 0xF0 makes one compare test for $00F0-$00FF: $00EF gives $FFFF and
  // $01F5 gives $0105, both plain RAM, while $00F5 gives 5 and goes to the APU. $FFC0 and above
  // reach the APU only while ipl_visible is set.
  if ((uint16_t)(adr - 0xF0) >= 0x10 && (adr < 0xFFC0 || !apu->ipl_visible)) return apu->ram[adr];
  return apu_cpuRead(apu, adr);
}
static inline void spc_write(Spc *spc, uint16_t adr, uint8_t value) {
  Apu *apu = spc->apu;
  // Writes use only the register test, so a store to $FFC0-$FFFF always lands in RAM, even while
  // reads there go through the APU.
  if ((uint16_t)(adr - 0xF0) >= 0x10) {
    apu->ram[adr] = value;
    return;
  }
  apu_cpuWrite(apu, adr, value);
}
// Every opcode and operand fetch goes through here, so pc ends just past the instruction once its
// operands are read.
static inline uint8_t spc_readOpcode(Spc *spc) { return spc_read(spc, spc->pc++); }
static inline uint16_t spc_dp(const Spc *spc, uint8_t offset) {
  // The P flag picks the direct page: offset $34 is $0034 with P clear and $0134 with P set.
  return (uint16_t)(offset | (spc->p << 8));
}
static inline void spc_setZN(Spc *spc, uint8_t value) {
  spc->z = value == 0;
  spc->n = value >> 7;
}
static inline void spc_push(Spc *spc, uint8_t value) {
  // Push stores at $0100|SP and then decrements, while pull increments first, so SP always names
  // the next free slot in page 1.
  spc_write(spc, (uint16_t)(0x100 | spc->sp), value);
  spc->sp--;
}
static inline uint8_t spc_pull(Spc *spc) {
  spc->sp++;
  return spc_read(spc, (uint16_t)(0x100 | spc->sp));
}

Spc *spc_init(Apu *apu) {
  // calloc leaves every register and flag zero; on allocation failure null is returned and no APU
  // is recorded.
  Spc *spc = (Spc *)std::calloc(1, sizeof(Spc));
  if (spc) spc->apu = apu;
  return spc;
}

void spc_free(Spc *spc) { std::free(spc); }

void spc_reset(Spc *spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  // The start address is read from $FFFE/$FFFF through spc_read, so with the boot area visible it
  // comes over the APU's bus; the APU given to spc_init must already be set up.
  spc->pc = (uint16_t)(spc_read(spc, 0xFFFE) | (spc_read(spc, 0xFFFF) << 8));
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  spc->stopped = 0;
  spc->cycles = 0;
}

void spc_saveload(Spc *spc, SaveLoadStream *stream) {
  // Layout: A, X, Y, SP, pc low then high, flags C Z V N I H P B, then stopped; any later bytes
  // are zero. Prefilled from the live registers so a save writes them and a load overwrites them.
  uint8_t block[SPC_STATE_SIZE] = {spc->a, spc->x, spc->y, spc->sp,
                                   (uint8_t)spc->pc, (uint8_t)(spc->pc >> 8),
                                   spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p, spc->b,
                                   spc->stopped};
  sl_transfer(stream, block, sizeof(block));
  // After a failed load nothing is copied back, so the registers keep their values.
  if (sl_saving(stream) || sl_failed(stream)) return;
  spc->a = block[0];
  spc->x = block[1];
  spc->y = block[2];
  spc->sp = block[3];
  spc->pc = (uint16_t)(block[4] | (block[5] << 8));
  uint8_t *flags[8] = {&spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b};
  // Each flag byte is reduced to 0 or 1, so a stored 2 loads as 1 and the shifts in spc_getFlags
  // stay within their own bit.
  for (int k = 0; k < 8; k++) *flags[k] = block[6 + k] != 0;
  spc->stopped = block[14] != 0;
}

uint8_t spc_getFlags(const Spc *spc) {
  // Bits from 7 down are N V P B H I Z C; with only N and Z set the byte is $82.
  return (uint8_t)(spc->n << 7 | spc->v << 6 | spc->p << 5 | spc->b << 4 | spc->h << 3 |
                   spc->i << 2 | spc->z << 1 | spc->c);
}

void spc_setFlags(Spc *spc, uint8_t psw) {
  // Each flag takes exactly its bit as 0 or 1, undoing spc_getFlags.
  spc->n = psw >> 7;
  spc->v = (psw >> 6) & 1;
  spc->p = (psw >> 5) & 1;
  spc->b = (psw >> 4) & 1;
  spc->h = (psw >> 3) & 1;
  spc->i = (psw >> 2) & 1;
  spc->z = (psw >> 1) & 1;
  spc->c = psw & 1;
}

// Declared ahead because spc_skipPortWait uses it before its definition.
static void spc_opCmp(Spc *spc, uint8_t a, uint8_t b);

bool spc_tracing(void) { return spc_traceEnabled(); }

void spc_skipTimerWait(Spc *spc, uint32_t iterations) {
  if (iterations == 0) return;
  // The opcode at pc picks the register to clear: $F8 and $EB are the forms spc_execute uses to
  // load X and Y from the direct page, and anything else is taken as loading A. Z is set and N
  // cleared as a zero load leaves them, and the cost is a taken $F0 (branch if Z set), its table
  // entry plus 2. pc is not moved.
  switch (spc->apu->ram[spc->pc]) {
    case 0xF8: spc->x = 0; break;
    case 0xEB: spc->y = 0; break;
    default: spc->a = 0; break;
  }
  spc->z = 1;
  spc->n = 0;
  spc->cycles = (uint8_t)(cyclesPerOpcode[0xF0] + 2);
}

void spc_skipPortWait(Spc *spc, uint8_t value, uint8_t imm) {
  // C, Z and N end as a compare of value with imm leaves them; the cost charged is a taken $D0
  // (branch if Z clear). pc is not moved.
  spc_opCmp(spc, value, imm);
  spc->cycles = (uint8_t)(cyclesPerOpcode[0xD0] + 2);
}

void spc_skipCountingLoop(Spc *spc, uint8_t opcode, uint32_t passes) {
  if (passes == 0) return;
  // $FE decrements Y and branches without touching flags, so only Y changes, modulo 256: Y=5 with
  // 3 passes becomes 2.
  if (opcode == 0xFE) {
    spc->y = (uint8_t)(spc->y - passes);  // DBNZ sets no flags
    spc->cycles = (uint8_t)(cyclesPerOpcode[0xFE] + 2);
    return;
  }
  // Otherwise $1D counts X down and any other opcode Y; the count wraps mod 256, Z is left clear
  // and N follows bit 7: X=2 with 3 passes gives $FF and N=1. The cost is a taken $D0.
  uint8_t &count = opcode == 0x1D ? spc->x : spc->y;
  count = (uint8_t)(count - passes);
  spc->z = 0;
  spc->n = count >> 7;
  spc->cycles = (uint8_t)(cyclesPerOpcode[0xD0] + 2);
}

// The traced instruction, out of line so that the plain path stays small.
[[gnu::noinline, gnu::cold]] static int spc_runOpcodeTraced(Spc *spc) {
  uint16_t opcode_pc = spc->pc;
  uint8_t opcode = spc_readOpcode(spc);
  // Records pc and opcode before executing, then runs the same steps as spc_runOpcode's plain
  // path.
  s_spc_trace_pc[s_spc_trace_head] = opcode_pc;
  s_spc_trace_op[s_spc_trace_head] = opcode;
  s_spc_trace_head++;
  if (s_spc_trace_count < 65536) s_spc_trace_count++;
  spc->cycles = cyclesPerOpcode[opcode];
  spc_doOpcode(spc, opcode);
  if (spc->stopped) {
    const char *kind = opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other";
    std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n",
                 opcode_pc, opcode, kind, s_spc_trace_count);
    // The ring prints oldest first: with 3 entries and head 10, pos starts at 7 and prints 7, 8,
    // 9; with a full ring pos equals head, the oldest slot.
    uint32_t n = s_spc_trace_count < 65536 ? s_spc_trace_count : 65536;
    uint16_t pos = (uint16_t)(s_spc_trace_head - n);
    for (uint32_t k = 0; k < n; k++, pos++)
      std::fprintf(stderr, "[spc] %04x: %02x\n", s_spc_trace_pc[pos], s_spc_trace_op[pos]);
    // The next halt prints only instructions after this one; the ring's contents are left as they
    // are.
    s_spc_trace_count = 0;
  }
  return spc->cycles;
}


// ---- addressing ----

uint16_t spc_adrDp(Spc *spc) { return spc_dp(spc, spc_readOpcode(spc)); }
// The index is added in 8 bits, so the address stays in the direct page: operand $F0 with X=$20
// gives offset $10.
uint16_t spc_adrDpx(Spc *spc) { return spc_dp(spc, (uint8_t)(spc_readOpcode(spc) + spc->x)); }
uint16_t spc_adrDpy(Spc *spc) { return spc_dp(spc, (uint8_t)(spc_readOpcode(spc) + spc->y)); }
uint16_t spc_adrAbs(Spc *spc) { return spc_readOpcodeWord(spc); }
// Absolute plus index wraps at 16 bits: $FFF0 plus $20 is $0010.
uint16_t spc_adrAbx(Spc *spc) { return (uint16_t)(spc_readOpcodeWord(spc) + spc->x); }
uint16_t spc_adrAby(Spc *spc) { return (uint16_t)(spc_readOpcodeWord(spc) + spc->y); }

uint16_t spc_adrIdx(Spc *spc) {
  // The pointer sits at direct-page offset operand+X, and its high byte comes from the next offset
  // wrapped in the page: offset $FF takes its high byte from $00.
  uint8_t d = (uint8_t)(spc_readOpcode(spc) + spc->x);
  return spc_readWord(spc, spc_dp(spc, d), spc_dp(spc, (uint8_t)(d + 1)));
}

uint16_t spc_adrIdy(Spc *spc) {
  uint8_t d = spc_readOpcode(spc);
  // The pointer is read from the operand's offset and the next one in the page, then Y is added in
  // 16 bits.
  uint16_t pointer = spc_readWord(spc, spc_dp(spc, d), spc_dp(spc, (uint8_t)(d + 1)));
  return (uint16_t)(pointer + spc->y);
}

uint16_t spc_adrDpDp(Spc *spc, uint16_t *src) {
  *src = spc_adrDp(spc);
  return spc_adrDp(spc);
}

uint16_t spc_adrDpImm(Spc *spc, uint16_t *src) {
  *src = spc->pc++;
  return spc_adrDp(spc);
}

uint16_t spc_adrDpWord(Spc *spc, uint16_t *low) {
  uint8_t d = spc_readOpcode(spc);
  *low = spc_dp(spc, d);
  return spc_dp(spc, (uint8_t)(d + 1));
}

uint16_t spc_adrAbsBit(Spc *spc, uint8_t *bit) {
  uint16_t operand = spc_readOpcodeWord(spc);
  *bit = (uint8_t)(operand >> 13);
  return operand & 0x1FFF;
}

uint16_t spc_readOpcodeWord(Spc *spc) {
  uint8_t low = spc_readOpcode(spc);
  // Low byte first, as the instruction stream stores words.
  return (uint16_t)(low | (spc_readOpcode(spc) << 8));
}

uint16_t spc_readWord(Spc *spc, uint16_t adrl, uint16_t adrh) {
  // Separate low and high addresses let callers keep the high byte inside the direct page instead
  // of at adrl+1.
  uint8_t low = spc_read(spc, adrl);
  return (uint16_t)(low | (spc_read(spc, adrh) << 8));
}

void spc_writeWord(Spc *spc, uint16_t adrl, uint16_t adrh, uint16_t value) {
  spc_write(spc, adrl, (uint8_t)value);
  spc_write(spc, adrh, (uint8_t)(value >> 8));
}

void spc_pushWord(Spc *spc, uint16_t value) {
  // The high byte is pushed first so the low byte sits at the lower address, which spc_pullWord
  // pulls first.
  spc_push(spc, (uint8_t)(value >> 8));
  spc_push(spc, (uint8_t)value);
}

uint16_t spc_pullWord(Spc *spc) {
  uint8_t low = spc_pull(spc);
  return (uint16_t)(low | (spc_pull(spc) << 8));
}

// ---- operations ----

static uint8_t spc_opAdc(Spc *spc, uint8_t a, uint8_t b) {
  // V is set when the result's sign differs from a while a and b share a sign, H is the carry out
  // of bit 3. Example: $7F + $01 with C clear gives $80 with V=1, H=1, C=0, N=1.
  int result = a + b + spc->c;
  spc->v = ((a ^ result) & ~(a ^ b) & 0x80) != 0;
  spc->h = ((a & 0xF) + (b & 0xF) + spc->c) > 0xF;
  spc->c = result > 0xFF;
  spc_setZN(spc, (uint8_t)result);
  return (uint8_t)result;
}

static void spc_opCmp(Spc *spc, uint8_t a, uint8_t b) {
  // C is set when a >= b, meaning no borrow; V and H stay as they were. a=3, b=5 gives -2: C=0,
  // byte $FE, N=1.
  int result = a - b;
  spc->c = result >= 0;
  spc_setZN(spc, (uint8_t)result);
}

void spc_or(Spc *spc, uint16_t adr) {
  spc->a |= spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
void spc_and(Spc *spc, uint16_t adr) {
  spc->a &= spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
void spc_eor(Spc *spc, uint16_t adr) {
  spc->a ^= spc_read(spc, adr);
  spc_setZN(spc, spc->a);
}
void spc_adc(Spc *spc, uint16_t adr) { spc->a = spc_opAdc(spc, spc->a, spc_read(spc, adr)); }
void spc_sbc(Spc *spc, uint16_t adr) {
  // Subtraction is an add of the complemented operand: a + ~b + C equals a - b - (1 - C). Example
  // A=5, operand 3, C=1: 5 + $FC + 1 = $102, so A=2 and C=1.
  spc->a = spc_opAdc(spc, spc->a, (uint8_t)~spc_read(spc, adr));
}
void spc_cmp(Spc *spc, uint16_t adr) { spc_opCmp(spc, spc->a, spc_read(spc, adr)); }
void spc_cmpx(Spc *spc, uint16_t adr) { spc_opCmp(spc, spc->x, spc_read(spc, adr)); }
void spc_cmpy(Spc *spc, uint16_t adr) { spc_opCmp(spc, spc->y, spc_read(spc, adr)); }

void spc_orm(Spc *spc, uint16_t dst, uint16_t src) {
  // The source is read before the destination and the destination written last; the other
  // memory-to-memory operations keep the same bus order.
  uint8_t value = spc_read(spc, src);
  uint8_t result = spc_read(spc, dst) | value;
  spc_write(spc, dst, result);
  spc_setZN(spc, result);
}
void spc_andm(Spc *spc, uint16_t dst, uint16_t src) {
  uint8_t value = spc_read(spc, src);
  uint8_t result = spc_read(spc, dst) & value;
  spc_write(spc, dst, result);
  spc_setZN(spc, result);
}
void spc_eorm(Spc *spc, uint16_t dst, uint16_t src) {
  uint8_t value = spc_read(spc, src);
  uint8_t result = spc_read(spc, dst) ^ value;
  spc_write(spc, dst, result);
  spc_setZN(spc, result);
}
void spc_adcm(Spc *spc, uint16_t dst, uint16_t src) {
  uint8_t value = spc_read(spc, src);
  spc_write(spc, dst, spc_opAdc(spc, spc_read(spc, dst), value));
}
void spc_sbcm(Spc *spc, uint16_t dst, uint16_t src) {
  uint8_t value = (uint8_t)~spc_read(spc, src);
  spc_write(spc, dst, spc_opAdc(spc, spc_read(spc, dst), value));
}
void spc_cmpm(Spc *spc, uint16_t dst, uint16_t src) {
  // The compare form reads both operands but writes nothing back.
  uint8_t value = spc_read(spc, src);
  spc_opCmp(spc, spc_read(spc, dst), value);
}

void spc_asl(Spc *spc, uint16_t adr) {
  uint8_t value = spc_read(spc, adr);
  spc->c = value >> 7;
  value <<= 1;
  spc_setZN(spc, value);
  spc_write(spc, adr, value);
}
void spc_lsr(Spc *spc, uint16_t adr) {
  uint8_t value = spc_read(spc, adr);
  spc->c = value & 1;
  value >>= 1;
  spc_setZN(spc, value);
  spc_write(spc, adr, value);
}
void spc_rol(Spc *spc, uint16_t adr) {
  uint8_t value = spc_read(spc, adr);
  // The old carry is taken before C is overwritten and enters at bit 0 here and at bit 7 in
  // spc_ror.
  uint8_t carry = spc->c;
  spc->c = value >> 7;
  value = (uint8_t)(value << 1 | carry);
  spc_setZN(spc, value);
  spc_write(spc, adr, value);
}
void spc_ror(Spc *spc, uint16_t adr) {
  uint8_t value = spc_read(spc, adr);
  uint8_t carry = spc->c;
  spc->c = value & 1;
  value = (uint8_t)(value >> 1 | carry << 7);
  spc_setZN(spc, value);
  spc_write(spc, adr, value);
}
void spc_inc(Spc *spc, uint16_t adr) {
  uint8_t value = (uint8_t)(spc_read(spc, adr) + 1);
  spc_setZN(spc, value);
  spc_write(spc, adr, value);
}
void spc_dec(Spc *spc, uint16_t adr) {
  uint8_t value = (uint8_t)(spc_read(spc, adr) - 1);
  spc_setZN(spc, value);
  spc_write(spc, adr, value);
}

void spc_movs(Spc *spc, uint16_t adr) {
  // The read result is discarded; it makes an address in $F0-$FF see a read through spc_read
  // before the store, as the other store helpers also do.
  spc_read(spc, adr);
  spc_write(spc, adr, spc->a);
}
void spc_movsx(Spc *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->x);
}
void spc_movsy(Spc *spc, uint16_t adr) {
  spc_read(spc, adr);
  spc_write(spc, adr, spc->y);
}

// ---- instruction helpers ----

static void spc_branch(Spc *spc, bool taken) {
  // The offset byte is always fetched, so pc passes it whether or not the branch is taken, and the
  // target is relative to pc after it: pc $0202 with offset $FE goes to $0200. Taken branches add
  // 2 cycles to the table cost.
  int8_t offset = (int8_t)spc_readOpcode(spc);
  if (!taken) return;
  spc->pc = (uint16_t)(spc->pc + offset);
  spc->cycles += 2;
}

static uint8_t spc_mov(Spc *spc, uint8_t value) {
  spc_setZN(spc, value);
  return value;
}

static uint8_t spc_shiftA(Spc *spc, int kind, uint8_t value) {
  // kind 0 to 3 selects ASL, ROL, LSR, ROR; the old carry is kept for the rotates.
  uint8_t carry = spc->c;
  switch (kind) {
    case 0: spc->c = value >> 7; value = (uint8_t)(value << 1); break;           // ASL
    case 1: spc->c = value >> 7; value = (uint8_t)(value << 1 | carry); break;   // ROL
    case 2: spc->c = value & 1; value = (uint8_t)(value >> 1); break;            // LSR
    default: spc->c = value & 1; value = (uint8_t)(value >> 1 | carry << 7); break;  // ROR
  }
  spc_setZN(spc, value);
  return value;
}

// 16-bit add with carry in, as ADDW and SUBW see it: H is the carry out of
// bit 11, V the signed overflow of the high byte.
static uint16_t spc_add16(Spc *spc, uint16_t a, uint16_t b, int carry) {
  // Example: $0FFF + $0001 sets H, the carry out of bit 11. SUBW passes the complemented word with
  // carry 1, so C ends set when no borrow occurs.
  int result = a + b + carry;
  spc->v = ((a ^ result) & ~(a ^ b) & 0x8000) != 0;
  spc->h = ((a & 0xFFF) + (b & 0xFFF) + carry) > 0xFFF;
  spc->c = result > 0xFFFF;
  spc->z = (result & 0xFFFF) == 0;
  spc->n = (result >> 15) & 1;
  return (uint16_t)result;
}

static void spc_tcall(Spc *spc, int n) {
  spc_pushWord(spc, spc->pc);
  // n=0 reads the vector at $FFDE/$FFDF and n=15 at $FFC0/$FFC1; the pushed return is pc just past
  // the opcode. Vectors go through spc_read, so the top ones can come from the APU's bus while the
  // boot area is visible.
  uint16_t vector = (uint16_t)(0xFFDE - 2 * n);
  spc->pc = spc_readWord(spc, vector, (uint16_t)(vector + 1));
}

// The case labels of one column in all sixteen rows, so that a single jump
// table dispatches every opcode.
#define SPC_EVERY_ROW(column)                                                              \
  case 0x00 | column: case 0x10 | column: case 0x20 | column: case 0x30 | column:         \
  case 0x40 | column: case 0x50 | column: case 0x60 | column: case 0x70 | column:         \
  case 0x80 | column: case 0x90 | column: case 0xA0 | column: case 0xB0 | column:         \
  case 0xC0 | column: case 0xD0 | column: case 0xE0 | column: case 0xF0 | column

// The instruction itself, made once into spc_runOpcode so that the step the
// APU takes for every instruction saves and restores its registers once.
[[gnu::always_inline]] static inline void spc_execute(Spc *spc, uint8_t opcode) {
  // Every one of the 256 opcodes has a case here, so the switch needs no default; the caller has
  // already loaded the base cost into spc->cycles.
  switch (opcode) {
    // ---- columns 1, 2 and 3 are regular: TCALL n, SET1/CLR1 d.b, BBS/BBC d.b ----
    SPC_EVERY_ROW(0x01):
      spc_tcall(spc, opcode >> 4);
      break;
    SPC_EVERY_ROW(0x02): {
      uint16_t adr = spc_adrDp(spc);
      // Bits 7-5 of the opcode name the bit and bit 4 chooses clear over set: $32 clears bit 1 and
      // $42 sets bit 2.
      uint8_t mask = (uint8_t)(1 << (opcode >> 5));
      uint8_t value = spc_read(spc, adr);
      spc_write(spc, adr, (opcode & 0x10) ? (uint8_t)(value & ~mask) : (uint8_t)(value | mask));
      break;
    }
    SPC_EVERY_ROW(0x03): {
      uint16_t adr = spc_adrDp(spc);
      // Same bit numbering, with bit 4 choosing branch-if-clear: $13 branches when bit 0 is clear,
      // $03 when it is set.
      bool set = (spc_read(spc, adr) >> (opcode >> 5)) & 1;
      spc_branch(spc, (opcode & 0x10) ? !set : set);
      break;
    }

    // ---- column 0: flags and conditional branches ----
    case 0x00: break;  // NOP
    case 0x10: spc_branch(spc, !spc->n); break;
    case 0x20: spc->p = 0; break;
    case 0x30: spc_branch(spc, spc->n); break;
    case 0x40: spc->p = 1; break;
    case 0x50: spc_branch(spc, !spc->v); break;
    case 0x60: spc->c = 0; break;
    case 0x70: spc_branch(spc, spc->v); break;
    case 0x80: spc->c = 1; break;
    case 0x90: spc_branch(spc, !spc->c); break;
    case 0xA0: spc->i = 1; break;
    case 0xB0: spc_branch(spc, spc->c); break;
    case 0xC0: spc->i = 0; break;
    case 0xD0: spc_branch(spc, !spc->z); break;
    case 0xE0: spc->v = 0; spc->h = 0; break;
    case 0xF0: spc_branch(spc, spc->z); break;

    // ---- columns 4-9: the ALU groups ----
    case 0x04: spc_or(spc, spc_adrDp(spc)); break;
    case 0x14: spc_or(spc, spc_adrDpx(spc)); break;
    case 0x24: spc_and(spc, spc_adrDp(spc)); break;
    case 0x34: spc_and(spc, spc_adrDpx(spc)); break;
    case 0x44: spc_eor(spc, spc_adrDp(spc)); break;
    case 0x54: spc_eor(spc, spc_adrDpx(spc)); break;
    case 0x64: spc_cmp(spc, spc_adrDp(spc)); break;
    case 0x74: spc_cmp(spc, spc_adrDpx(spc)); break;
    case 0x84: spc_adc(spc, spc_adrDp(spc)); break;
    case 0x94: spc_adc(spc, spc_adrDpx(spc)); break;
    case 0xA4: spc_sbc(spc, spc_adrDp(spc)); break;
    case 0xB4: spc_sbc(spc, spc_adrDpx(spc)); break;
    case 0xC4: spc_movs(spc, spc_adrDp(spc)); break;
    case 0xD4: spc_movs(spc, spc_adrDpx(spc)); break;
    case 0xE4: spc->a = spc_mov(spc, spc_read(spc, spc_adrDp(spc))); break;
    case 0xF4: spc->a = spc_mov(spc, spc_read(spc, spc_adrDpx(spc))); break;

    case 0x05: spc_or(spc, spc_adrAbs(spc)); break;
    case 0x15: spc_or(spc, spc_adrAbx(spc)); break;
    case 0x25: spc_and(spc, spc_adrAbs(spc)); break;
    case 0x35: spc_and(spc, spc_adrAbx(spc)); break;
    case 0x45: spc_eor(spc, spc_adrAbs(spc)); break;
    case 0x55: spc_eor(spc, spc_adrAbx(spc)); break;
    case 0x65: spc_cmp(spc, spc_adrAbs(spc)); break;
    case 0x75: spc_cmp(spc, spc_adrAbx(spc)); break;
    case 0x85: spc_adc(spc, spc_adrAbs(spc)); break;
    case 0x95: spc_adc(spc, spc_adrAbx(spc)); break;
    case 0xA5: spc_sbc(spc, spc_adrAbs(spc)); break;
    case 0xB5: spc_sbc(spc, spc_adrAbx(spc)); break;
    case 0xC5: spc_movs(spc, spc_adrAbs(spc)); break;
    case 0xD5: spc_movs(spc, spc_adrAbx(spc)); break;
    case 0xE5: spc->a = spc_mov(spc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0xF5: spc->a = spc_mov(spc, spc_read(spc, spc_adrAbx(spc))); break;

    // The (X) forms take no operand byte; the address is X in the current direct page.
    case 0x06: spc_or(spc, spc_dp(spc, spc->x)); break;
    case 0x16: spc_or(spc, spc_adrAby(spc)); break;
    case 0x26: spc_and(spc, spc_dp(spc, spc->x)); break;
    case 0x36: spc_and(spc, spc_adrAby(spc)); break;
    case 0x46: spc_eor(spc, spc_dp(spc, spc->x)); break;
    case 0x56: spc_eor(spc, spc_adrAby(spc)); break;
    case 0x66: spc_cmp(spc, spc_dp(spc, spc->x)); break;
    case 0x76: spc_cmp(spc, spc_adrAby(spc)); break;
    case 0x86: spc_adc(spc, spc_dp(spc, spc->x)); break;
    case 0x96: spc_adc(spc, spc_adrAby(spc)); break;
    case 0xA6: spc_sbc(spc, spc_dp(spc, spc->x)); break;
    case 0xB6: spc_sbc(spc, spc_adrAby(spc)); break;
    case 0xC6: spc_movs(spc, spc_dp(spc, spc->x)); break;
    case 0xD6: spc_movs(spc, spc_adrAby(spc)); break;
    case 0xE6: spc->a = spc_mov(spc, spc_read(spc, spc_dp(spc, spc->x))); break;
    case 0xF6: spc->a = spc_mov(spc, spc_read(spc, spc_adrAby(spc))); break;

    case 0x07: spc_or(spc, spc_adrIdx(spc)); break;
    case 0x17: spc_or(spc, spc_adrIdy(spc)); break;
    case 0x27: spc_and(spc, spc_adrIdx(spc)); break;
    case 0x37: spc_and(spc, spc_adrIdy(spc)); break;
    case 0x47: spc_eor(spc, spc_adrIdx(spc)); break;
    case 0x57: spc_eor(spc, spc_adrIdy(spc)); break;
    case 0x67: spc_cmp(spc, spc_adrIdx(spc)); break;
    case 0x77: spc_cmp(spc, spc_adrIdy(spc)); break;
    case 0x87: spc_adc(spc, spc_adrIdx(spc)); break;
    case 0x97: spc_adc(spc, spc_adrIdy(spc)); break;
    case 0xA7: spc_sbc(spc, spc_adrIdx(spc)); break;
    case 0xB7: spc_sbc(spc, spc_adrIdy(spc)); break;
    case 0xC7: spc_movs(spc, spc_adrIdx(spc)); break;
    case 0xD7: spc_movs(spc, spc_adrIdy(spc)); break;
    case 0xE7: spc->a = spc_mov(spc, spc_read(spc, spc_adrIdx(spc))); break;
    case 0xF7: spc->a = spc_mov(spc, spc_read(spc, spc_adrIdy(spc))); break;

    // Immediate forms pass pc++ as the address, so the same helpers read the operand byte straight
    // from the instruction stream.
    case 0x08: spc_or(spc, spc->pc++); break;
    case 0x28: spc_and(spc, spc->pc++); break;
    case 0x48: spc_eor(spc, spc->pc++); break;
    case 0x68: spc_cmp(spc, spc->pc++); break;
    case 0x88: spc_adc(spc, spc->pc++); break;
    case 0xA8: spc_sbc(spc, spc->pc++); break;
    case 0xC8: spc_cmpx(spc, spc->pc++); break;
    case 0xE8: spc->a = spc_mov(spc, spc_readOpcode(spc)); break;
    case 0x18: case 0x38: case 0x58: case 0x78: case 0x98: case 0xB8: {
      uint16_t src;
      uint16_t dst = spc_adrDpImm(spc, &src);
      switch (opcode) {
        case 0x18: spc_orm(spc, dst, src); break;
        case 0x38: spc_andm(spc, dst, src); break;
        case 0x58: spc_eorm(spc, dst, src); break;
        case 0x78: spc_cmpm(spc, dst, src); break;
        case 0x98: spc_adcm(spc, dst, src); break;
        default: spc_sbcm(spc, dst, src); break;
      }
      break;
    }
    case 0xD8: spc_movsx(spc, spc_adrDp(spc)); break;
    case 0xF8: spc->x = spc_mov(spc, spc_read(spc, spc_adrDp(spc))); break;

    case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA9:
    case 0x19: case 0x39: case 0x59: case 0x79: case 0x99: case 0xB9: {
      uint16_t src, dst;
      // With opcode bit 4 set the form is (X),(Y) with no operand bytes; otherwise two direct-page
      // operands follow. Bits 7-5 choose the operation in both forms.
      if (opcode & 0x10) {
        src = spc_dp(spc, spc->y);
        dst = spc_dp(spc, spc->x);
      } else {
        dst = spc_adrDpDp(spc, &src);
      }
      switch (opcode & 0xE0) {
        case 0x00: spc_orm(spc, dst, src); break;
        case 0x20: spc_andm(spc, dst, src); break;
        case 0x40: spc_eorm(spc, dst, src); break;
        case 0x60: spc_cmpm(spc, dst, src); break;
        case 0x80: spc_adcm(spc, dst, src); break;
        default: spc_sbcm(spc, dst, src); break;
      }
      break;
    }
    case 0xC9: spc_movsx(spc, spc_adrAbs(spc)); break;
    case 0xD9: spc_movsx(spc, spc_adrDpy(spc)); break;
    case 0xE9: spc->x = spc_mov(spc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0xF9: spc->x = spc_mov(spc, spc_read(spc, spc_adrDpy(spc))); break;

    // ---- column A: bit operations and words ----
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: {
      uint8_t bit;
      uint16_t adr = spc_adrAbsBit(spc, &bit);
      uint8_t value = (spc_read(spc, adr) >> bit) & 1;
      switch (opcode) {
        // C is combined with the selected bit; $2A and $6A use the bit's inverse.
        case 0x0A: spc->c |= value; break;
        case 0x2A: spc->c |= value ^ 1; break;
        case 0x4A: spc->c &= value; break;
        case 0x6A: spc->c &= value ^ 1; break;
        case 0x8A: spc->c ^= value; break;
        default: spc->c = value; break;
      }
      break;
    }
    case 0xCA: case 0xEA: {
      uint8_t bit;
      uint16_t adr = spc_adrAbsBit(spc, &bit);
      uint8_t value = spc_read(spc, adr);
      uint8_t mask = (uint8_t)(1 << bit);
      // $EA flips the bit in memory; $CA copies C into it.
      if (opcode == 0xEA) value ^= mask;
      else value = spc->c ? (uint8_t)(value | mask) : (uint8_t)(value & ~mask);
      spc_write(spc, adr, value);
      break;
    }
    case 0x1A: case 0x3A: {
      uint16_t low;
      uint16_t high = spc_adrDpWord(spc, &low);
      // A 16-bit step, $3A adding 1 and $1A subtracting it; C is untouched and Z covers all 16
      // bits: $0000 minus 1 gives $FFFF with N=1.
      uint16_t value = (uint16_t)(spc_readWord(spc, low, high) + (opcode == 0x3A ? 1 : -1));
      spc_writeWord(spc, low, high, value);
      spc->z = value == 0;
      spc->n = value >> 15;
      break;
    }
    case 0x5A: {
      uint16_t low;
      uint16_t high = spc_adrDpWord(spc, &low);
      uint16_t value = spc_readWord(spc, low, high);
      uint16_t ya = (uint16_t)(spc->y << 8 | spc->a);
      int result = ya - value;
      // C is set when YA >= the word; V and H are left as they were.
      spc->c = result >= 0;
      spc->z = (result & 0xFFFF) == 0;
      spc->n = (result >> 15) & 1;
      break;
    }
    case 0x7A: case 0x9A: {
      uint16_t low;
      uint16_t high = spc_adrDpWord(spc, &low);
      uint16_t value = spc_readWord(spc, low, high);
      uint16_t ya = (uint16_t)(spc->y << 8 | spc->a);
      // The word is added to YA, or subtracted as an add of its complement with carry 1; the
      // current C is not used as input.
      uint16_t result = opcode == 0x7A ? spc_add16(spc, ya, value, 0)
                                       : spc_add16(spc, ya, (uint16_t)~value, 1);
      spc->a = (uint8_t)result;
      spc->y = (uint8_t)(result >> 8);
      break;
    }
    case 0xBA: {
      uint16_t low;
      uint16_t high = spc_adrDpWord(spc, &low);
      uint16_t value = spc_readWord(spc, low, high);
      spc->a = (uint8_t)value;
      spc->y = (uint8_t)(value >> 8);
      spc->z = value == 0;
      spc->n = value >> 15;
      break;
    }
    case 0xDA: {
      uint16_t low;
      uint16_t high = spc_adrDpWord(spc, &low);
      // The low byte is read and discarded before the word is written low then high.
      spc_read(spc, low);
      spc_writeWord(spc, low, high, (uint16_t)(spc->y << 8 | spc->a));
      break;
    }
    case 0xFA: {
      uint16_t src;
      uint16_t dst = spc_adrDpDp(spc, &src);
      // A direct-page to direct-page copy that sets no flags.
      spc_write(spc, dst, spc_read(spc, src));
      break;
    }

    // ---- column B: read-modify-write on the direct page, Y stores ----
    case 0x0B: spc_asl(spc, spc_adrDp(spc)); break;
    case 0x1B: spc_asl(spc, spc_adrDpx(spc)); break;
    case 0x2B: spc_rol(spc, spc_adrDp(spc)); break;
    case 0x3B: spc_rol(spc, spc_adrDpx(spc)); break;
    case 0x4B: spc_lsr(spc, spc_adrDp(spc)); break;
    case 0x5B: spc_lsr(spc, spc_adrDpx(spc)); break;
    case 0x6B: spc_ror(spc, spc_adrDp(spc)); break;
    case 0x7B: spc_ror(spc, spc_adrDpx(spc)); break;
    case 0x8B: spc_dec(spc, spc_adrDp(spc)); break;
    case 0x9B: spc_dec(spc, spc_adrDpx(spc)); break;
    case 0xAB: spc_inc(spc, spc_adrDp(spc)); break;
    case 0xBB: spc_inc(spc, spc_adrDpx(spc)); break;
    case 0xCB: spc_movsy(spc, spc_adrDp(spc)); break;
    case 0xDB: spc_movsy(spc, spc_adrDpx(spc)); break;
    case 0xEB: spc->y = spc_mov(spc, spc_read(spc, spc_adrDp(spc))); break;
    case 0xFB: spc->y = spc_mov(spc, spc_read(spc, spc_adrDpx(spc))); break;

    // ---- column C: absolute read-modify-write, register steps ----
    case 0x0C: spc_asl(spc, spc_adrAbs(spc)); break;
    case 0x2C: spc_rol(spc, spc_adrAbs(spc)); break;
    case 0x4C: spc_lsr(spc, spc_adrAbs(spc)); break;
    case 0x6C: spc_ror(spc, spc_adrAbs(spc)); break;
    case 0x8C: spc_dec(spc, spc_adrAbs(spc)); break;
    case 0xAC: spc_inc(spc, spc_adrAbs(spc)); break;
    case 0xCC: spc_movsy(spc, spc_adrAbs(spc)); break;
    case 0xEC: spc->y = spc_mov(spc, spc_read(spc, spc_adrAbs(spc))); break;
    case 0x1C: spc->a = spc_shiftA(spc, 0, spc->a); break;
    case 0x3C: spc->a = spc_shiftA(spc, 1, spc->a); break;
    case 0x5C: spc->a = spc_shiftA(spc, 2, spc->a); break;
    case 0x7C: spc->a = spc_shiftA(spc, 3, spc->a); break;
    case 0x9C: spc->a = spc_mov(spc, (uint8_t)(spc->a - 1)); break;
    case 0xBC: spc->a = spc_mov(spc, (uint8_t)(spc->a + 1)); break;
    case 0xDC: spc->y = spc_mov(spc, (uint8_t)(spc->y - 1)); break;
    case 0xFC: spc->y = spc_mov(spc, (uint8_t)(spc->y + 1)); break;

    // ---- column D: stack and register moves ----
    case 0x0D: spc_push(spc, spc_getFlags(spc)); break;
    case 0x2D: spc_push(spc, spc->a); break;
    case 0x4D: spc_push(spc, spc->x); break;
    case 0x6D: spc_push(spc, spc->y); break;
    case 0x1D: spc->x = spc_mov(spc, (uint8_t)(spc->x - 1)); break;
    case 0x3D: spc->x = spc_mov(spc, (uint8_t)(spc->x + 1)); break;
    case 0x5D: spc->x = spc_mov(spc, spc->a); break;
    case 0x7D: spc->a = spc_mov(spc, spc->x); break;
    case 0x8D: spc->y = spc_mov(spc, spc_readOpcode(spc)); break;
    case 0x9D: spc->x = spc_mov(spc, spc->sp); break;
    case 0xAD: spc_cmpy(spc, spc->pc++); break;
    // Unlike the other register moves, X to SP sets no flags.
    case 0xBD: spc->sp = spc->x; break;
    case 0xCD: spc->x = spc_mov(spc, spc_readOpcode(spc)); break;
    case 0xDD: spc->a = spc_mov(spc, spc->y); break;
    case 0xED: spc->c ^= 1; break;
    case 0xFD: spc->y = spc_mov(spc, spc->a); break;

    // ---- column E ----
    case 0x0E: case 0x4E: {
      uint16_t adr = spc_adrAbs(spc);
      uint8_t value = spc_read(spc, adr);
      // Flags come from A minus the memory value, but memory gets value OR A ($0E) or value AND
      // NOT A ($4E): value $0F with A $03 sets flags from $0C and writes $0F or $0C.
      spc_setZN(spc, (uint8_t)(spc->a - value));
      spc_write(spc, adr, opcode == 0x0E ? (uint8_t)(value | spc->a) : (uint8_t)(value & ~spc->a));
      break;
    }
    case 0x1E: spc_cmpx(spc, spc_adrAbs(spc)); break;
    case 0x3E: spc_cmpx(spc, spc_adrDp(spc)); break;
    case 0x5E: spc_cmpy(spc, spc_adrAbs(spc)); break;
    case 0x7E: spc_cmpy(spc, spc_adrDp(spc)); break;
    case 0x2E: case 0xDE: {
      uint16_t adr = opcode == 0x2E ? spc_adrDp(spc) : spc_adrDpx(spc);
      uint8_t value = spc_read(spc, adr);
      // Branches when A differs from memory; no flags change.
      spc_branch(spc, spc->a != value);
      break;
    }
    case 0x6E: {
      uint16_t adr = spc_adrDp(spc);
      // Memory is decremented and written back before the test, and no flags change.
      uint8_t value = (uint8_t)(spc_read(spc, adr) - 1);
      spc_write(spc, adr, value);
      spc_branch(spc, value != 0);
      break;
    }
    case 0xFE:
      // Y is decremented before the test: Y=1 falls through leaving 0.
      spc->y--;
      spc_branch(spc, spc->y != 0);
      break;
    // The whole flag byte is pulled, P included, so the direct page in use can change here.
    case 0x8E: spc_setFlags(spc, spc_pull(spc)); break;
    case 0xAE: spc->a = spc_pull(spc); break;
    case 0xCE: spc->x = spc_pull(spc); break;
    case 0xEE: spc->y = spc_pull(spc); break;
    case 0x9E: {
      uint16_t ya = (uint16_t)(spc->y << 8 | spc->a);
      uint8_t old_a = spc->a;
      // H compares the low nibbles of X and the old Y, before the division replaces Y.
      spc->h = (spc->x & 0xF) <= (spc->y & 0xF);
      uint32_t quotient;
      if (spc->x != 0) {
        // Example YA=$0107 (263), X=2: quotient 131 gives A=$83, Y=1, V=0, N=1. X=0 yields
        // quotient $FFFF, so A=$FF, V=1 and Y takes the old A.
        quotient = ya / spc->x;
        spc->y = (uint8_t)(ya % spc->x);
      } else {
        quotient = 0xFFFF;
        spc->y = old_a;
      }
      spc->a = (uint8_t)quotient;
      spc->v = quotient > 0xFF;
      spc_setZN(spc, spc->a);
      break;
    }
    case 0xBE:  // DAS
      // Mirrors the $DF adjustment downward: A=$1F with C set and H clear skips the first step,
      // then H clear subtracts 6 to give $19.
      if (!spc->c || spc->a > 0x99) {
        spc->a = (uint8_t)(spc->a - 0x60);
        spc->c = 0;
      }
      if (!spc->h || (spc->a & 0xF) > 9) spc->a = (uint8_t)(spc->a - 6);
      spc_setZN(spc, spc->a);
      break;

    // ---- column F: flow, MUL, DAA, XCN, halts ----
    case 0x0F:
      // pc is pushed, then the flags before B is set, so the pulled byte holds the old B; the
      // vector is the one $01 also uses.
      spc_pushWord(spc, spc->pc);
      spc_push(spc, spc_getFlags(spc));
      spc->i = 0;
      spc->b = 1;
      spc->pc = spc_readWord(spc, 0xFFDE, 0xFFDF);
      break;
    case 0x1F: {
      uint16_t adr = spc_adrAbx(spc);
      // The pointer sits at abs+X and its high byte at the next address, wrapping at 16 bits.
      spc->pc = spc_readWord(spc, adr, (uint16_t)(adr + 1));
      break;
    }
    // spc_branch adds 2 for a taken branch; taking it back leaves this always-taken jump at its
    // table cost.
    case 0x2F: spc_branch(spc, true); spc->cycles -= 2; break;
    case 0x3F: {
      uint16_t target = spc_readOpcodeWord(spc);
      // The target is fetched first, so the pushed return address is just past the operand.
      spc_pushWord(spc, spc->pc);
      spc->pc = target;
      break;
    }
    case 0x4F: {
      uint8_t offset = spc_readOpcode(spc);
      spc_pushWord(spc, spc->pc);
      // A one-byte operand calls into the $FF00-$FFFF page.
      spc->pc = (uint16_t)(0xFF00 | offset);
      break;
    }
    case 0x5F: spc->pc = spc_readOpcodeWord(spc); break;
    case 0x6F: spc->pc = spc_pullWord(spc); break;
    case 0x7F:
      // The pull order mirrors $0F's push: flags first, then pc.
      spc_setFlags(spc, spc_pull(spc));
      spc->pc = spc_pullWord(spc);
      break;
    case 0x8F: {
      uint16_t src;
      uint16_t dst = spc_adrDpImm(spc, &src);
      // The immediate is read, then a discarded read of the destination, then the store; no flags
      // change.
      uint8_t value = spc_read(spc, src);
      spc_read(spc, dst);
      spc_write(spc, dst, value);
      break;
    }
    case 0x9F:
      // Swaps the nibbles, setting Z and N from the result: $3C becomes $C3 with N=1.
      spc->a = spc_mov(spc, (uint8_t)(spc->a >> 4 | spc->a << 4));
      break;
    case 0xAF:
      // X steps after the access and no flags change; $BF below sets Z and N from the loaded value
      // before stepping X.
      spc_write(spc, spc_dp(spc, spc->x), spc->a);
      spc->x++;
      break;
    case 0xBF:
      spc->a = spc_mov(spc, spc_read(spc, spc_dp(spc, spc->x)));
      spc->x++;
      break;
    case 0xCF: {
      // The 16-bit product fills YA and Z, N follow Y alone: $10 times $10 is $0100, giving A=0,
      // Y=1 and Z clear.
      uint16_t product = (uint16_t)(spc->y * spc->a);
      spc->a = (uint8_t)product;
      spc->y = (uint8_t)(product >> 8);
      spc_setZN(spc, spc->y);
      break;
    }
    case 0xDF:  // DAA
      if (spc->c || spc->a > 0x99) {
        spc->a = (uint8_t)(spc->a + 0x60);
        spc->c = 1;
      }
      // Example: A=$0A with C and H clear skips the first step, and the low nibble above 9 adds 6,
      // giving $10.
      if (spc->h || (spc->a & 0xF) > 9) spc->a = (uint8_t)(spc->a + 6);
      spc_setZN(spc, spc->a);
      break;
    case 0xEF:
    case 0xFF:
      // pc is already past the opcode; from here spc_runOpcode returns 1 on each call without
      // fetching until stopped is cleared by spc_reset or a load.
      spc->stopped = 1;
      break;
  }
}

#undef SPC_EVERY_ROW

// Out-of-line entry: the caller must load the base cost into spc->cycles first, because taken
// branches add to it and $2F subtracts from it.
void spc_doOpcode(Spc *spc, uint8_t opcode) { spc_execute(spc, opcode); }

int spc_runOpcode(Spc *spc) {
  // Cleared first so a stopped processor leaves cycles at 0 while the call still reports 1.
  spc->cycles = 0;
  if (spc->stopped) return 1;
  // -1 (not yet read) and 1 both reach spc_traceEnabled; once the switch is cached as 0 the test
  // fails on the first compare and the plain path stays short.
  if (s_spc_trace_on != 0 && spc_traceEnabled()) return spc_runOpcodeTraced(spc);
  uint8_t opcode = spc_readOpcode(spc);
  // The base cost is set before executing so taken branches can add to it; the returned count
  // includes those additions.
  spc->cycles = cyclesPerOpcode[opcode];
  spc_execute(spc, opcode);
  return spc->cycles;
}
