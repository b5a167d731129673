/*
 * Runs small Cx4 programs assembled with cx4asm on a Cx4Rig and checks registers, flags, memory
 * and I/O afterwards. A test places words in ROM, starts the chip and runs it to a halt. It then
 * reads state through the rig's cx4 pointer or through io(), which reaches the chip's registers
 * and data RAM at the addresses the S-CPU uses. Coverage spans 24-bit ALU results, the 48-bit
 * multiplier, data RAM lanes, the eight-entry call stack, cache pages, the halt IRQ, bus reads,
 * DMA lock-up and master-clock conversion.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "console/cart.h"
#include "coprocessors/cx4.h"
#include "support/cx4_asm.h"
#include "tests/coprocessors/cx4_rig.h"

using namespace cx4asm;

namespace {

// One ALU program with its expected A; halt is appended before it runs.
struct AluCase {
  const char *name;
  std::initializer_list<uint16_t> words;
  uint32_t a;
  int n, z, c, v;  // -1: not checked
};

TEST(Cx4Program, AluResultsAndFlags) {
  // Results are 24 bits wide, so 0xFFFFFF + 1 gives 0 with carry and rsubi(3) with A = 5 gives
  // 0xFFFFFE. The extra operand of addi and ori shifts A first, for example 0x12 << 8 | 0x34 =
  // 0x1234. Shifts past 24 give 0, except the arithmetic shift right, which at 30 leaves A
  // unchanged.
  const AluCase cases[] = {
      {"add carries out of bit 23", {ld(0, kAllOnes), addi(1)}, 0x000000, 0, 1, 1, 0},
      {"add overflows into the sign", {ld(0, kMaxPositive), addi(1)}, 0x800000, 1, 0, 0, 1},
      {"A - imm borrows", {ldi(0, 0), subi(1)}, 0xFFFFFF, 1, 0, 0, 0},
      {"A - imm without borrow", {ldi(0, 9), subi(4)}, 0x000005, 0, 0, 1, 0},
      {"A - reg overflows past the sign", {ld(0, kSignBit), subi(1)}, 0x7FFFFF, 0, 0, 1, 1},
      {"imm - A", {ldi(0, 5), rsubi(3)}, 0xFFFFFE, 1, 0, 0, -1},
      {"A shifted 16 before the add", {ldi(0, 1), addi(0, 3)}, 0x010000, 0, 0, 0, 0},
      {"A shifted 8 before OR", {ldi(0, 0x12), ori(0x34, 2)}, 0x001234, 0, 0, -1, -1},
      {"xnor", {ldi(0, 0), xnori(0x0F)}, 0xFFFFF0, 1, 0, -1, -1},
      {"xor", {ldi(0, 0xF0), xori(0xFF)}, 0x00000F, 0, 0, -1, -1},
      {"and immediate", {ld(0, kAllOnes), andi(0x3C)}, 0x00003C, 0, 0, -1, -1},
      {"and register keeps bit 23", {ld(0, kAllOnes), and_(kSignBit)}, 0x800000, 1, 0, -1, -1},
      {"shift left", {ldi(0, 0xFF), shli(16)}, 0xFF0000, 1, 0, -1, -1},
      {"shift left past 24", {ldi(0, 0xFF), shli(25)}, 0, 0, 1, -1, -1},
      {"shift right", {ld(0, kSignBit), shri(23)}, 1, 0, 0, -1, -1},
      {"shift right past 24", {ld(0, kAllOnes), shri(25)}, 0, 0, 1, -1, -1},
      {"arithmetic shift right", {ld(0, kSignBit), asri(4)}, 0xF80000, 1, 0, -1, -1},
      {"arithmetic shift by 24", {ld(0, kSignBit), asri(24)}, 0xFFFFFF, 1, 0, -1, -1},
      {"arithmetic shift past 24", {ld(0, kSignBit), asri(30)}, 0x800000, 1, 0, -1, -1},
      {"rotate right", {ldi(0, 0x03), rori(1)}, 0x800001, 1, 0, -1, -1},
      {"rotate by 24", {ldi(0, 0x03), rori(24)}, 0x000003, 0, 0, -1, -1},
      {"sign-extend byte", {ldi(0, 0x80), sxb()}, 0xFFFF80, 1, 0, -1, -1},
      {"sign-extend word", {ld(0, kBit15), sxw()}, 0xFF8000, 1, 0, -1, -1},
      {"compare leaves A", {ldi(0, 7), cmp_a_imm(7)}, 7, 0, 1, 1, 0},
      {"compare below", {ldi(0, 3), cmp_a_imm(7)}, 3, 1, 0, 0, -1},
      {"swap", {ldi(0, 0x44), st(kR0 + 2), ldi(0, 0x55), swap(2)}, 0x44, -1, -1, -1, -1},
      {"clear", {ldi(0, 0x44), clear()}, 0, -1, -1, -1, -1},
  };
  for (const AluCase &k : cases) {
    SCOPED_TRACE(k.name);
    Cx4Rig r;
    std::vector<uint16_t> words(k.words);
    words.push_back(halt());
    r.place(0, {});
    // Each word goes in at its own address from 0, with halt last.
    for (size_t i = 0; i < words.size(); i++) r.place((uint32_t)i, {words[i]});
    r.start();
    r.run();
    // A program that never halts fails here, before its registers are compared.
    ASSERT_TRUE(r.cx4->ctl.halted);
    EXPECT_EQ(r.cx4->reg.a, k.a);
    if (k.n >= 0) {
      EXPECT_EQ(r.cx4->reg.n, k.n);
    }
    if (k.z >= 0) {
      EXPECT_EQ(r.cx4->reg.z, k.z);
    }
    if (k.c >= 0) {
      EXPECT_EQ(r.cx4->reg.c, k.c);
    }
    if (k.v >= 0) {
      EXPECT_EQ(r.cx4->reg.v, k.v);
    }
  }
}

TEST(Cx4Program, MultiplySignExtendsAndKeeps48Bits) {
  Cx4Rig r;
  // The high and low halves of -5 are copied to R0 and R1 before the second multiply replaces mul.
  r.run_program({ld(0, kAllOnes), muli(5), ld(0, kMulHigh), st(kR0), ld(0, kMulLow), st(kR0 + 1),
                 ld(0, kSignBit), mul(kSignBit), halt()});
  EXPECT_EQ(r.cx4->reg.r[0], 0xFFFFFFu);  // -5 in 48 bits: $FFFFFF FFFFFB
  EXPECT_EQ(r.cx4->reg.r[1], 0xFFFFFBu);
  EXPECT_EQ(r.cx4->reg.mul, 0x400000000000ull);  // -2^23 squared
}

TEST(Cx4Program, DataRamLanesAndTheFoldAboveC00) {
  Cx4Rig r;
  r.io(0x6010, 0x11);
  r.io(0x6011, 0x22);
  r.io(0x6012, 0x33);
  r.io(0x6805, 0xAB);  // data RAM $805, where $C05 folds to
  // Three bytes read into lanes 0-2 are written back lane-reversed at $20-$22. DPR = 0x0C << 8 =
  // $C00, so the dp accesses at $05 and $07 address $C05 and $C07.
  r.run_program({ldi(0, 0x10), rdram(0), ldi(0, 0x11), rdram(1), ldi(0, 0x12), rdram(2),
                 wrram_dp(2, 0x20), wrram_dp(1, 0x21), wrram_dp(0, 0x22),
                 ldi(0, 0x0C), shli(8), st(kDpr), rdram_dp(0, 0x05), ld(0, kRamData), st(kR0),
                 ldi(0, 0x5A), st(kRamData), wrram_dp(0, 0x07), halt()});
  EXPECT_EQ(r.io(0x6020), 0x33);
  EXPECT_EQ(r.io(0x6021), 0x22);
  EXPECT_EQ(r.io(0x6022), 0x11);
  EXPECT_EQ(r.cx4->reg.r[0], 0x3322ABu);  // lane 0 replaced, lanes 1-2 kept
  EXPECT_EQ(r.io(0x6807), 0x5A);          // $C07 written at $807
  EXPECT_EQ(r.io(0x7807), 0x5A);          // the S-CPU's $7000 mirror
}

TEST(Cx4Program, SubroutinesNestEightDeepAndLoseTheOldest) {
  Cx4Rig r;
  // jsr $10 runs addi(1) and returns to address 1, where halt leaves pc at 2.
  r.place(0, {jsr(0x10), halt()});
  r.place(0x10, {addi(1), rts()});
  r.start();
  r.run();
  EXPECT_EQ(r.cx4->reg.a, 1u);
  EXPECT_EQ(r.cx4->reg.pc, 2);

  Cx4Rig deep;
  // Nine nested calls from $20 to $29 push return addresses $21 to $29. Only eight fit, so
  // stack[0] holds $29 down to stack[7] holding $22.
  for (uint8_t i = 0; i < 9; i++) deep.place(0x20 + i, {jsr((uint8_t)(0x21 + i))});
  deep.place(0x29, {halt()});
  deep.start(0x20);
  deep.run();
  ASSERT_TRUE(deep.cx4->ctl.halted);
  for (int i = 0; i < 8; i++) EXPECT_EQ(deep.cx4->stack[i], (uint32_t)(0x29 - i)) << i;  // $21 is gone
}

TEST(Cx4Program, SkipJumpsOverOneWordWhenTheFlagMatches) {
  Cx4Rig r;
  // Trace: A = 0 sets Z, so addi(5) is skipped and A = 1 goes to R0. Z is then clear, so
  // addi(0x10) runs. C is clear, so addi(0x20) is skipped, leaving 0x11.
  r.run_program({ldi(0, 0), addi(0), skip(kZ, true), addi(5), addi(1), st(kR0),
                 skip(kZ, true), addi(0x10), skip(kC, false), addi(0x20), halt()});
  EXPECT_EQ(r.cx4->reg.r[0], 1u);
  EXPECT_EQ(r.cx4->reg.a, 0x11u);
}

// The first load of a program goes into the cache page not selected; with
// page 1 selected ($7F48 = 1) that is page 0, and running off its end goes
// on in cache page 1 at page P. Running off cache page 1 halts.
TEST(Cx4Program, RunningOffPageZeroContinuesInCachePageOneAtPageP) {
  Cx4Rig r;
  std::fill(r.rom.begin(), r.rom.begin() + 1024, 0);  // two pages of NOPs
  r.place(0, {ldi(3, 1)});          // P = 1
  r.place(256, {addi(7)});
  r.io(0x7F48, 1);
  r.start();
  r.run();
  EXPECT_EQ(r.cx4->reg.a, 7u);
  EXPECT_TRUE(r.cx4->ctl.halted);
  EXPECT_EQ(r.cx4->ctl.cache_page, 1);
  EXPECT_EQ(r.cx4->reg.page, 1);
  // Cache page 0 loads from 0x8000, and cache page 1 loads page P = 1 from 0x8000 + 0x200 =
  // 0x8200. 256 words from each page give 512 instructions.
  EXPECT_EQ(r.cx4->ctl.cache_addr[0], 0x008000u);
  EXPECT_EQ(r.cx4->ctl.cache_addr[1], 0x008200u);
  EXPECT_EQ(cx4_instructions_executed(r.cx4), 512u);

  Cx4Rig from_one;
  std::fill(from_one.rom.begin(), from_one.rom.begin() + 1024, 0);
  from_one.start();  // page 0 selected: the code lands in cache page 1
  from_one.run();
  EXPECT_TRUE(from_one.cx4->ctl.halted);
  EXPECT_EQ(cx4_instructions_executed(from_one.cx4), 256u);
  // Running off cache page 1 halts after its 256 words, and that halt raises the IRQ.
  EXPECT_EQ(cx4_irq_pending(from_one.cx4), 1);
}

TEST(Cx4Program, HaltRaisesTheIrqUntilAcknowledged) {
  Cx4Rig r;
  r.run_program({halt()});
  EXPECT_EQ(cx4_irq_pending(r.cx4), 1);
  EXPECT_EQ(r.io(0x7F5E) & 2, 2);
  r.io(0x7F5E, 0);                  // clears the status flag only
  EXPECT_EQ(r.io(0x7F5E) & 2, 0);
  EXPECT_EQ(cx4_irq_pending(r.cx4), 1);
  cx4_irq_acknowledge(r.cx4);
  EXPECT_EQ(cx4_irq_pending(r.cx4), 0);

  r.io(0x7F51, 1);                  // IRQ disabled: a halt raises nothing
  r.start();
  r.run();
  EXPECT_EQ(cx4_irq_pending(r.cx4), 0);
  r.io(0x7F51, 0);
  r.start();
  r.run();
  EXPECT_EQ(cx4_irq_pending(r.cx4), 1);
  // Disabling the IRQ while one is pending also clears it.
  r.io(0x7F51, 1);
  EXPECT_EQ(cx4_irq_pending(r.cx4), 0);
  EXPECT_EQ(r.io(0x7F58), 0);
  EXPECT_EQ(r.io(0x7F5A), 0);
  EXPECT_EQ(r.io(0x7F59), r.io(0x7F53));
}

TEST(Cx4Program, BusReadCompletesAtWait) {
  Cx4Rig r;
  // MAR = $00:8005, a ROM byte; reading register $2E starts the read.
  r.run_program({ldi(0, 0x80), shli(8), ori(0x05), st(kMar), ld(0, kBusRom), st(kR0),
                 ld(0, kMdr), st(kR0 + 1), wait(), ld(0, kMdr), halt()});
  // Reading the bus register put 0 into R0. MDR holds the ROM byte at offset 5 only after wait,
  // and the chip no longer owns the bus.
  EXPECT_EQ(r.cx4->reg.r[0], 0u);
  EXPECT_EQ(r.cx4->reg.a, r.rom[5]);
  EXPECT_FALSE(cx4_owns_bus(r.cx4));
}

TEST(Cx4Program, DmaCopiesRomToDataRamAndLocksOnRomToRom) {
  Cx4Rig r;
  const uint8_t good[] = {0x00, 0x80, 0x00, 0x08, 0x00, 0x00, 0x60, 0x00};  // $008000 -> $006000, 8 bytes
  for (int i = 0; i < 8; i++) r.io((uint16_t)(0x7F40 + i), good[i]);
  // Writing all eight DMA registers sets dma_pending and the top two status bits at once, before
  // any run.
  EXPECT_TRUE(r.cx4->ctl.dma_pending);
  EXPECT_EQ(r.io(0x7F53) & 0xC0, 0xC0);
  r.run();
  EXPECT_FALSE(r.cx4->ctl.dma_pending);
  for (int i = 0; i < 8; i++) EXPECT_EQ(r.io((uint16_t)(0x6000 + i)), r.rom[i]) << i;

  const uint8_t bad[] = {0x00, 0x80, 0x00, 0x04, 0x00, 0x00, 0x80, 0x01};  // ROM -> ROM
  for (int i = 0; i < 8; i++) r.io((uint16_t)(0x7F40 + i), bad[i]);
  r.run();
  // Destination $018000 is ROM, so the DMA locks the chip and dma_pending stays set. A write to
  // $7F53 then unlocks it, leaving the chip halted.
  EXPECT_EQ(cx4_locked(r.cx4), 1);
  EXPECT_TRUE(r.cx4->ctl.dma_pending);
  r.io(0x7F53, 0);
  EXPECT_EQ(cx4_locked(r.cx4), 0);
  EXPECT_TRUE(r.cx4->ctl.halted);
  r.run();  // the pending DMA runs again and locks again
  EXPECT_EQ(cx4_locked(r.cx4), 1);
}

// While the chip holds the bus, the S-CPU's vector reads come from the I/O
// block: $00:FFEA is the vector byte at $7F6A.
TEST(Cx4Program, VectorReadsComeFromTheIoBlockWhileTheChipOwnsTheBus) {
  std::vector<uint8_t> rom(0x20000, 0xEE);
  // A bare cartridge with no console and no master clock source.
  Cart *cart = cart_init(nullptr);
  cart_set_master_clock_source(cart, nullptr);
  ASSERT_TRUE(cart_load(cart, kCartCx4, rom.data(), (uint32_t)rom.size(), 0));
  cart_write(cart, 0x00, 0x7F6A, 0x42);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0xEE);
  const uint8_t bad[] = {0x00, 0x80, 0x00, 0x04, 0x00, 0x00, 0x80, 0x01};
  // The ROM-to-ROM DMA locks the chip while it holds the bus. Vector reads in banks $00 and $80
  // then come from the I/O block, while bank $01 still reads ROM.
  for (int i = 0; i < 8; i++) cart_write(cart, 0x00, (uint16_t)(0x7F40 + i), bad[i]);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0x42);
  EXPECT_EQ(cart_read(cart, 0x80, 0xFFEA), 0x42);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFC0), 0x00);  // $7F40, the DMA source's low byte
  EXPECT_EQ(cart_read(cart, 0x01, 0xFFEA), 0xEE);
  cart_free(cart);
}

TEST(Cx4Clock, MasterClocksConvertWithARemainder) {
  Cx4Rig r;
  r.run_program({jmp(0)});  // runs for good
  cx4_reset(r.cx4);
  cx4_sync(r.cx4, 1000000);  // after a reset: only anchors
  EXPECT_EQ(r.cx4->last_master, 1000000u);
  EXPECT_EQ(r.cx4->owed, 0);
  r.place(0, {jmp(0)});
  r.start();
  const uint64_t before = cx4_instructions_executed(r.cx4);
  cx4_sync(r.cx4, 1000001);
  // Each master clock adds 20000000 to the remainder, and an instruction is paid for per 21477272.
  // The first clock runs nothing; the second gives 40000000 - 21477272 = 18522728 and one
  // instruction.
  EXPECT_EQ(r.cx4->remainder, 20000000u);
  EXPECT_EQ(cx4_instructions_executed(r.cx4), before);
  cx4_sync(r.cx4, 1000002);
  EXPECT_EQ(r.cx4->remainder, 18522728u);
  EXPECT_EQ(cx4_instructions_executed(r.cx4), before + 1);
  // A sync to an earlier time runs nothing and keeps the new time.
  cx4_sync(r.cx4, 500);
  EXPECT_EQ(r.cx4->last_master, 500u);
  EXPECT_EQ(cx4_instructions_executed(r.cx4), before + 1);
  // A jump of the clock far beyond a frame neither overflows nor hangs.
  cx4_sync(r.cx4, 500 + (1ull << 62));
  EXPECT_LE(r.cx4->owed, 0);
}

TEST(Cx4Clock, AHaltedIdleChipDropsItsCycles) {
  Cx4Rig r;
  // A halted chip with nothing to do keeps owed at 0 instead of banking the 1000 clocks.
  r.run(1000);
  EXPECT_EQ(r.cx4->owed, 0);
  r.io(0x7F55, 0);  // suspended until resumed: time passes one cycle a pass
  r.run(1000);
  EXPECT_EQ(r.cx4->owed, 0);
  // Status bit 0 shows the suspension, and writing $7F5D clears it.
  EXPECT_EQ(r.io(0x7F53) & 1, 1);
  r.io(0x7F5D, 0);
  EXPECT_EQ(r.io(0x7F53) & 1, 0);
}

}  // namespace
