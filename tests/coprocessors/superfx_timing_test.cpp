#include <gtest/gtest.h>

#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"

namespace {

// Code at R15 = $0000 with CBR 0 runs through the instruction cache.
struct StepCost {
  const char *name;
  uint8_t clsr, cfgr;
  std::vector<uint8_t> code;   // the instruction measured is code[0]
  int64_t miss, next;          // the first step (NOP, line fill), the second (code[0])
};

const StepCost kCosts[] = {
    {"CLSR 0 miss and hit", 0, 0x00, {0x01}, 96, 2},
    {"CLSR 1 miss and hit", 1, 0x00, {0x01}, 80, 1},
    {"MULT slow, CLSR 0", 0, 0x00, {0x81}, 96, 4},
    {"MULT fast, CLSR 0", 0, 0x20, {0x81}, 96, 2},
    {"MULT slow, CLSR 1", 1, 0x00, {0x81}, 80, 2},
    {"FMULT slow, CLSR 1", 1, 0x00, {0x9F}, 80, 8},
    {"FMULT fast, CLSR 1", 1, 0x20, {0x9F}, 80, 4},
    {"FMULT slow, CLSR 0", 0, 0x00, {0x9F}, 96, 16},
    {"FMULT fast, CLSR 0", 0, 0x20, {0x9F}, 96, 8},
};

TEST(SuperFxTiming, CacheFillHitAndMultiplyCosts) {
  for (const StepCost &c : kCosts) {
    SCOPED_TRACE(c.name);
    GsuRig rig;
    rig.load(c.code);
    rig.write(0x3039, c.clsr);
    rig.write(0x3037, c.cfgr);
    rig.start(0, 0x0000);
    EXPECT_EQ(rig.step(), c.miss);
    EXPECT_EQ(rig.step(), c.next);
  }
}

TEST(SuperFxTiming, CodeOutsideTheCacheCostsABusAccessPerByte) {
  for (uint8_t clsr : {0, 1}) {
    GsuRig rig;
    rig.write(0x3039, clsr);
    rig.start(0, 0x8000);
    EXPECT_EQ(rig.step(), clsr ? 5 : 6);
  }
}

TEST(SuperFxTiming, DebtBelowSixRunsNothingAndCarriesOver) {
  GsuRig rig;
  rig.start(0, 0x8000);
  rig.sync_by(5);
  EXPECT_EQ(superfx_trace_count(rig.gsu), 0u);
  EXPECT_EQ(rig.gsu->s.debt, 5);
  rig.sync_by(1);
  EXPECT_EQ(superfx_trace_count(rig.gsu), 1u);
  EXPECT_EQ(rig.gsu->s.debt, 0);  // one ROM fetch of 6
}

TEST(SuperFxTiming, ClockGoingBackwardsDropsTheDebtAndRunsNothing) {
  GsuRig rig;
  rig.start(0, 0x8000);
  rig.sync_by(1000);
  const uint64_t count = superfx_trace_count(rig.gsu);
  superfx_sync(rig.gsu, 500);
  EXPECT_EQ(superfx_trace_count(rig.gsu), count);
  EXPECT_EQ(rig.gsu->s.debt, 0);
  EXPECT_EQ(rig.gsu->s.last_master, 500u);
  superfx_sync(rig.gsu, 506);  // counts from the new value
  EXPECT_EQ(superfx_trace_count(rig.gsu), count + 1);
}

TEST(SuperFxTiming, OneSyncRunsAtMostTwoMillionSteps) {
  GsuRig rig;
  GsuAsm a(0x0000);
  a.label("spin").bra("spin").nop();
  rig.load(a.finish());
  rig.write(0x3039, 1);
  rig.start(0, 0x0000);
  rig.sync_by(100);  // fill the line
  const uint64_t before = superfx_trace_count(rig.gsu);
  const int64_t debt_before = rig.gsu->s.debt;
  rig.sync_by(6000000);
  const uint64_t steps = superfx_trace_count(rig.gsu) - before;
  EXPECT_EQ(steps, 2000000u);
  // BRA is two cache hits, NOP one: the loop averages 1.5 clocks a step.
  EXPECT_GT(rig.gsu->s.debt, 2000000);
  EXPECT_EQ(rig.gsu->s.debt, debt_before + 6000000 - (int64_t)(steps / 2 * 3));
}

TEST(SuperFxTiming, GetbWaitsForTheRomBufferAndIsChargedTheRest) {
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "GETB right after the R14 write" : "GETB long after");
    GsuRig rig;
    rig.rom[0x0044] = 0xA5;
    rig.write(0x3034, 0);  // PBR first: writing it empties the cache
    for (int i = 0; i < 16; i++) rig.write((uint16_t)(0x3100 + i), i == 0 ? 0xEF : 0x01);  // cached GETB
    rig.set_reg(14, 0x0044);
    EXPECT_TRUE(rig.gsu->s.sfr & kSfrR);  // the read is pending at once
    if (!early) rig.sync_by(60);           // idle steps let it finish
    EXPECT_EQ((rig.gsu->s.sfr & kSfrR) != 0, early);
    rig.write(0x301E, 0);
    rig.write(0x301F, 0);
    EXPECT_EQ(rig.step(), 2);               // NOP; the ROM read has 4 clocks to go
    EXPECT_EQ(rig.step(), early ? 4 : 2);   // GETB: fetch 2, plus the wait
    EXPECT_EQ(superfx_reg(rig.gsu, 0), 0xA5);
    EXPECT_FALSE(rig.gsu->s.sfr & kSfrR);
  }
}

// A pixel cache's flush writes each bitplane byte of its row with one bus
// access, and reads the byte first when the row is only partly plotted. A
// RAM buffer write still pending finishes on the way and changes neither
// the cost nor the bytes.
TEST(SuperFxTiming, PixelFlushCostsABusAccessPerPlaneTwoForAPartRow) {
  for (uint8_t clsr : {0, 1})
    for (uint8_t scmr : {0x00, 0x01, 0x03})
      for (int pixels : {1, 8}) {
        std::vector<uint8_t> ram[2];
        for (bool busy : {false, true}) {
          SCOPED_TRACE(testing::Message() << "CLSR " << (int)clsr << ", SCMR " << (int)scmr << ", " << pixels
                                          << " pixels" << (busy ? ", RAM buffer busy" : ""));
          GsuRig rig;
          GsuAsm a(0x0000);
          a.ibt(0, 0x5B).color().ibt(2, 3).ibt(1, 0);
          for (int i = 0; i < pixels; i++) a.plot();
          a.iwt(3, 0xF000);
          if (busy) a.stb(3);  // the buffer's write lands during the RPIX
          a.rpix().stop();
          std::vector<uint8_t> code = a.finish();
          code.resize(32, 0x01);
          rig.write(0x3034, 0);  // PBR first: writing it empties the cache
          for (size_t i = 0; i < code.size(); i++) rig.write((uint16_t)(0x3100 + i), code[i]);
          rig.write(0x303A, scmr);
          rig.write(0x3039, clsr);
          rig.write(0x301E, 0);
          rig.write(0x301F, 0);
          const int64_t hit = clsr ? 1 : 2, bus = clsr ? 5 : 6, bpp = (scmr & 3) == 3 ? 8 : (scmr & 3) ? 4 : 2;
          int64_t rpix_cost = -1;
          for (int i = 0; i < 64 && superfx_is_running(rig.gsu); i++) {
            const int64_t cost = rig.step();
            SuperFxTraceEntry e{};
            ASSERT_TRUE(superfx_trace_entry(rig.gsu, 0, &e));
            if (e.opcode == 0x4C && (e.sfr & kSfrAlt1)) rpix_cost = cost;
          }
          ASSERT_FALSE(superfx_is_running(rig.gsu));
          // The fetch behind it, the flush (cache 1 for the full row, cache 0
          // for the part row), then RPIX's own read of every plane.
          EXPECT_EQ(rpix_cost, hit + (pixels == 8 ? 1 : 2) * bpp * bus + bpp * bus);
          EXPECT_EQ(rig.ram[0xF000], busy ? 0x5B : 0);
          rig.ram[0xF000] = 0;
          ram[busy] = rig.ram;
        }
        EXPECT_EQ(ram[0], ram[1]);
        EXPECT_NE(ram[0], std::vector<uint8_t>(ram[0].size(), 0));
      }
}

TEST(SuperFxTiming, ResetReanchorsTheClockWithoutCatchUp) {
  GsuRig rig;
  rig.sync_by(1000000);
  superfx_reset(rig.gsu);
  rig.master += 50000000;  // the console clock ran on
  superfx_sync(rig.gsu, rig.master);
  EXPECT_EQ(rig.gsu->s.debt, 0);
  EXPECT_EQ(rig.gsu->s.last_master, rig.master);
  rig.start(0, 0x8000);
  rig.sync_by(6);
  EXPECT_EQ(superfx_trace_count(rig.gsu), 1u);  // one step, not millions
}

}  // namespace
