// The accumulator operations and the read-modify-write operations over
// every addressing mode and both widths: a table of addressing modes (where
// the operand lives and what the mode costs) crossed with a table of
// operations (what they compute).
#include <gtest/gtest.h>

#include <cstdio>

#include "support/cpu816_harness.h"

namespace {

// One row per addressing mode, shared by every operation group: the opcode is the group base plus
// this row's offset, so ORA (dp,X) is $00 + $01 = $01 and ADC abs is $60 + $0D = $6D.
struct AluMode {
  const char *name;
  uint8_t offset;        // added to the operation's group base
  const char *setup;     // registers and pointers; the operand bytes follow the opcode
  // Byte addresses of the operand's low and high bytes once the mode resolves; for the immediate
  // mode they are the bytes right after the opcode.
  uint32_t ea_lo, ea_hi;
  int cycles8;           // load form, 8-bit; 16-bit adds one
  // Only the STA test adds it, so STA (dp),Y at 8 bits expects 5 + 1 = 6 cycles while LDA (dp),Y
  // expects 5.
  int store_extra;       // STA pays the index cycle in its base count
  // PC after the step; only the immediate mode differs between widths, since its 16-bit operand is
  // one byte longer ($8002 against $8003).
  uint16_t pc8, pc16;
};

// Setup bytes are stored in order and read low byte first. For (dp,X), X=$04 plus $10 gives direct
// address $14, whose bytes 34 12 form $1234, and DB=$7E makes $7E1234. For (sr,S),Y, $01F0 + $02 =
// $01F2 holds $2000, and Y=3 gives $7E2003. The abs,X and abs,Y rows stay within one page, so
// their 4-cycle reads pay no crossing cycle.
const AluMode kAluModes[] = {
    {"(dp,X)", 0x01, "X=04 [008001]=10 [000014]=3412 DB=7E", 0x7E1234, 0x7E1235, 6, 0, 0x8002, 0x8002},
    {"sr,S", 0x03, "SP=01F0 [008001]=03", 0x0001F3, 0x0001F4, 4, 0, 0x8002, 0x8002},
    {"dp", 0x05, "[008001]=20", 0x000020, 0x000021, 3, 0, 0x8002, 0x8002},
    {"[dp]", 0x07, "[008001]=30 [000030]=56347E", 0x7E3456, 0x7E3457, 6, 0, 0x8002, 0x8002},
    {"#", 0x09, "", 0x008001, 0x008002, 2, 0, 0x8002, 0x8003},
    {"abs", 0x0D, "DB=7E [008001]=3412", 0x7E1234, 0x7E1235, 4, 0, 0x8003, 0x8003},
    {"long", 0x0F, "[008001]=563412", 0x123456, 0x123457, 5, 0, 0x8004, 0x8004},
    {"(dp),Y", 0x11, "DB=7E Y=05 [008001]=40 [000040]=1012", 0x7E1215, 0x7E1216, 5, 1, 0x8002, 0x8002},
    {"(dp)", 0x12, "DB=7E [008001]=50 [000050]=7856", 0x7E5678, 0x7E5679, 5, 0, 0x8002, 0x8002},
    {"(sr,S),Y", 0x13, "DB=7E SP=01F0 Y=03 [008001]=02 [0001F2]=0020", 0x7E2003, 0x7E2004, 7, 0, 0x8002, 0x8002},
    {"dp,X", 0x15, "X=05 [008001]=60", 0x000065, 0x000066, 4, 0, 0x8002, 0x8002},
    {"[dp],Y", 0x17, "Y=05 [008001]=70 [000070]=00107E", 0x7E1005, 0x7E1006, 6, 0, 0x8002, 0x8002},
    {"abs,Y", 0x19, "DB=7E Y=10 [008001]=0020", 0x7E2010, 0x7E2011, 4, 1, 0x8003, 0x8003},
    {"abs,X", 0x1D, "DB=7E X=20 [008001]=0030", 0x7E3020, 0x7E3021, 4, 1, 0x8003, 0x8003},
    {"long,X", 0x1F, "X=08 [008001]=00407F", 0x7F4008, 0x7F4009, 5, 0, 0x8004, 0x8004},
};

// One operation case, run against every mode above; base is the first opcode of the group ($00
// ORA, $20 AND, and so on to $E0 SBC).
struct AluOp {
  const char *name;
  uint8_t base;
  bool wide;             // m = 0
  // Registers and carry before the step; the narrow rows keep $AB in B so that the expectations
  // catch any write to the high byte.
  const char *setup;
  uint16_t operand;      // placed at the effective address
  // Registers and flags handed to cpu816_check; the CMP rows without an A term check only the
  // flags.
  const char *expect;
};

// Worked: 8-bit ADC of $7F + $01 with c=0 gives $80, two positives making a negative, so v=1, n=1
// and c=0; 8-bit SBC of $80 - $01 with c=1 gives $7F with v=1, and c=1 because no borrow happened.
const AluOp kAluOps[] = {
    {"ORA", 0x00, false, "A=AB0F", 0xF0, "A=ABFF n=1 z=0"},
    {"AND", 0x20, false, "A=ABF0", 0x0F, "A=AB00 n=0 z=1"},
    {"EOR", 0x40, false, "A=ABFF", 0x0F, "A=ABF0 n=1 z=0"},
    {"ADC", 0x60, false, "A=AB7F c=0", 0x01, "A=AB80 n=1 z=0 v=1 c=0"},
    {"ADC", 0x60, false, "A=ABFF c=1", 0x00, "A=AB00 n=0 z=1 v=0 c=1"},
    {"LDA", 0xA0, false, "A=AB00", 0x80, "A=AB80 n=1 z=0"},
    {"CMP", 0xC0, false, "A=AB40", 0x40, "A=AB40 n=0 z=1 c=1"},
    {"CMP", 0xC0, false, "A=AB40", 0x41, "n=1 z=0 c=0"},
    {"SBC", 0xE0, false, "A=AB00 c=1", 0x01, "A=ABFF n=1 z=0 v=0 c=0"},
    {"SBC", 0xE0, false, "A=AB80 c=1", 0x01, "A=AB7F n=0 v=1 c=1"},
    {"ORA", 0x00, true, "A=0F0F", 0xF0F0, "A=FFFF n=1 z=0"},
    {"AND", 0x20, true, "A=F000", 0x0FFF, "A=0000 n=0 z=1"},
    {"EOR", 0x40, true, "A=FFFF", 0x00FF, "A=FF00 n=1 z=0"},
    {"ADC", 0x60, true, "A=7FFF c=0", 0x0001, "A=8000 n=1 v=1 c=0"},
    {"ADC", 0x60, true, "A=FFFF c=0", 0x0002, "A=0001 n=0 v=0 c=1"},
    {"LDA", 0xA0, true, "A=0000", 0x8001, "A=8001 n=1 z=0"},
    {"CMP", 0xC0, true, "A=1234", 0x1235, "A=1234 n=1 z=0 c=0"},
    {"CMP", 0xC0, true, "A=1234", 0x0234, "n=0 z=0 c=1"},
    {"SBC", 0xE0, true, "A=8000 c=1", 0x0001, "A=7FFF n=0 v=1 c=1"},
    {"SBC", 0xE0, true, "A=0001 c=0", 0x0001, "A=FFFF n=1 v=0 c=0"},
};

// Crosses all 15 modes with all 20 operation rows, 300 single steps, each in a fresh fixture.
TEST(Interp816Alu, EveryOperationInEveryModeAndWidth) {
  for (const AluMode &mode : kAluModes) {
    for (const AluOp &op : kAluOps) {
      SCOPED_TRACE(std::string(op.name) + " " + mode.name + (op.wide ? " m=0" : " m=1"));
      Cpu816Fixture f;
      cpu816_apply(f, mode.setup);
      // Mode setup goes in first and operation setup second; neither sets m, which is forced next
      // from the row's width.
      cpu816_apply(f, op.setup);
      f.cpu.m = op.wide ? 0 : 1;
      f.mem[0x008000] = (uint8_t)(op.base + mode.offset);
      // Written after both setups, so the operand wins over any setup byte at the same address;
      // for the immediate mode this fills the instruction's own operand bytes. Narrow rows leave
      // ea_hi untouched.
      f.mem[mode.ea_lo] = (uint8_t)op.operand;
      if (op.wide) f.mem[mode.ea_hi] = (uint8_t)(op.operand >> 8);
      cpu816_step(f);
      char extra[64];
      // The expected cycle count and PC are appended to the row's own expectations; LDA long at
      // m=0, for example, expects cyc=6 PC=8004.
      std::snprintf(extra, sizeof extra, " cyc=%d PC=%X", mode.cycles8 + (op.wide ? 1 : 0),
                    op.wide ? mode.pc16 : mode.pc8);
      EXPECT_EQ(cpu816_check(f, std::string(op.expect) + extra), "");
    }
  }
}

// STA is group $80 in the same layout, so the ALU mode table serves it too; A=$BEEF lets a narrow
// store show that only $EF is written.
TEST(Interp816Alu, StaInEveryModeAndWidth) {
  for (const AluMode &mode : kAluModes) {
    if (mode.offset == 0x09) continue;  // $89 is BIT #
    for (int wide = 0; wide < 2; wide++) {
      SCOPED_TRACE(std::string("STA ") + mode.name + (wide ? " m=0" : " m=1"));
      Cpu816Fixture f;
      cpu816_apply(f, mode.setup);
      f.cpu.m = wide ? 0 : 1;
      f.cpu.A = 0xBEEF;
      f.mem[0x008000] = (uint8_t)(0x80 + mode.offset);
      // Seeds the high byte with $11, which an 8-bit store must leave and a 16-bit store must
      // replace with $BE.
      f.mem[mode.ea_hi] = 0x11;
      cpu816_step(f);
      EXPECT_EQ(f.mem[mode.ea_lo], 0xEF);
      EXPECT_EQ(f.mem[mode.ea_hi], wide ? 0xBE : 0x11);
      // Worked: STA abs,X expects 4 + 1 + 0 = 5 cycles at m=1 and 6 at m=0.
      EXPECT_EQ(f.cycles, mode.cycles8 + mode.store_extra + wide);
      // PC uses pc8 at both widths, since the immediate mode, the only one where pc8 and pc16
      // differ, is skipped.
      EXPECT_EQ(f.cpu.PC, mode.pc8);
    }
  }
}

// Read-modify-write modes; an ea_lo of 0 marks the accumulator form, which the test checks in A
// rather than in memory.
struct RmwMode {
  const char *name;
  uint8_t offset;        // from the ASL/ROL/LSR/ROR group base
  const char *setup;
  uint32_t ea_lo, ea_hi; // 0: the accumulator
  int cycles8;           // 16-bit memory forms add two
};

// In the abs,X row $12FF + $05 = $1304 crosses a page, and the count is still 7.
const RmwMode kRmwModes[] = {
    {"A", 0x0A, "", 0, 0, 2},
    {"dp", 0x06, "[008001]=20", 0x000020, 0x000021, 5},
    {"abs", 0x0E, "DB=7E [008001]=3412", 0x7E1234, 0x7E1235, 6},
    {"dp,X", 0x16, "X=05 [008001]=20", 0x000025, 0x000026, 6},
    {"abs,X", 0x1E, "DB=7E X=05 [008001]=FF12", 0x7E1304, 0x7E1305, 7},
};

struct RmwOp {
  const char *name;
  uint8_t opcodes[5];    // in kRmwModes order; 0 where the mode does not exist
  bool wide;
  const char *setup;
  // Value placed at the operand and value expected after the step; narrow rows use only the low
  // byte.
  uint16_t in, out;
  const char *flags;
};

// Worked: ROL at 8 bits with c=1 shifts $40 to $80 and brings the carry in as bit 0, giving $81,
// with the old bit 7 (0) left in c. TSB sets z from A AND memory before writing, $0F & $F0 = 0 so
// z=1, and memory becomes $0F | $F0 = $FF; TRB writes memory AND NOT A, turning $FF into $F0, with
// z=0 because $0F & $FF is not zero.
const RmwOp kRmwOps[] = {
    {"ASL", {0x0A, 0x06, 0x0E, 0x16, 0x1E}, false, "", 0x81, 0x02, "c=1 n=0 z=0"},
    {"ASL", {0x0A, 0x06, 0x0E, 0x16, 0x1E}, true, "", 0x8001, 0x0002, "c=1 n=0 z=0"},
    {"ROL", {0x2A, 0x26, 0x2E, 0x36, 0x3E}, false, "c=1", 0x40, 0x81, "c=0 n=1 z=0"},
    {"ROL", {0x2A, 0x26, 0x2E, 0x36, 0x3E}, true, "c=1", 0x8000, 0x0001, "c=1 n=0 z=0"},
    {"LSR", {0x4A, 0x46, 0x4E, 0x56, 0x5E}, false, "", 0x01, 0x00, "c=1 n=0 z=1"},
    {"LSR", {0x4A, 0x46, 0x4E, 0x56, 0x5E}, true, "", 0x8002, 0x4001, "c=0 n=0 z=0"},
    {"ROR", {0x6A, 0x66, 0x6E, 0x76, 0x7E}, false, "c=1", 0x01, 0x80, "c=1 n=1 z=0"},
    {"ROR", {0x6A, 0x66, 0x6E, 0x76, 0x7E}, true, "c=1", 0x0002, 0x8001, "c=0 n=1 z=0"},
    {"INC", {0x1A, 0xE6, 0xEE, 0xF6, 0xFE}, false, "", 0xFF, 0x00, "n=0 z=1"},
    {"INC", {0x1A, 0xE6, 0xEE, 0xF6, 0xFE}, true, "", 0x00FF, 0x0100, "n=0 z=0"},
    {"DEC", {0x3A, 0xC6, 0xCE, 0xD6, 0xDE}, false, "", 0x00, 0xFF, "n=1 z=0"},
    {"DEC", {0x3A, 0xC6, 0xCE, 0xD6, 0xDE}, true, "", 0x0100, 0x00FF, "n=0 z=0"},
    {"TSB", {0, 0x04, 0x0C, 0, 0}, false, "A=000F", 0xF0, 0xFF, "z=1"},
    {"TSB", {0, 0x04, 0x0C, 0, 0}, true, "A=00FF", 0x0F00, 0x0FFF, "z=1"},
    {"TRB", {0, 0x14, 0x1C, 0, 0}, false, "A=000F", 0xFF, 0xF0, "z=0"},
    {"TRB", {0, 0x14, 0x1C, 0, 0}, true, "A=0FFF", 0xFFFF, 0xF000, "z=0"},
};

TEST(Interp816Alu, ReadModifyWriteInEveryModeAndWidth) {
  for (const RmwOp &op : kRmwOps) {
    for (int k = 0; k < 5; k++) {
      // Skips modes an operation lacks; TSB and TRB have only dp and abs, so their A setup is
      // never overwritten by the accumulator branch below.
      if (!op.opcodes[k]) continue;
      const RmwMode &mode = kRmwModes[k];
      SCOPED_TRACE(std::string(op.name) + " " + mode.name + (op.wide ? " m=0" : " m=1"));
      Cpu816Fixture f;
      cpu816_apply(f, mode.setup);
      cpu816_apply(f, op.setup);
      f.cpu.m = op.wide ? 0 : 1;
      f.mem[0x008000] = op.opcodes[k];
      if (mode.ea_lo == 0) {
        // Narrow accumulator cases put $AB in B, which must survive the operation.
        f.cpu.A = op.wide ? op.in : (uint16_t)(0xAB00 | op.in);
      } else {
        f.mem[mode.ea_lo] = (uint8_t)op.in;
        // Narrow memory cases seed the high byte with $5A, which must stay as it is.
        f.mem[mode.ea_hi] = op.wide ? (uint8_t)(op.in >> 8) : 0x5A;
      }
      cpu816_step(f);
      EXPECT_EQ(cpu816_check(f, op.flags), "");
      if (mode.ea_lo == 0) {
        EXPECT_EQ(f.cpu.A, op.wide ? op.out : 0xAB00 | op.out);
        // The accumulator forms take 2 cycles at either width.
        EXPECT_EQ(f.cycles, 2);
      } else {
        EXPECT_EQ(f.mem[mode.ea_lo], (uint8_t)op.out);
        EXPECT_EQ(f.mem[mode.ea_hi], op.wide ? (uint8_t)(op.out >> 8) : 0x5A);
        // INC abs,X, for example, expects 7 cycles at m=1 and 9 at m=0.
        EXPECT_EQ(f.cycles, mode.cycles8 + (op.wide ? 2 : 0));
      }
    }
  }
}

// Decimal arithmetic: each nibble adjusts and carries into the next; v is
// taken before the top nibble's adjustment.
struct DecimalCase {
  const char *setup;   // A, m, c; the operand follows the opcode
  uint8_t opcode;
  // Operand bytes, low first, placed at $008001 as an immediate, so "0100" is the value $0001.
  const char *operand;
  const char *expect;
};

// Worked: $15 + $27 has a low nibble of 5 + 7 = 12, which is over 9, so it adds 6 and carries; the
// high nibble is 1 + 2 + 1 = 4, giving $42. For $79 + $10, v=1 because the binary sum $89 turns
// two positives negative, though no decimal carry happens. The 16-bit rows add $0001, so $1999
// becomes $2000.
const DecimalCase kDecimalCases[] = {
    {"A=0099 c=0", 0x69, "01", "A=0000 c=1 z=1"},
    {"A=0015 c=0", 0x69, "27", "A=0042 c=0"},
    {"A=0058 c=1", 0x69, "46", "A=0005 c=1"},
    {"A=0079 c=0", 0x69, "10", "A=0089 c=0 v=1 n=1"},
    {"A=0050 c=0", 0x69, "50", "A=0000 c=1 v=1 z=1"},
    {"A=1999 c=0 m=0", 0x69, "0100", "A=2000 c=0 v=0"},
    {"A=9999 c=0 m=0", 0x69, "0100", "A=0000 c=1 z=1"},
    {"A=0000 c=1", 0xE9, "01", "A=0099 c=0 n=1"},
    {"A=0042 c=1", 0xE9, "15", "A=0027 c=1"},
    {"A=0042 c=0", 0xE9, "15", "A=0026 c=1"},
    {"A=1000 c=1 m=0", 0xE9, "0100", "A=0999 c=1"},
    {"A=0000 c=1 m=0", 0xE9, "0100", "A=9999 c=0 n=1"},
};

TEST(Interp816Alu, DecimalModeAdcSbc) {
  for (const DecimalCase &dc : kDecimalCases) {
    SCOPED_TRACE(std::string(dc.setup) + (dc.opcode == 0x69 ? " ADC " : " SBC ") + dc.operand);
    Cpu816Fixture f;
    // d=1 goes first so each row's setup gives only A, c and, for the wide rows, m=0; the operand
    // follows as the immediate bytes.
    cpu816_apply(f, std::string("d=1 ") + dc.setup + " [008001]=" + dc.operand);
    f.mem[0x008000] = dc.opcode;
    cpu816_step(f);
    EXPECT_EQ(cpu816_check(f, dc.expect), "");
  }
}

}  // namespace
