// One-instruction cases for the opcodes outside the accumulator groups: index
// registers, BIT, branches, jumps and calls, the stack, transfers, flags,
// block moves, and the wrapping and cycle rules of the addressing modes.
// Each row starts from native mode with 8-bit registers, I set, SP $01FF and
// PC $00:8000, applies its setup, runs `steps` steps and checks the result.
#include <gtest/gtest.h>

#include "support/cpu816_harness.h"

namespace {

// One single-instruction scenario: setup is parsed by cpu816_apply, expect by cpu816_check, and
// steps counts the instructions run, 1 unless a row gives 2.
struct OpCase {
  const char *name;
  const char *setup;
  const char *expect;
  int steps = 1;
};

// Each row gets a fresh fixture, so no state from one row reaches the next; the row name appears
// both in the trace and in the failure message.
void run_cases(const OpCase *cases, size_t count) {
  for (size_t k = 0; k < count; k++) {
    const OpCase &oc = cases[k];
    SCOPED_TRACE(oc.name);
    Cpu816Fixture f;
    cpu816_apply(f, oc.setup);
    cpu816_step(f, oc.steps);
    EXPECT_EQ(cpu816_check(f, oc.expect), "") << oc.name;
  }
}

// Derives the row count from the array's size, so the argument must be an array, not a pointer.
#define RUN(table) run_cases(table, sizeof table / sizeof table[0])

TEST(Interp816Opcodes, IndexLoadsStoresAndCompares) {
  // 16-bit immediates are one byte longer and one cycle dearer: LDX #16 ends at PC $8003 after 3
  // cycles, against $8002 and 2. LDX abs,Y16 costs 6, one more for the wide data and one for the
  // wide index, while LDY abs,X8 crossing pays 5 because $12F8 + $10 = $1308. STX dp8 presets
  // $000011 to $EE to show that the narrow store writes one byte, and the narrow STZ rows keep a
  // $FF high byte the same way. CPX #16 compares $1000 with $1001, so c=0 and n=1.
  static const OpCase cases[] = {
      {"LDX #8", "[008000]=A280", "X=0080 n=1 z=0 PC=8002 cyc=2"},
      {"LDX #16", "x=0 [008000]=A23412", "X=1234 n=0 PC=8003 cyc=3"},
      {"LDX dp8", "X=55 [008000]=A610 [000010]=00", "X=0000 z=1 cyc=3"},
      {"LDX dp16", "x=0 [008000]=A610 [000010]=0080", "X=8000 n=1 cyc=4"},
      {"LDX abs8", "DB=7E [008000]=AE3412 [7E1234]=55", "X=0055 PC=8003 cyc=4"},
      {"LDX abs16", "x=0 DB=7E [008000]=AE3412 [7E1234]=5566", "X=6655 cyc=5"},
      {"LDX dp,Y8", "Y=02 [008000]=B610 [000012]=77", "X=0077 cyc=4"},
      {"LDX dp,Y16", "x=0 Y=0002 [008000]=B610 [000012]=7788", "X=8877 cyc=5"},
      {"LDX abs,Y8", "DB=7E Y=02 [008000]=BE3412 [7E1236]=66", "X=0066 cyc=4"},
      {"LDX abs,Y16", "x=0 DB=7E Y=0002 [008000]=BE3412 [7E1236]=6601", "X=0166 cyc=6"},
      {"LDY #8", "[008000]=A000", "Y=0000 z=1 cyc=2"},
      {"LDY #16", "x=0 [008000]=A00080", "Y=8000 n=1 PC=8003 cyc=3"},
      {"LDY dp8", "[008000]=A410 [000010]=81", "Y=0081 n=1 cyc=3"},
      {"LDY dp16", "x=0 [008000]=A410 [000010]=3412", "Y=1234 cyc=4"},
      {"LDY abs8", "DB=7E [008000]=AC3412 [7E1234]=09", "Y=0009 cyc=4"},
      {"LDY abs16", "x=0 DB=7E [008000]=AC3412 [7E1234]=0900", "Y=0009 cyc=5"},
      {"LDY dp,X8", "X=03 [008000]=B410 [000013]=44", "Y=0044 cyc=4"},
      {"LDY dp,X16", "x=0 X=0003 [008000]=B410 [000013]=4455", "Y=5544 cyc=5"},
      {"LDY abs,X8 crossing", "DB=7E X=10 [008000]=BCF812 [7E1308]=21", "Y=0021 cyc=5"},
      {"LDY abs,X16", "x=0 DB=7E X=0002 [008000]=BC3412 [7E1236]=2143", "Y=4321 cyc=6"},
      {"STX dp8", "X=5A [008000]=8610 [000011]=EE", "[000010]=5AEE cyc=3"},
      {"STX dp16", "x=0 X=BEEF [008000]=8610", "[000010]=EFBE cyc=4"},
      {"STX abs8", "DB=7E X=5A [008000]=8E3412", "[7E1234]=5A PC=8003 cyc=4"},
      {"STX abs16", "x=0 DB=7E X=BEEF [008000]=8E3412", "[7E1234]=EFBE cyc=5"},
      {"STX dp,Y8", "X=5A Y=04 [008000]=9610", "[000014]=5A cyc=4"},
      {"STX dp,Y16", "x=0 X=BEEF Y=0004 [008000]=9610", "[000014]=EFBE cyc=5"},
      {"STY dp8", "Y=5A [008000]=8410", "[000010]=5A cyc=3"},
      {"STY dp16", "x=0 Y=BEEF [008000]=8410", "[000010]=EFBE cyc=4"},
      {"STY abs8", "DB=7E Y=5A [008000]=8C3412", "[7E1234]=5A cyc=4"},
      {"STY abs16", "x=0 DB=7E Y=BEEF [008000]=8C3412", "[7E1234]=EFBE cyc=5"},
      {"STY dp,X8", "Y=5A X=04 [008000]=9410", "[000014]=5A cyc=4"},
      {"STY dp,X16", "x=0 Y=BEEF X=0004 [008000]=9410", "[000014]=EFBE cyc=5"},
      {"STZ dp8", "[000010]=FFFF [008000]=6410", "[000010]=00FF cyc=3"},
      {"STZ dp16", "m=0 [000010]=FFFF [008000]=6410", "[000010]=0000 cyc=4"},
      {"STZ dp,X8", "X=02 [000012]=FFFF [008000]=7410", "[000012]=00FF cyc=4"},
      {"STZ dp,X16", "m=0 X=02 [000012]=FFFF [008000]=7410", "[000012]=0000 cyc=5"},
      {"STZ abs8", "DB=7E [7E1234]=FFFF [008000]=9C3412", "[7E1234]=00FF cyc=4"},
      {"STZ abs16", "m=0 DB=7E [7E1234]=FFFF [008000]=9C3412", "[7E1234]=0000 cyc=5"},
      {"STZ abs,X8", "DB=7E X=02 [7E1236]=FFFF [008000]=9E3412", "[7E1236]=00FF cyc=5"},
      {"STZ abs,X16", "m=0 DB=7E X=02 [7E1236]=FFFF [008000]=9E3412", "[7E1236]=0000 cyc=6"},
      {"CPX #8 equal", "X=10 [008000]=E010", "z=1 c=1 n=0 cyc=2"},
      {"CPX #16 less", "x=0 X=1000 [008000]=E00110", "z=0 c=0 n=1 PC=8003 cyc=3"},
      {"CPX dp8", "X=20 [008000]=E410 [000010]=10", "z=0 c=1 n=0 cyc=3"},
      {"CPX dp16", "x=0 X=2000 [008000]=E410 [000010]=0020", "z=1 c=1 cyc=4"},
      {"CPX abs8", "DB=7E X=01 [008000]=EC3412 [7E1234]=02", "c=0 n=1 cyc=4"},
      {"CPX abs16", "x=0 DB=7E X=0100 [008000]=EC3412 [7E1234]=FF00", "c=1 n=0 z=0 cyc=5"},
      {"CPY #8", "Y=80 [008000]=C000", "c=1 n=1 z=0 cyc=2"},
      {"CPY #16", "x=0 Y=8000 [008000]=C00080", "c=1 z=1 cyc=3"},
      {"CPY dp8", "Y=05 [008000]=C410 [000010]=06", "c=0 n=1 cyc=3"},
      {"CPY dp16", "x=0 Y=0005 [008000]=C410 [000010]=0600", "c=0 n=1 cyc=4"},
      {"CPY abs8", "DB=7E Y=07 [008000]=CC3412 [7E1234]=07", "z=1 c=1 cyc=4"},
      {"CPY abs16", "x=0 DB=7E Y=0700 [008000]=CC3412 [7E1234]=0007", "z=1 c=1 cyc=5"},
      {"INX 8 wraps", "X=FF [008000]=E8", "X=0000 z=1 cyc=2"},
      {"INX 16", "x=0 X=00FF [008000]=E8", "X=0100 z=0 n=0"},
      {"INY 8", "Y=7F [008000]=C8", "Y=0080 n=1"},
      {"INY 16", "x=0 Y=FFFF [008000]=C8", "Y=0000 z=1"},
      {"DEX 8", "X=00 [008000]=CA", "X=00FF n=1"},
      {"DEX 16", "x=0 X=0100 [008000]=CA", "X=00FF n=0"},
      {"DEY 8", "Y=01 [008000]=88", "Y=0000 z=1"},
      {"DEY 16", "x=0 Y=0000 [008000]=88", "Y=FFFF n=1"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, Bit) {
  // In the memory forms n and v copy the operand's top two bits: BIT dp16 reads $C000, sets both,
  // and gets z=1 because $0001 & $C000 is 0.
  static const OpCase cases[] = {
      // The immediate form changes only z.
      {"BIT #8", "A=0F n=1 v=1 [008000]=89F0", "z=1 n=1 v=1 cyc=2 PC=8002"},
      {"BIT #16", "m=0 A=0F00 [008000]=890001", "z=0 n=0 v=0 cyc=3 PC=8003"},
      {"BIT dp8", "A=01 [008000]=2410 [000010]=C1", "z=0 n=1 v=1 cyc=3"},
      {"BIT dp16", "m=0 A=0001 [008000]=2410 [000010]=00C0", "z=1 n=1 v=1 cyc=4"},
      {"BIT abs8", "DB=7E A=80 n=1 v=1 [008000]=2C3412 [7E1234]=3F", "z=1 n=0 v=0 cyc=4"},
      {"BIT abs16", "m=0 DB=7E A=4000 [008000]=2C3412 [7E1234]=0040", "z=0 n=0 v=1 cyc=5"},
      {"BIT dp,X8", "X=02 A=FF [008000]=3410 [000012]=80", "z=0 n=1 v=0 cyc=4"},
      {"BIT dp,X16", "m=0 X=02 A=FFFF [008000]=3410 [000012]=0080", "n=1 v=0 cyc=5"},
      {"BIT abs,X8", "DB=7E X=02 A=01 [008000]=3C3412 [7E1236]=40", "z=1 v=1 cyc=4"},
      {"BIT abs,X16", "m=0 DB=7E X=02 A=0001 [008000]=3C3412 [7E1236]=0140", "z=0 v=1 cyc=5"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, Branches) {
  // Offsets count from the PC after the two-byte branch: $8002 + $10 = $8012, and $F0 is -16, so
  // $8002 - 16 = $7FF2. Taken costs 3 cycles, not taken 2. BRA from $01:FFF0 reaches $FFF2 + $20 =
  // $10012, which stays in bank $01 as $0012; BRL from $8000 adds $1000 to $8003 to reach $9003.
  static const OpCase cases[] = {
      {"BPL taken", "n=0 [008000]=1010", "PC=8012 cyc=3"},
      {"BPL not taken", "n=1 [008000]=1010", "PC=8002 cyc=2"},
      {"BMI taken", "n=1 [008000]=3010", "PC=8012 cyc=3"},
      {"BMI not taken", "n=0 [008000]=3010", "PC=8002 cyc=2"},
      {"BVC taken", "v=0 [008000]=5010", "PC=8012 cyc=3"},
      {"BVC not taken", "v=1 [008000]=5010", "PC=8002 cyc=2"},
      {"BVS taken", "v=1 [008000]=7010", "PC=8012 cyc=3"},
      {"BVS not taken", "v=0 [008000]=7010", "PC=8002 cyc=2"},
      {"BCC taken", "c=0 [008000]=9010", "PC=8012 cyc=3"},
      {"BCC not taken", "c=1 [008000]=9010", "PC=8002 cyc=2"},
      {"BCS taken", "c=1 [008000]=B010", "PC=8012 cyc=3"},
      {"BCS not taken", "c=0 [008000]=B010", "PC=8002 cyc=2"},
      {"BNE taken", "z=0 [008000]=D010", "PC=8012 cyc=3"},
      {"BNE not taken", "z=1 [008000]=D010", "PC=8002 cyc=2"},
      {"BEQ taken", "z=1 [008000]=F010", "PC=8012 cyc=3"},
      {"BEQ not taken", "z=0 [008000]=F010", "PC=8002 cyc=2"},
      // Page crossing costs nothing more, in either mode.
      {"BEQ back across a page", "z=1 [008000]=F0F0", "PC=7FF2 cyc=3"},
      {"BEQ across a page, emulation", "e=1 SP=01FF z=1 [008000]=F0F0", "PC=7FF2 cyc=3"},
      {"BRA back to itself", "[008000]=80FE", "PC=8000 cyc=3"},
      {"BRA wraps within the bank", "PB=01 PC=FFF0 [01FFF0]=8020", "PB=01 PC=0012"},
      {"BRL forward", "[008000]=820010", "PC=9003 cyc=4"},
      {"BRL wraps within the bank", "PB=02 PC=F000 [02F000]=820020", "PB=02 PC=1003"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, JumpsCallsAndReturns) {
  // JMP (abs) reads its pointer from bank 0, so the $FFFF at $05:1000 is not used, and a pointer
  // at $FFFF takes its high byte from $0000; JMP (abs,X) reads $1000 + 4 in the program bank. JSR
  // pushes the address of its own last byte, $8002, high byte first, and RTS adds one to the
  // pulled $12FF to give $1300. The two-step rows add both costs: 6 + 6 = 12 and 8 + 6 = 14. In
  // emulation RTI pulls only three bytes, so the $99 at $0100 never becomes the bank.
  static const OpCase cases[] = {
      {"JMP abs", "PB=05 [058000]=4C3412", "PB=05 PC=1234 cyc=3"},
      {"JML long", "[008000]=5C563412", "PB=12 PC=3456 cyc=4"},
      {"JMP (abs) reads bank 0", "PB=05 [058000]=6C0010 [001000]=3412 [051000]=FFFF",
       "PB=05 PC=1234 cyc=5"},
      {"JMP (abs) pointer wraps in bank 0", "[008000]=6CFFFF [00FFFF]=34 [000000]=12", "PC=1234"},
      {"JMP (abs,X) reads the program bank", "PB=05 X=04 [058000]=7C0010 [051004]=7856",
       "PB=05 PC=5678 cyc=6"},
      {"JML [abs]", "[008000]=DC0010 [001000]=563412", "PB=12 PC=3456 cyc=6"},
      {"JSR abs", "[008000]=203412", "PC=1234 SP=01FD [0001FE]=0280 cyc=6"},
      {"JSR (abs,X)", "PB=05 X=02 [058000]=FC0010 [051002]=3412",
       "PB=05 PC=1234 SP=01FD [0001FE]=0280 cyc=8"},
      {"JSL", "PB=01 [018000]=22563412", "PB=12 PC=3456 SP=01FC [0001FD]=038001 cyc=8"},
      {"RTS", "SP=01FD [008000]=60 [0001FE]=FF12", "PC=1300 SP=01FF cyc=6"},
      {"RTL", "SP=01FC [008000]=6B [0001FD]=FF1234", "PB=34 PC=1300 SP=01FF cyc=6"},
      {"JSR then RTS", "[008000]=200090 [009000]=60", "PC=8003 SP=01FF cyc=12", 2},
      {"JSL then RTL", "[008000]=22000012 [120000]=6B", "PB=00 PC=8004 SP=01FF cyc=14", 2},
      {"RTI native pulls P, PC and PB", "SP=01FB [008000]=40 [0001FC]=C3341256",
       "PB=56 PC=1234 SP=01FF n=1 v=1 m=0 x=0 z=1 c=1 i=0 cyc=7"},
      {"RTI emulation pulls P and PC", "e=1 SP=01FC PB=00 [008000]=40 [0001FD]=033412 [000100]=99",
       "PB=00 PC=1234 SP=01FF m=1 x=1 z=1 c=1 cyc=6"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, SoftwareInterrupts) {
  // BRK and COP push PB (native only), the PC two past the opcode, then P, and jump through bank-0
  // vectors: $FFE6 and $FFE4 in native mode, $FFFE and $FFF4 in emulation. In the native BRK row
  // the bytes from $01FC are P $38, $02, $80 and PB $05, and afterwards d=0 and i=1. The RTI rows
  // come back to $8002 in the old bank with i=0 restored from the pushed P, for 8 + 7 = 15 cycles
  // native and 7 + 6 = 13 in emulation.
  static const OpCase cases[] = {
      {"BRK native", "PB=05 d=1 i=0 [058000]=00EE [00FFE6]=0090",
       "PB=00 PC=9000 SP=01FB [0001FC]=38028005 i=1 d=0 cyc=8"},
      {"BRK emulation", "e=1 d=1 i=0 [008000]=00EE [00FFFE]=0090",
       "PB=00 PC=9000 SP=01FC [0001FD]=380280 i=1 d=0 cyc=7"},
      {"COP native", "PB=05 i=0 m=0 [058000]=02EE [00FFE4]=0091",
       "PB=00 PC=9100 SP=01FB [0001FC]=10028005 i=1 cyc=8"},
      {"COP emulation", "e=1 [008000]=02EE [00FFF4]=0091",
       "PB=00 PC=9100 SP=01FC [0001FD]=340280 i=1 cyc=7"},
      {"BRK then RTI native", "PB=05 i=0 [058000]=00EE [00FFE6]=0090 [009000]=40",
       "PB=05 PC=8002 SP=01FF i=0 cyc=15", 2},
      {"BRK then RTI emulation", "e=1 i=0 [008000]=00EE [00FFFE]=0090 [009000]=40",
       "PB=00 PC=8002 SP=01FF i=0 e=1 cyc=13", 2},
      {"COP then RTI emulation", "e=1 [008000]=02EE [00FFF4]=0090 [009000]=40",
       "PC=8002 SP=01FF e=1 cyc=13", 2},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, Stack) {
  // 16-bit pushes put the high byte at the higher address: PHA 16 of $1234 leaves $34 at $01FE and
  // $12 at $01FF. PHP with the default flags plus c and n gives $B5, from n $80, m $20, x $10, i
  // $04 and c $01. PEI pays one more cycle when D's low byte is not zero, and PER pushes $8003 +
  // $1000 = $9003. In native mode SP moves from $0100 to $00FF, leaving page 1.
  static const OpCase cases[] = {
      {"PHA 8", "A=1234 [008000]=48", "[0001FF]=34 SP=01FE cyc=3"},
      {"PHA 16", "m=0 A=1234 [008000]=48", "[0001FE]=3412 SP=01FD cyc=4"},
      {"PLA 8", "A=1200 SP=01FE [0001FF]=80 [008000]=68", "A=1280 n=1 SP=01FF cyc=4"},
      {"PLA 16", "m=0 SP=01FD [0001FE]=0080 [008000]=68", "A=8000 n=1 SP=01FF cyc=5"},
      {"PHX 8", "X=0034 [008000]=DA", "[0001FF]=34 SP=01FE cyc=3"},
      {"PHX 16", "x=0 X=1234 [008000]=DA", "[0001FE]=3412 SP=01FD cyc=4"},
      {"PLX 8", "SP=01FE [0001FF]=00 X=0055 [008000]=FA", "X=0000 z=1 cyc=4"},
      {"PLX 16", "x=0 SP=01FD [0001FE]=3412 [008000]=FA", "X=1234 cyc=5"},
      {"PHY 8", "Y=0034 [008000]=5A", "[0001FF]=34 SP=01FE cyc=3"},
      {"PHY 16", "x=0 Y=1234 [008000]=5A", "[0001FE]=3412 SP=01FD cyc=4"},
      {"PLY 8", "SP=01FE [0001FF]=FF [008000]=7A", "Y=00FF n=1 cyc=4"},
      {"PLY 16", "x=0 SP=01FD [0001FE]=FF7F [008000]=7A", "Y=7FFF n=0 cyc=5"},
      {"PHP", "c=1 n=1 [008000]=08", "[0001FF]=B5 SP=01FE cyc=3"},
      {"PLP", "SP=01FE [0001FF]=CF [008000]=28", "n=1 v=1 m=0 x=0 d=1 i=1 z=1 c=1 cyc=4"},
      {"PLP setting x clears index high bytes", "x=0 X=1234 Y=5678 SP=01FE [0001FF]=10 [008000]=28",
       "x=1 X=0034 Y=0078"},
      {"PLP in emulation keeps m and x", "e=1 SP=01FE [0001FF]=00 [008000]=28", "m=1 x=1 i=0"},
      {"PHB", "DB=7E [008000]=8B", "[0001FF]=7E SP=01FE cyc=3"},
      {"PLB", "SP=01FE [0001FF]=80 [008000]=AB", "DB=80 n=1 z=0 cyc=4"},
      {"PHK", "PB=05 [058000]=4B", "[0001FF]=05 cyc=3"},
      {"PHD", "D=1234 [008000]=0B", "[0001FE]=3412 SP=01FD cyc=4"},
      {"PLD", "D=1234 SP=01FD [0001FE]=0000 [008000]=2B", "D=0000 z=1 SP=01FF cyc=5"},
      {"PEA", "[008000]=F43412", "[0001FE]=3412 SP=01FD PC=8003 cyc=5"},
      {"PEI", "[008000]=D410 [000010]=3412", "[0001FE]=3412 SP=01FD cyc=6"},
      {"PEI with an unaligned direct page", "D=0001 [008000]=D410 [000011]=3412", "[0001FE]=3412 cyc=7"},
      {"PER", "[008000]=620010", "[0001FE]=0390 SP=01FD cyc=6"},
      {"push in native mode leaves page 1", "A=0077 SP=0100 [008000]=48", "[000100]=77 SP=00FF"},
  };
  RUN(cases);
}

// The operand quirk belongs to the game's main CPU only.
TEST(Interp816Opcodes, PeaC2aeClearsYOnlyWithMainCpuQuirks) {
  // The push happens in every row; only the row with quirks=1 and operand $C2AE also sets Y to 0.
  static const OpCase cases[] = {
      {"main CPU", "quirks=1 Y=0055 [008000]=F4AEC2", "Y=0000 [0001FE]=AEC2"},
      {"other instance", "quirks=0 Y=0055 [008000]=F4AEC2", "Y=0055 [0001FE]=AEC2"},
      {"other operand", "quirks=1 Y=0055 [008000]=F4AFC2", "Y=0055"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, EmulationModeStackPage) {
  // In emulation the stack stays in page 1: JSL at SP $0100 writes PB at $0100 and the PC bytes at
  // $01FF and $01FE, and PLA at $01FF reads $0100. RTL from SP $01FE pulls $01FF, $0100 and $0101,
  // giving PC $12FF + 1 = $1300 and PB $34. TXS and TCS force the high byte to $01, so $34 becomes
  // $0134.
  static const OpCase cases[] = {
      {"JSL at SP $0100", "e=1 SP=0100 [008000]=22563412",
       "[000100]=00 [0001FE]=0380 SP=01FD PB=12"},
      {"PLA wraps to $0100", "e=1 SP=01FF [000100]=42 [008000]=68", "A=0042 SP=0100"},
      {"PHD at SP $0100", "e=1 SP=0100 D=1234 [008000]=0B", "[000100]=12 [0001FF]=34 SP=01FE"},
      {"PEA at SP $0100", "e=1 SP=0100 [008000]=F43412", "[000100]=12 [0001FF]=34 SP=01FE"},
      {"RTL across the page", "e=1 SP=01FE [0001FF]=FF [000100]=1234 [008000]=6B",
       "PC=1300 PB=34 SP=0101"},
      {"TXS keeps page 1", "e=1 X=0034 [008000]=9A", "SP=0134"},
      {"TCS keeps page 1", "e=1 A=1234 [008000]=1B", "SP=0134"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, TransfersAndExchange) {
  // Narrow transfers into X or Y take only A's low byte, and narrow transfers into A keep B; TCS,
  // TSC and TDC move all 16 bits even with m=1. TXS 16 leaves n and z as they were. XBA swaps the
  // halves and takes n and z from the new low byte: $1280 becomes $8012 with n=0, and $0080
  // becomes $8000 with z=1.
  static const OpCase cases[] = {
      {"TAX 8", "A=1280 [008000]=AA", "X=0080 n=1 cyc=2"},
      {"TAX 16 copies B too", "x=0 A=1280 [008000]=AA", "X=1280 n=0"},
      {"TAY 8", "A=1200 Y=0055 [008000]=A8", "Y=0000 z=1"},
      {"TAY 16", "x=0 A=8000 [008000]=A8", "Y=8000 n=1"},
      {"TXA 8 keeps B", "A=AB00 X=0012 [008000]=8A", "A=AB12"},
      {"TXA 16", "m=0 A=FFFF X=0012 [008000]=8A", "A=0012"},
      {"TYA 8", "A=AB00 Y=0080 [008000]=98", "A=AB80 n=1"},
      {"TYA 16", "m=0 x=0 Y=8000 [008000]=98", "A=8000 n=1"},
      {"TXY 8", "X=0000 Y=0055 [008000]=9B", "Y=0000 z=1"},
      {"TXY 16", "x=0 X=1234 [008000]=9B", "Y=1234"},
      {"TYX 8", "Y=0081 [008000]=BB", "X=0081 n=1"},
      {"TYX 16", "x=0 Y=4321 [008000]=BB", "X=4321"},
      {"TSX 8", "SP=01FF [008000]=BA", "X=00FF n=1"},
      {"TSX 16", "x=0 SP=01FF [008000]=BA", "X=01FF n=0"},
      {"TXS 16", "x=0 X=1234 n=1 z=1 [008000]=9A", "SP=1234 n=1 z=1"},
      {"TCS", "A=1234 [008000]=1B", "SP=1234"},
      {"TSC is 16-bit", "SP=01FF A=0000 [008000]=3B", "A=01FF n=0 z=0"},
      {"TCD", "A=8000 [008000]=5B", "D=8000 n=1"},
      {"TDC is 16-bit", "D=0000 A=FFFF [008000]=7B", "A=0000 z=1"},
      {"XBA", "A=1280 [008000]=EB", "A=8012 n=0 z=0 cyc=3"},
      {"XBA flags from the new low byte", "A=0080 [008000]=EB", "A=8000 z=1 n=0"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, FlagsAndModes) {
  // REP $31 clears m, x and c (bits $20, $10 and $01); in emulation m and x stay 1. XCE swaps c
  // and e: entering emulation forces m and x to 1, drops X's high byte and moves SP into page 1,
  // so $1FF0 becomes $01F0; leaving it sets c from the old e. WDM is two bytes long.
  static const OpCase cases[] = {
      {"CLC", "c=1 [008000]=18", "c=0 cyc=2"},
      {"SEC", "[008000]=38", "c=1"},
      {"CLI", "[008000]=58", "i=0"},
      {"SEI", "i=0 [008000]=78", "i=1"},
      {"CLD", "d=1 [008000]=D8", "d=0"},
      {"SED", "[008000]=F8", "d=1"},
      {"CLV", "v=1 [008000]=B8", "v=0"},
      {"REP", "c=1 [008000]=C231", "m=0 x=0 c=0 PC=8002 cyc=3"},
      {"REP in emulation keeps m and x", "e=1 [008000]=C230", "m=1 x=1"},
      {"SEP x clears index high bytes", "m=0 x=0 X=1234 Y=5678 [008000]=E210",
       "x=1 m=0 X=0034 Y=0078 cyc=3"},
      {"XCE into emulation", "c=1 m=0 x=0 X=1234 SP=1FF0 [008000]=FB",
       "e=1 c=0 m=1 x=1 X=0034 SP=01F0 cyc=2"},
      {"XCE into native", "e=1 c=0 SP=01F0 [008000]=FB", "e=0 c=1 m=1 x=1 SP=01F0"},
      {"NOP", "[008000]=EA", "PC=8001 cyc=2"},
      {"WDM skips its operand", "[008000]=42FF", "PC=8002 cyc=2"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, BlockMoves) {
  // Each step moves one byte from the source bank at X to the destination bank at Y and decrements
  // A; PC stays on the instruction until A wraps to $FFFF, so A=$0001 moves two bytes in two
  // 7-cycle steps. DB ends as the destination bank. MVP decrements X and Y instead, so $1001
  // becomes $0FFF after two bytes, and with 8-bit index registers X wraps from $FF to $00.
  static const OpCase cases[] = {
      // Operand bytes: destination bank, then source bank.
      {"MVN repeats until A wraps", "x=0 A=0001 X=1000 Y=2000 [008000]=547E12 [121000]=AABB",
       "[7E2000]=AABB A=FFFF X=1002 Y=2002 DB=7E PC=8003 cyc=14", 2},
      {"MVN first byte repeats the instruction", "x=0 A=0001 X=1000 Y=2000 [008000]=547E12",
       "A=0000 X=1001 Y=2001 PC=8000 cyc=7"},
      {"MVN with A=0 moves one byte", "x=0 A=0000 X=1000 Y=2000 [008000]=547E12 [121000]=5A",
       "[7E2000]=5A A=FFFF PC=8003 cyc=7"},
      {"MVP moves downwards", "x=0 A=0001 X=1001 Y=2001 [008000]=447E12 [121000]=BBAA",
       "[7E2000]=BBAA A=FFFF X=0FFF Y=1FFF DB=7E PC=8003", 2},
      {"MVN with 8-bit index wraps", "A=0000 X=00FF Y=0010 [008000]=547E12 [1200FF]=66",
       "[7E0010]=66 X=0000 Y=0011"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, AddressWrapping) {
  // Direct-page and stack-relative sums wrap inside bank 0: $FFF0 + $20 reaches $0010, and $FF00 +
  // $F0 + $01FF reaches $01EF. Absolute and indirect-indexed addresses carry into the next bank,
  // so the high byte of a word at $7E:FFFF comes from $7F:0000, and $FFF8 + $10 with DB $7E lands
  // at $7F:0008. Long forms wrap at 24 bits, so $FFFFF8 + $10 becomes $000008. PC wraps inside its
  // bank, so the immediate byte after an opcode at $01:FFFF is read from $01:0000.
  static const OpCase cases[] = {
      {"dp wraps in bank 0", "D=FFF0 [008000]=A520 [000010]=77", "A=0077 cyc=4"},
      {"dp,X wraps in bank 0", "x=0 D=FF00 X=01FF [008000]=B5F0 [0001EF]=66", "A=0066"},
      {"16-bit dp word wraps in bank 0", "m=0 D=FF00 [008000]=A5FF [00FFFF]=34 [000000]=12",
       "A=1234 cyc=4"},
      {"(dp) pointer wraps in bank 0", "DB=7E D=FF00 [008000]=B2FF [00FFFF]=34 [000000]=12 [7E1234]=99",
       "A=0099"},
      {"16-bit abs word crosses into the next bank", "m=0 DB=7E [008000]=ADFFFF [7EFFFF]=34 [7F0000]=12",
       "A=1234"},
      {"abs,X crosses into the next bank", "DB=7E X=10 [008000]=BDF8FF [7F0008]=99", "A=0099 cyc=5"},
      {"long,X wraps at 24 bits", "X=10 [008000]=BFF8FFFF [000008]=42", "A=0042"},
      {"(dp),Y crosses into the next bank", "DB=7E Y=10 [008000]=B120 [000020]=F8FF [7F0008]=21",
       "A=0021 cyc=6"},
      {"[dp],Y wraps at 24 bits", "Y=10 [008000]=B720 [000020]=F8FFFF [000008]=31", "A=0031"},
      {"sr,S wraps in bank 0", "SP=FFF0 [008000]=A320 [000010]=55", "A=0055"},
      {"PC wraps within the bank", "PB=01 PC=FFFF [01FFFF]=A9 [010000]=5A", "A=005A PB=01 PC=0001"},
      {"native push at SP 0 wraps to FFFF", "A=0011 SP=0000 [008000]=48", "[000000]=11 SP=FFFF"},
  };
  RUN(cases);
}

TEST(Interp816Opcodes, VariableCycles) {
  // A nonzero low byte of D adds one cycle, so dp goes from 3 to 4, and [dp] at m=0 reaches 8.
  // Indexed reads add one for a page crossing or a 16-bit index; abs,X at $12F8 + $10, for
  // example, costs 5. STA abs,X costs 5 with a crossing, the same as its fixed count in the ALU
  // mode table. INC abs,X at m=0 costs 7 + 2 = 9.
  static const OpCase cases[] = {
      {"dp aligned", "[008000]=A510", "cyc=3"},
      {"dp unaligned", "D=0001 [008000]=A510", "cyc=4"},
      {"(dp),Y unaligned", "D=0001 [008000]=B110", "cyc=6"},
      {"[dp] unaligned 16", "m=0 D=0001 [008000]=A710", "cyc=8"},
      {"abs,X same page", "X=01 [008000]=BD1012", "cyc=4"},
      {"abs,X page crossing", "X=10 [008000]=BDF812", "cyc=5"},
      {"abs,X with 16-bit index", "x=0 X=0001 [008000]=BD1012", "cyc=5"},
      {"abs,Y page crossing", "Y=10 [008000]=B9F812", "cyc=5"},
      {"(dp),Y with 8-bit index", "Y=01 [008000]=B110 [000010]=1012", "cyc=5"},
      {"(dp),Y with 16-bit index", "x=0 Y=0001 [008000]=B110 [000010]=1012", "cyc=6"},
      {"(dp),Y page crossing", "Y=10 [008000]=B110 [000010]=F812", "cyc=6"},
      {"STA abs,X crossing costs nothing more", "X=10 [008000]=9DF812", "cyc=5"},
      {"STA (dp),Y with 16-bit index", "x=0 [008000]=9110", "cyc=6"},
      {"INC abs,X 16-bit crossing", "m=0 X=10 [008000]=FEF812", "cyc=9"},
      {"dp,X unaligned", "D=0100 [008000]=B510", "cyc=4"},
  };
  RUN(cases);
}

}  // namespace
