/*
 * Checks single GSU instructions and short programs against hand-worked register, flag, RAM and
 * ROM-buffer results. Each table row is copied and given a stop ending, then loaded into a GsuRig.
 * The rig's registers and low SFR byte are seeded, the GSU is started and run to its stop, and the
 * chosen registers and masked flags are compared. The other tests build programs with GsuAsm at
 * $8000 and check jumps, delay slots, RAM byte order, ROM buffer reads and how CMODE shapes COLOR.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"

namespace {

// Short names for the SFR flag bits keep each table row on one line. Every flag used in flags_in
// must sit in SFR's low byte, since the flags reach the GSU through an 8-bit write.
enum : uint16_t { Z = kSfrZ, CY = kSfrCy, S = kSfrS, OV = kSfrOv };

// One table row holds the registers to preset (number to value) and the program without its stop
// ending. It also holds the registers to check afterwards, and which SFR bits to compare
// (flag_mask) with the values they must hold (flags_want). Registers not named are not checked.
struct InstrCase {
  const char *name;
  std::map<int, uint16_t> init;
  uint16_t flags_in;  // Z, CY, S, OV before the program
  std::vector<uint8_t> code;
  std::map<int, uint16_t> want;
  uint16_t flag_mask, flags_want;
};

// In the first row, $7FFF + 1 = $8000: S sets, and two positives giving a negative set OV, while
// CY and Z stay clear. In the MULT row, $FE is -2, so -2 x 3 = -6 = $FFFA, while unsigned 254 x 3
// = 762 = $02FA.
const InstrCase kCases[] = {
    {"ADD sets S and OV", {{0, 0x7FFF}, {1, 1}}, 0, {0x51}, {{0, 0x8000}}, Z | CY | S | OV, S | OV},
    {"ADC carries in and out", {{0, 0xFFFF}, {1, 0}}, CY, {0x3D, 0x51}, {{0, 0}}, Z | CY | S | OV, Z | CY},
    {"ADD #n", {{0, 5}}, 0, {0x3E, 0x53}, {{0, 8}}, Z | CY, 0},
    {"SUB borrows", {{0, 0}, {1, 1}}, CY, {0x61}, {{0, 0xFFFF}}, Z | CY | S | OV, S},
    {"SBC takes the borrow", {{0, 5}, {1, 2}}, 0, {0x3D, 0x61}, {{0, 2}}, Z | CY, CY},
    {"CMP stores nothing", {{0, 5}, {1, 5}}, 0, {0x3F, 0x61}, {{0, 5}}, Z | CY | S, Z | CY},
    {"MERGE Z from $F0F0 of a non-zero result", {{7, 0x1000}, {8, 0}}, 0, {0x70}, {{0, 0x1000}},
     Z | CY | S | OV, Z},
    {"MERGE Z clear when $F0F0 bits are clear", {{7, 0x0800}, {8, 0x0800}}, Z, {0x70}, {{0, 0x0808}},
     Z | CY | S | OV, 0},
    {"DIV2 of $FFFF gives 0", {{0, 0xFFFF}}, 0, {0x3D, 0x96}, {{0, 0}}, Z | CY | S, Z | CY},
    {"ASR of $FFFF keeps $FFFF", {{0, 0xFFFF}}, 0, {0x96}, {{0, 0xFFFF}}, Z | CY | S, CY | S},
    {"LSR", {{0, 1}}, S, {0x03}, {{0, 0}}, Z | CY | S, Z | CY},
    {"ROL through carry", {{0, 0x8000}}, CY, {0x04}, {{0, 1}}, Z | CY | S, CY},
    {"ROR through carry", {{0, 1}}, 0, {0x97}, {{0, 0}}, Z | CY | S, Z | CY},
    {"SWAP", {{0, 0x1234}}, 0, {0x4D}, {{0, 0x3412}}, Z | S, 0},
    {"NOT", {{0, 0x00FF}}, 0, {0x4F}, {{0, 0xFF00}}, Z | S, S},
    {"AND", {{0, 0xF0F0}, {1, 0xFF00}}, 0, {0x71}, {{0, 0xF000}}, Z | S, S},
    {"BIC", {{0, 0xF0F0}, {1, 0xFF00}}, 0, {0x3D, 0x71}, {{0, 0x00F0}}, Z | S, 0},
    {"AND #n", {{0, 0x00FF}}, 0, {0x3E, 0x73}, {{0, 3}}, Z, 0},
    {"OR", {{0, 0x0F00}, {1, 0x00F0}}, 0, {0xC1}, {{0, 0x0FF0}}, Z, 0},
    {"XOR #n", {{0, 0x000F}}, 0, {0x3F, 0xCF}, {{0, 0}}, Z, Z},
    {"MULT is signed 8 x 8", {{0, 0x00FE}, {1, 3}}, 0, {0x81}, {{0, 0xFFFA}}, Z | S, S},
    {"UMULT is unsigned", {{0, 0x00FE}, {1, 3}}, 0, {0x3D, 0x81}, {{0, 0x02FA}}, Z | S, 0},
    {"FMULT keeps the high word", {{0, 0x4000}, {6, 0x4000}}, 0, {0x9F}, {{0, 0x1000}}, Z | CY | S, 0},
    {"FMULT negative", {{0, 0xFFFF}, {6, 1}}, 0, {0x9F}, {{0, 0xFFFF}}, Z | CY | S, CY | S},
    {"LMULT puts the low word in R4", {{0, 0x1234}, {6, 0x0100}}, 0, {0x3D, 0x9F}, {{0, 0x0012}, {4, 0x3400}},
     Z, 0},
    {"SEX", {{0, 0x0080}}, 0, {0x95}, {{0, 0xFF80}}, S, S},
    {"LOB", {{0, 0x1280}}, 0, {0x9E}, {{0, 0x0080}}, Z | S, S},
    {"HIB", {{0, 0x8012}}, 0, {0xC0}, {{0, 0x0080}}, Z | S, S},
    {"MOVE", {{1, 0xBEEF}}, 0, {0x21, 0x12}, {{2, 0xBEEF}}, 0, 0},
    {"MOVES sets OV from bit 7", {{1, 0x0080}}, 0, {0x22, 0xB1}, {{2, 0x0080}}, OV | Z, OV},
    {"TO and FROM", {{3, 7}, {4, 9}}, 0, {0xB3, 0x15, 0x54}, {{5, 16}, {0, 0}}, 0, 0},
    {"WITH names source and destination", {{3, 7}, {4, 9}}, 0, {0x23, 0x54}, {{3, 16}}, 0, 0},
    {"INC and DEC", {{3, 1}, {4, 0xFFFF}}, 0, {0xE3, 0xD4}, {{3, 0}, {4, 0}}, Z, Z},
    {"IBT sign-extends", {}, 0, {0xA5, 0xFE}, {{5, 0xFFFE}}, 0, 0},
    {"IWT", {}, 0, {0xF5, 0x34, 0x12}, {{5, 0x1234}}, 0, 0},
    {"LINK", {}, 0, {0x94}, {{11, 0x8005}}, 0, 0},
    // An untaken branch still takes its displacement: $D1 (INC R1) is data.
    {"untaken branch consumes its byte", {}, 0, {0x09, 0xD1, 0xD2}, {{1, 0}, {2, 1}}, 0, 0},
    // BRA +2: the byte after the displacement runs before the target.
    {"branch delay slot", {}, 0, {0x05, 0x02, 0xD3, 0xD4, 0xD5}, {{3, 1}, {4, 0}, {5, 1}}, 0, 0},
    {"LOOP runs the body R12 times", {{12, 3}, {13, 0x8000}}, 0, {0xD1, 0x3C, 0x01}, {{1, 3}, {12, 0}}, Z, Z},
};

TEST(SuperFxInstructions, TableOfResultsAndFlags) {
  for (const InstrCase &c : kCases) {
    SCOPED_TRACE(c.name);
    GsuRig rig;
    std::vector<uint8_t> code = c.code;
    // Every program gets the same two-byte ending, matching the stop().nop() ending of the
    // assembled programs below.
    code.push_back(0x00);  // STOP
    code.push_back(0x01);
    rig.load(code);
    for (auto [n, v] : c.init) rig.set_reg(n, v);
    // Flags are written through the SFR address after the registers are set. While the GSU is
    // stopped, that write only sets SFR's low byte.
    rig.write(0x3030, (uint8_t)c.flags_in);
    rig.start();
    // An ASSERT failure ends the whole test, not just this row, so a program that never stops
    // hides every row after it.
    ASSERT_TRUE(rig.run());
    for (auto [n, v] : c.want) EXPECT_EQ(superfx_reg(rig.gsu, n), v) << "R" << n;
    // Bits outside flag_mask may hold anything; for SWAP, only Z and S are compared.
    EXPECT_EQ(rig.gsu->s.sfr & c.flag_mask, c.flags_want);
  }
}

TEST(SuperFxInstructions, JumpsRunTheirDelaySlotAndLinkReturns) {
  GsuRig rig;
  // call: LINK 4; IWT R15,#sub; delay slot INC R7; then back here INC R8.
  GsuAsm b(0x8000);
  b.link(4);
  // The subroutine starts $20 bytes past the caller, so it is loaded at ROM offset sub - $8000 =
  // $20.
  const uint16_t sub = 0x8020;
  b.iwt(15, sub).inc(7).inc(8).stop().nop();
  std::vector<uint8_t> code = b.finish();
  GsuAsm s(sub);
  s.inc(9).jmp(11).inc(10).inc(12);  // return with INC R10 in the delay slot
  rig.load(code);
  rig.load(s.finish(), sub - 0x8000);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(superfx_reg(rig.gsu, 7), 1);
  EXPECT_EQ(superfx_reg(rig.gsu, 9), 1);
  EXPECT_EQ(superfx_reg(rig.gsu, 10), 1);
  // R12 stays 0 because control leaves the subroutine after the delay slot, so INC R12 never runs.
  // R8 reaching 1 shows the return landed after the caller's delay slot.
  EXPECT_EQ(superfx_reg(rig.gsu, 12), 0);
  EXPECT_EQ(superfx_reg(rig.gsu, 8), 1);
}

TEST(SuperFxInstructions, RamLoadsAndStoresUseTheBufferAndByteOrder) {
  GsuRig rig;
  GsuAsm a(0x8000);
  a.iwt(1, 0x1234).sm(1, 0x0100);        // word at $100: low first
  a.iwt(2, 0x0201).iwt(1, 0xABCD).from(1).stw(2);  // odd address: high byte at address ^ 1
  a.iwt(3, 0x0300).iwt(1, 0x5566).from(1).stb(3);  // byte store
  a.lm(4, 0x0100);                        // load back
  a.iwt(1, 0x7788).from(1).sbk();                 // SBK: last address ($100)
  a.ibt(1, 0x11).sms(1, 0x20);            // SMS: $40
  a.lms(5, 0x20);
  a.iwt(6, 0x0300).ldb(6);                // LDB into R0
  a.ibt(0, 1).ramb();                     // RAM bank 1 for the next store
  a.iwt(1, 0x99AA).sm(1, 0x0010);
  a.stop().nop();
  rig.load(a.finish());
  rig.start();
  ASSERT_TRUE(rig.run());
  // $100 holds $7788 rather than $1234 because SBK rewrote the last RAM address after LM had
  // already read $1234 into R4.
  EXPECT_EQ(rig.ram[0x100], 0x88);
  EXPECT_EQ(rig.ram[0x101], 0x77);
  EXPECT_EQ(rig.ram[0x201], 0xCD);
  EXPECT_EQ(rig.ram[0x200], 0xAB);
  EXPECT_EQ(rig.ram[0x300], 0x66);
  EXPECT_EQ(rig.ram[0x301], 0x00);
  EXPECT_EQ(superfx_reg(rig.gsu, 4), 0x1234);
  // SMS doubles its short address, so $20 becomes $40, and LMS reads the same place back into R5.
  EXPECT_EQ(rig.ram[0x40], 0x11);
  EXPECT_EQ(superfx_reg(rig.gsu, 5), 0x0011);
  EXPECT_EQ(superfx_reg(rig.gsu, 0), 1);  // R0 reloaded by IBT before RAMB
  // Bank 1 of a 64 KiB RAM wraps onto bank 0 through the mask.
  EXPECT_EQ(rig.ram[0x10], 0xAA);
}

TEST(SuperFxInstructions, RomBufferReadsThroughRombrAndR14) {
  GsuRig rig(0x40000);
  rig.rom[0x18000 + 0x1234] = 0x9C;  // bank 3, $1234 -> (3 << 15) | $1234
  rig.rom[0x18000 + 0x1235] = 0x81;
  GsuAsm a(0x8000);
  a.ibt(0, 3).romb().iwt(14, 0x1234).getb();
  a.inc(14).with(0).getbh();   // R0 = $81 << 8 | $9C
  a.to(1).getbs();             // sign-extended $81
  a.iwt(2, 0x1100).with(2).getbl();  // low byte replaced
  a.getc();                    // COLR from the buffer
  a.stop().nop();
  rig.load(a.finish());
  rig.start();
  ASSERT_TRUE(rig.run());
  // GETB loads $9C from bank 3 at $1234. With R14 advanced, GETBH puts $81 above it: $81 << 8 |
  // $9C = $819C.
  EXPECT_EQ(superfx_reg(rig.gsu, 0), 0x819C);
  EXPECT_EQ(superfx_reg(rig.gsu, 1), 0xFF81);
  // R2 keeps its high byte $11 and takes $81 from the buffer as its low byte, giving $1181.
  EXPECT_EQ(superfx_reg(rig.gsu, 2), 0x1181);
  EXPECT_EQ(rig.gsu->s.colr, 0x81);
  EXPECT_EQ(rig.gsu->s.rombr, 3);
}

TEST(SuperFxInstructions, ColorAndCmodeFollowThePlotOptions) {
  GsuRig rig;
  GsuAsm a(0x8000);
  a.iwt(0, 0x50).color();         // COLR $50
  a.ibt(0, 0x04).cmode();         // high nibble
  a.iwt(0, 0xA7).color();         // ($50 & $F0) | ($A7 >> 4) = $5A
  a.ibt(0, 0x08).cmode();         // freeze high nibble
  a.iwt(0, 0x3C).color();         // ($50 & $F0) | $C = $5C
  a.iwt(0, 0xFF).cmode();         // POR keeps 5 bits
  a.stop().nop();
  rig.load(a.finish());
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.gsu->s.colr, 0x5C);
  EXPECT_EQ(rig.gsu->s.por, 0x1F);
}

}  // namespace
