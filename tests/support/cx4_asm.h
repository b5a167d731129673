// A small word assembler for CX4 (HG51B) test programs: one function per
// instruction form, returning the 16-bit opcode. `s` is the accumulator
// shift field of the ALU forms (0, 1, 2, 3 for 0, 1, 8, 16 bits); `lane` is
// the byte lane 0-2 of the data-RAM forms; `reg` a register-file number.
#pragma once
#include <cstdint>

namespace cx4asm {

// Flag numbers as skip places them, in bits 8-9 of the opcode.
enum Flag : uint16_t { kV = 0, kC = 1, kZ = 2, kN = 3 };
// Register-file numbers.
enum Reg : uint8_t {
  kMulHigh = 0x01, kMulLow = 0x02, kMdr = 0x03, kRomData = 0x08, kRamData = 0x0C, kMar = 0x13,
  kDpr = 0x1C, kPc = 0x20, kP = 0x28, kBusRom = 0x2E, kBusRam = 0x2F, kZero = 0x50, kAllOnes = 0x51,
  // Register n of the file is passed as kR0 + n; add(kR0 + 3) assembles to 0x8063.
  kSignBit = 0x56, kMaxPositive = 0x57, kBit15 = 0x58, kR0 = 0x60,
};

// ORs an operand into an opcode base without masking it, so the operand must fit in the bits the
// base leaves clear.
constexpr uint16_t op(uint16_t base, uint16_t low) { return (uint16_t)(base | low); }
// jmp(0x10) gives 0x0810; the other jump forms differ only in the base.
constexpr uint16_t jmp(uint8_t pc) { return op(0x0800, pc); }
constexpr uint16_t jmp_far(uint8_t pc) { return op(0x0A00, pc); }
constexpr uint16_t jz(uint8_t pc) { return op(0x0C00, pc); }
constexpr uint16_t jc(uint8_t pc) { return op(0x1000, pc); }
constexpr uint16_t jn(uint8_t pc) { return op(0x1400, pc); }
constexpr uint16_t jv(uint8_t pc) { return op(0x1800, pc); }
constexpr uint16_t wait() { return 0x1C00; }
// skip(kN, true) gives 0x2400 | 3 << 8 | 1 = 0x2701.
constexpr uint16_t skip(Flag flag, bool when) { return (uint16_t)(0x2400 | flag << 8 | (when ? 1 : 0)); }
constexpr uint16_t jsr(uint8_t pc) { return op(0x2800, pc); }
constexpr uint16_t rts() { return 0x3C00; }
constexpr uint16_t inc_mar() { return 0x4000; }
// s is shifted into bits 8-9 without a mask, so it must be 0-3; a larger value changes the opcode
// base.
constexpr uint16_t cmp_reg_a(uint8_t reg, int s = 0) { return (uint16_t)(0x4800 | s << 8 | reg); }
constexpr uint16_t cmp_imm_a(uint8_t imm, int s = 0) { return (uint16_t)(0x4C00 | s << 8 | imm); }
constexpr uint16_t cmp_a_reg(uint8_t reg, int s = 0) { return (uint16_t)(0x5000 | s << 8 | reg); }
constexpr uint16_t cmp_a_imm(uint8_t imm, int s = 0) { return (uint16_t)(0x5400 | s << 8 | imm); }
constexpr uint16_t sxb() { return 0x5900; }
constexpr uint16_t sxw() { return 0x5A00; }
// dst: 0 A, 1 MDR, 2 MAR, 3 P (from general register reg & 15).
constexpr uint16_t ld(int dst, uint8_t reg) { return (uint16_t)(0x6000 | dst << 8 | reg); }
// ldi(2, 0x40) assembles to 0x6640.
constexpr uint16_t ldi(int dst, uint8_t imm) { return (uint16_t)(0x6400 | dst << 8 | imm); }
constexpr uint16_t rdram(int lane) { return (uint16_t)(0x6800 | lane << 8); }
constexpr uint16_t rdram_dp(int lane, uint8_t imm) { return (uint16_t)(0x6C00 | lane << 8 | imm); }
constexpr uint16_t rdrom_a() { return 0x7000; }
// The index is masked to 10 bits, so rdrom(0x400) wraps to index 0 and gives 0x7400.
constexpr uint16_t rdrom(uint16_t index) { return (uint16_t)(0x7400 | (index & 0x3FF)); }
constexpr uint16_t ldp_low(uint8_t imm) { return op(0x7C00, imm); }
// Only the low 7 bits of v are kept, so ldp_high(0x80) gives 0x7D00; eight low bits plus these
// seven make the 15-bit page that cx4_in_range bounds.
constexpr uint16_t ldp_high(uint8_t v) { return op(0x7D00, v & 0x7F); }
constexpr uint16_t add(uint8_t reg, int s = 0) { return (uint16_t)(0x8000 | s << 8 | reg); }
constexpr uint16_t addi(uint8_t imm, int s = 0) { return (uint16_t)(0x8400 | s << 8 | imm); }
constexpr uint16_t rsub(uint8_t reg, int s = 0) { return (uint16_t)(0x8800 | s << 8 | reg); }   // reg - A
constexpr uint16_t rsubi(uint8_t imm, int s = 0) { return (uint16_t)(0x8C00 | s << 8 | imm); }  // imm - A
constexpr uint16_t sub(uint8_t reg, int s = 0) { return (uint16_t)(0x9000 | s << 8 | reg); }    // A - reg
constexpr uint16_t subi(uint8_t imm, int s = 0) { return (uint16_t)(0x9400 | s << 8 | imm); }
// The multiply forms take no shift field.
constexpr uint16_t mul(uint8_t reg) { return op(0x9800, reg); }
constexpr uint16_t muli(uint8_t imm) { return op(0x9C00, imm); }
constexpr uint16_t xnori(uint8_t imm, int s = 0) { return (uint16_t)(0xA400 | s << 8 | imm); }
constexpr uint16_t xori(uint8_t imm, int s = 0) { return (uint16_t)(0xAC00 | s << 8 | imm); }
constexpr uint16_t and_(uint8_t reg, int s = 0) { return (uint16_t)(0xB000 | s << 8 | reg); }
constexpr uint16_t andi(uint8_t imm, int s = 0) { return (uint16_t)(0xB400 | s << 8 | imm); }
constexpr uint16_t ori(uint8_t imm, int s = 0) { return (uint16_t)(0xBC00 | s << 8 | imm); }
constexpr uint16_t shri(uint8_t n) { return op(0xC400, n); }
constexpr uint16_t asri(uint8_t n) { return op(0xCC00, n); }
constexpr uint16_t rori(uint8_t n) { return op(0xD400, n); }
constexpr uint16_t shli(uint8_t n) { return op(0xDC00, n); }
constexpr uint16_t shl(uint8_t reg) { return op(0xD800, reg); }
constexpr uint16_t st(uint8_t reg) { return op(0xE000, reg); }
// st_mdr differs from st only in bit 8.
constexpr uint16_t st_mdr(uint8_t reg) { return op(0xE100, reg); }
// lane goes into bits 8-9 unmasked, like s, so it must stay 0-2.
constexpr uint16_t wrram(int lane) { return (uint16_t)(0xE800 | lane << 8); }
constexpr uint16_t wrram_dp(int lane, uint8_t imm) { return (uint16_t)(0xEC00 | lane << 8 | imm); }
// Only the low four bits of g are kept, so swap(0x13) gives 0xF003.
constexpr uint16_t swap(uint8_t g) { return op(0xF000, g & 15); }
constexpr uint16_t clear() { return 0xF800; }
constexpr uint16_t halt() { return 0xFC00; }
// nop is the all-zero word, so a zeroed program ROM reads as a run of nops.
constexpr uint16_t nop() { return 0x0000; }

}  // namespace cx4asm
