// The SA-1's control side: timer, BW-RAM protection, open bus, release from
// reset, interrupts with vector replacement, the PC observer and the saved
// state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/state/saveload.h"
#include "base/cpu/interp816.h"
#include "support/memory_stream.h"
#include "support/sa1_rig.h"

namespace {

// ---- timer ------------------------------------------------------------------

// One master clock at a time, written from the hardware's description.
struct TimerModel {
  uint32_t h = 0, v = 0;
  bool flag = false;
  void step(const Sa1Regs &r) {
    const uint32_t hl = r.timer_linear ? 2048 : 1364, vl = r.timer_linear ? 512 : 262;
    bool wrapped = false;
    if (++h == hl) {
      h = 0;
      v = (v + 1) % vl;
      wrapped = true;
    }
    const bool hh = h == r.timer_h_compare * 4u, vh = v == r.timer_v_compare;
    if (r.timer_h_enable && r.timer_v_enable) flag |= hh && vh;
    else if (r.timer_h_enable) flag |= hh;
    else if (r.timer_v_enable) flag |= wrapped && vh;
  }
};

struct TimerCase {
  const char *name;
  uint8_t mode;  // $2210
  uint16_t h_compare, v_compare;
  uint64_t fires_at;  // master clocks after the counters start at 0
};

TEST(Sa1Timer, FlagRisesAtTheComparePoint) {
  const TimerCase cases[] = {
      // H and V with H compare 0: H = 0 of line 5, right after the wrap.
      {"H+V, H compare 0", 0x03, 0, 5, 5ull * 1364},
      {"H+V", 0x03, 100, 2, 2ull * 1364 + 400},
      {"H only", 0x01, 100, 0, 400},
      // V only: at the wrap into line 7.
      {"V only", 0x02, 0, 7, 7ull * 1364},
      {"V only, line 0 at the frame wrap", 0x02, 0, 0, 262ull * 1364},
      {"linear H+V", 0x83, 3, 1, 2048 + 12},
  };
  for (const TimerCase &c : cases) {
    Sa1Rig rig;
    Asm816 a;
    a.w(0x2210, c.mode).w(0x2212, (uint8_t)c.h_compare).w(0x2213, (uint8_t)(c.h_compare >> 8));
    a.w(0x2214, (uint8_t)c.v_compare).w(0x2215, (uint8_t)(c.v_compare >> 8)).w(0x2211, 0).stp();
    rig.place(a);
    rig.start(0x8000);
    ASSERT_TRUE(rig.run_to_stop()) << c.name;
    // Restart the counters exactly, then step up to the point.
    rig.sa1->timer_h = rig.sa1->timer_v = 0;
    rig.sa1->regs.timer_flag = 0;
    sa1_timer_advance(rig.sa1, c.fires_at - 1);
    EXPECT_EQ(rig.sa1->regs.timer_flag, 0) << c.name;
    sa1_timer_advance(rig.sa1, 1);
    EXPECT_EQ(rig.sa1->regs.timer_flag, 1) << c.name;
  }
}

TEST(Sa1Timer, SpansRaiseTheFlagExactlyWhenSingleClocksWould) {
  uint32_t x = 12345;
  auto next = [&x]() { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  Sa1Rig rig;
  for (int trial = 0; trial < 200; trial++) {
    Sa1Regs &r = rig.sa1->regs;
    r.timer_linear = next() & 1;
    r.timer_h_enable = next() & 1;
    r.timer_v_enable = next() & 1;
    r.timer_h_compare = (uint16_t)(next() % 520);
    r.timer_v_compare = (uint16_t)(next() % 530);
    r.timer_flag = 0;
    TimerModel m;
    m.h = rig.sa1->timer_h = next() % (r.timer_linear ? 2048 : 1364);
    m.v = rig.sa1->timer_v = (uint16_t)(next() % (r.timer_linear ? 512 : 262));
    // Spans of a few clocks (instructions) up to a few frames (held SA-1).
    for (int span = 0; span < 6; span++) {
      const uint64_t n = next() % 8 == 0 ? next() % 400000 : next() % 40;
      for (uint64_t i = 0; i < n; i++) m.step(r);
      sa1_timer_advance(rig.sa1, n);
      ASSERT_EQ(rig.sa1->regs.timer_flag, m.flag ? 1 : 0) << "trial " << trial << " span " << span;
      ASSERT_EQ(rig.sa1->timer_h, m.h) << "trial " << trial;
      ASSERT_EQ(rig.sa1->timer_v, m.v) << "trial " << trial;
      if (m.flag) {
        m.flag = false;
        r.timer_flag = 0;
      }
    }
  }
}

// ---- BW-RAM protection ------------------------------------------------------

TEST(Sa1Protection, LowAreaIsProtectedBelowTheCodeUnlessAWriteEnableIsSet) {
  struct Case {
    uint8_t code;
    uint32_t offset;
    bool cpu_enable, sa1_enable, written;
  };
  const Case cases[] = {
      // The rule looks at the offset within 256 KiB, so the protected area
      // repeats: with code 10 or more nothing is writable.
      {15, 0x00000, false, false, false}, {10, 0x3FFFF, false, false, false},
      {10, 0x40000, false, false, false}, {12, 0x7FFFF, false, false, false},
      {9, 0x1FFFF, false, false, false},  {9, 0x20000, false, false, true},
      {0, 0x000FF, false, false, false},  {0, 0x00100, false, false, true},
      {3, 0x007FF, false, false, false},  {3, 0x00800, false, false, true},
      {15, 0x01234, true, false, true},   {15, 0x01234, false, true, true},
  };
  for (const Case &c : cases) {
    Sa1Rig rig(0x100000, 0x80000);
    // The SA-1 sets its own enable, then stops.
    Asm816 a;
    a.w(0x2227, c.sa1_enable ? 0x80 : 0x00).stp();
    rig.place(a);
    rig.start(0x8000);
    ASSERT_TRUE(rig.run_to_stop());
    rig.cpu_write(0x2228, c.code);
    rig.cpu_write(0x2226, c.cpu_enable ? 0x80 : 0x00);
    rig.cpu_write(0x400000 + c.offset, 0xA5);
    EXPECT_EQ(rig.bwram[c.offset] == 0xA5, c.written) << "code " << (int)c.code << " offset " << c.offset;
  }
}

TEST(Sa1Bus, BitmapViewsPackPixelsIntoBwRam) {
  Sa1Rig rig;
  Asm816 a;
  // 4-bit view through banks $60-$6F: pixels 0 and 1 share byte 0.
  a.w(0x2227, 0x80).w(0x223F, 0x00);
  a.lda_imm(0x1C).sta_long(0x600000).lda_imm(0x0B).sta_long(0x600001);
  // 2-bit view through the $6000 window with the view bit: pixels 8-11
  // share byte 2; write pixel 9 = 3, pixel 11 = 2.
  a.w(0x223F, 0x80).w(0x2225, 0x80);
  a.lda_imm(0xFF).sta(0x6009).lda_imm(0x02).sta(0x600B);
  a.w(0x222A, 0xFF).lda(0x6009).sta(0x0010).lda_long(0x60000B).sta(0x0011).stp();
  rig.place(a);
  rig.start(0x8000);
  ASSERT_TRUE(rig.run_to_stop());
  EXPECT_EQ(rig.bwram[0], 0xBC);
  EXPECT_EQ(rig.bwram[2], 0x8C);  // 10 00 11 00
  EXPECT_EQ(rig.sa1->iram[0x10], 3);
  EXPECT_EQ(rig.sa1->iram[0x11], 2);
}

// ---- open bus ---------------------------------------------------------------

TEST(Sa1Bus, RegisterWindowReadsOfTheOtherSideGiveOpenBus) {
  Sa1Rig rig;
  Asm816 a;
  sa1_prelude(a).r(0x2300, 0).r(0x2200, 1).r(0x2250, 2).r(0x23FF, 3).r(0x2301, 4).stp();
  rig.place(a);
  rig.start(0x8000);
  rig.cpu_write(0x2200, 0x07);  // message 7, running
  ASSERT_TRUE(rig.run_to_stop());
  EXPECT_EQ(rig.sa1->iram[0], 0xFF);
  EXPECT_EQ(rig.sa1->iram[1], 0xFF);
  EXPECT_EQ(rig.sa1->iram[2], 0xFF);
  EXPECT_EQ(rig.sa1->iram[3], 0xFF);
  EXPECT_EQ(rig.sa1->iram[4], 0x07);
  for (uint16_t address : {0x2200, 0x2201, 0x2230, 0x2301, 0x2306, 0x23FF})
    EXPECT_EQ(rig.cpu_read(address, 0x3C), 0x3C) << std::hex << address;
  EXPECT_EQ(rig.cpu_read(0x2300, 0x3C), 0x00);
  // Unmapped S-CPU reads give the argument too.
  EXPECT_EQ(rig.cpu_read(0x504000, 0x77), 0x77);
  EXPECT_EQ(rig.cpu_read(0x001000, 0x66), 0x66);
}

TEST(Sa1Bus, WithoutBwRamReadsGiveOpenBusAndWritesAreDropped) {
  Sa1Rig rig(0x100000, 0);
  Asm816 a;
  sa1_prelude(a).w(0x2227, 0x80).w(0x6000, 0x12).lda_long(0x400000).sta(0).lda_long(0x600003).sta(1);
  // A DMA from BW-RAM: 4 bytes to I-RAM $100, started by writing $01 to
  // $2236, the last byte on the bus.
  a.w(0x2230, 0x81).w(0x2238, 4).w(0x2239, 0).w(0x2232, 0).w(0x2233, 0).w(0x2234, 0x40).w(0x2235, 0x00);
  a.w(0x2236, 0x01);
  // The bit reader over banks $40-$4F: the byte last on the bus.
  a.w(0x2259, 0).w(0x225A, 0).w(0x225B, 0x40).r(0x230C, 2);
  // Character conversion 1 for the S-CPU, 2 bits a pixel, into I-RAM $200.
  a.w(0x2230, 0xB0).w(0x2231, 0x02).w(0x2235, 0x00).w(0x2236, 0x02).stp();
  rig.place(a);
  rig.start(0x8000);
  ASSERT_TRUE(rig.run_to_stop());
  // The last byte on the bus before each read was the opcode's operand ($40
  // / $60 bank byte).
  EXPECT_EQ(rig.sa1->iram[0], 0x40);
  EXPECT_EQ(rig.sa1->iram[1], (0x60 >> 4) & 15);  // pixel 3 is the high nibble of the open-bus byte
  for (int i = 0; i < 4; i++) EXPECT_EQ(rig.sa1->iram[0x100 + i], 0x01) << i;
  EXPECT_EQ(rig.sa1->iram[2], 0x23);  // the high byte of LDA $230C's operand
  // Every source byte of the conversion is the S-CPU's open-bus byte: all
  // pixels 3, so both planes of every row are full.
  EXPECT_EQ(rig.cpu_read(0x400000, 0xFF), 0xFF);
  for (int i = 0; i < 16; i++) EXPECT_EQ(rig.sa1->iram[0x200 + i], 0xFF) << i;
  rig.cpu_write(0x2231, 0x80);
  EXPECT_EQ(rig.cpu_read(0x406000, 0x21), 0x21);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x40, 0x0000), nullptr);
}

// ---- release from reset, vectors, interrupts -----------------------------------

TEST(Sa1Control, ReleaseRestartsAtTheVectorAndClearsIramWriteEnablesOnlyOnce) {
  Sa1Rig rig;
  Asm816 a;
  sa1_prelude(a);
  const uint16_t loop = a.here();
  a.inc(0x0000).op({0x80, (uint8_t)(loop - (a.here() + 2))});
  rig.place(a);
  rig.start(0x8000);
  sa1_sync(rig.sa1, rig.sa1->clock + 2000);
  const uint8_t count = rig.sa1->iram[0];
  EXPECT_GT(count, 5);
  EXPECT_EQ(rig.sa1->regs.sa1_iram_write, 0xFF);
  // A second $2200 with bit 5 clear while running: no restart.
  rig.cpu_write(0x2200, 0x00);
  EXPECT_EQ(rig.sa1->regs.sa1_iram_write, 0xFF);
  EXPECT_GE(rig.sa1->cpu->PC, loop);
  // Hold, then release: the vector again and the enables cleared.
  rig.cpu_write(0x2200, 0x20);
  const uint64_t held_insns = rig.sa1->instructions;
  sa1_sync(rig.sa1, rig.sa1->clock + 2000);
  EXPECT_EQ(rig.sa1->instructions, held_insns);
  rig.cpu_write(0x2203, 0x00);
  rig.cpu_write(0x2204, 0x80);
  rig.cpu_write(0x2200, 0x00);
  EXPECT_EQ(rig.sa1->cpu->PC, 0x8000);
  EXPECT_EQ(rig.sa1->cpu->PB, 0);
  EXPECT_EQ(rig.sa1->regs.sa1_iram_write, 0);
}

TEST(Sa1Control, InterruptsTakeTheSa1VectorsAndTheCpuSeesReplacedVectors) {
  struct Case {
    const char *name;
    uint8_t enable;    // $220A
    uint8_t trigger;   // S-CPU $2200
    uint8_t clear;     // $220B in the handler
  };
  const Case cases[] = {{"IRQ", 0x80, 0x80, 0x80}, {"NMI", 0x10, 0x10, 0x10}};
  for (const Case &c : cases) {
    Sa1Rig rig;
    Asm816 a;
    // Main: enables, replaced S-CPU vectors, then wait in a loop.
    sa1_prelude(a).w(0x220A, c.enable);
    a.w(0x220C, 0x34).w(0x220D, 0x12).w(0x220E, 0x78).w(0x220F, 0x56).w(0x2209, 0x50).cli();
    const uint16_t loop = a.here();
    a.bra_self();
    // Handler: count, clear the source, return.
    const uint16_t handler = a.here();
    a.inc(0x0020).w(0x220B, c.clear).rti();
    // The ROM's own vectors lead to STP, so a wrong vector stops the SA-1.
    const uint16_t trap = a.here();
    a.stp();
    rig.place(a);
    for (uint16_t v : {0xFFEA, 0xFFEE, 0xFFFA, 0xFFFE}) {
      rig.rom[v - 0x8000] = (uint8_t)trap;
      rig.rom[v - 0x8000 + 1] = (uint8_t)(trap >> 8);
    }
    rig.cpu_write(0x2205, (uint8_t)handler);
    rig.cpu_write(0x2206, (uint8_t)(handler >> 8));
    rig.cpu_write(0x2207, (uint8_t)handler);
    rig.cpu_write(0x2208, (uint8_t)(handler >> 8));
    rig.start(0x8000);
    sa1_sync(rig.sa1, rig.sa1->clock + 3000);
    ASSERT_EQ((uint16_t)rig.sa1->cpu->PC, loop) << c.name;
    // The S-CPU sees the replacement vectors, and no direct pointer there.
    EXPECT_EQ(rig.cpu_read(0x00FFEA), 0x34) << c.name;
    EXPECT_EQ(rig.cpu_read(0x80FFEB), 0x12) << c.name;
    EXPECT_EQ(rig.cpu_read(0x00FFEE), 0x78) << c.name;
    EXPECT_EQ(rig.cpu_read(0x00FFEF), 0x56) << c.name;
    EXPECT_EQ(rig.cpu_read(0x00FFFE), (uint8_t)trap) << c.name;
    EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0xFFEE), nullptr) << c.name;
    EXPECT_NE(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0xFFFE), nullptr) << c.name;
    EXPECT_EQ(rig.cpu_read(0x002300) & 0x50, 0x50) << c.name;
    for (int n = 1; n <= 3; n++) {
      rig.cpu_write(0x2200, c.trigger);
      sa1_sync(rig.sa1, rig.sa1->clock + 3000);
      EXPECT_FALSE(rig.stopped()) << c.name;
      EXPECT_EQ(rig.sa1->iram[0x20], n) << c.name;
      EXPECT_EQ((uint16_t)rig.sa1->cpu->PC, loop) << c.name;
    }
  }
}

TEST(Sa1Control, SaIrqToTheCpuFollowsEnableAndClear) {
  Sa1Rig rig;
  Asm816 a;
  a.w(0x2209, 0x85).stp();
  rig.place(a);
  rig.cpu_write(0x2201, 0x80);
  rig.start(0x8000);
  ASSERT_TRUE(rig.run_to_stop());
  EXPECT_TRUE(sa1_cpu_irq_pending(rig.sa1));
  EXPECT_EQ(rig.cpu_read(0x2300), 0x85);
  rig.cpu_write(0x2202, 0x80);
  EXPECT_FALSE(sa1_cpu_irq_pending(rig.sa1));
  EXPECT_FALSE(sa1_cpu_irq_pending(nullptr));
}

// ---- observer ---------------------------------------------------------------

struct Seen {
  std::vector<uint32_t> pcs;
  std::vector<uint16_t> xs;
};

void record(void *user, const Sa1PcEvent *ev) {
  Seen *seen = (Seen *)user;
  seen->pcs.push_back(ev->pc);
  seen->xs.push_back(ev->x);
  EXPECT_EQ(ev->iram_size, 2048u);
}

TEST(Sa1Observer, WatchedAddressesReportBeforeTheyRun) {
  Sa1Rig rig;
  Asm816 a;
  a.op({0xA2, 0x42});  // LDX #$42
  const uint16_t watched = a.here();
  a.op({0xE8}).op({0xE8}).stp();  // INX, INX
  rig.place(a);
  Seen seen;
  const uint32_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(sa1_set_observer(rig.sa1, five, 5, record, &seen));
  EXPECT_FALSE(sa1_set_observer(rig.sa1, nullptr, 1, record, &seen));
  EXPECT_FALSE(sa1_set_observer(rig.sa1, five, 0, record, &seen));
  const uint32_t bad[2] = {0x8000, 0x1000000};
  EXPECT_FALSE(sa1_set_observer(rig.sa1, bad, 2, record, &seen));
  EXPECT_EQ(rig.sa1->observer, nullptr);
  const uint32_t pcs[2] = {0x00FFFF, watched};
  ASSERT_TRUE(sa1_set_observer(rig.sa1, pcs, 2, record, &seen));
  rig.start(0x8000);
  ASSERT_TRUE(rig.run_to_stop());
  EXPECT_EQ(seen.pcs, std::vector<uint32_t>{watched});
  EXPECT_EQ(seen.xs, std::vector<uint16_t>{0x42});
  // A null callback always succeeds and clears the list.
  EXPECT_TRUE(sa1_set_observer(rig.sa1, five, 5, nullptr, &seen));
  EXPECT_EQ(rig.sa1->observer_count, 0u);
  EXPECT_EQ(rig.sa1->observer_user, nullptr);
}

// ---- state ------------------------------------------------------------------

TEST(Sa1State, SaveRunLoadRunRepeatsExactly) {
  Sa1Rig rig;
  Asm816 a;
  // A busy loop: multiply-accumulate, BW-RAM and I-RAM traffic, timer IRQs.
  sa1_prelude(a).w(0x2227, 0x80).w(0x2250, 0x02).w(0x2210, 0x01).w(0x2212, 0x40).w(0x220A, 0x40).cli();
  const uint16_t loop = a.here();
  a.lda(0x0000).sta(0x2251).sta(0x2252).inc(0x0000).lda(0x0001).sta(0x2253).sta(0x2254);
  a.lda(0x2306).sta_long(0x400123).inc(0x0001).lda(0x6010).sta(0x0002);
  a.op({0x80, (uint8_t)(loop - (a.here() + 2))});
  const uint16_t irq = a.here();
  a.inc(0x0003).w(0x220B, 0x40).rti();
  rig.place(a);
  rig.cpu_write(0x2207, (uint8_t)irq);
  rig.cpu_write(0x2208, (uint8_t)(irq >> 8));
  rig.start(0x8000);
  sa1_sync(rig.sa1, 100000);
  auto save = [&]() { return memory_stream_save([&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); }); };
  const std::vector<uint8_t> state = save();
  ASSERT_EQ(state.size(), (size_t)kSa1StateSize);
  const std::vector<uint8_t> bw_before = rig.bwram;
  sa1_sync(rig.sa1, 900000);
  const std::vector<uint8_t> first = save(), bw_first = rig.bwram;
  EXPECT_GT(rig.sa1->iram[3], 0);  // the timer IRQ ran
  rig.bwram = bw_before;
  ASSERT_TRUE(memory_stream_load(state, [&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); }));
  EXPECT_EQ(save(), state);
  sa1_sync(rig.sa1, 900000);
  EXPECT_EQ(save(), first);
  EXPECT_EQ(rig.bwram, bw_first);
  // A state cut short anywhere is refused and leaves the chip as it was.
  for (size_t cut : {(size_t)0, (size_t)27, (size_t)100, (size_t)2000, (size_t)kSa1StateSize - 1}) {
    const std::vector<uint8_t> part(state.begin(), state.begin() + (std::ptrdiff_t)cut);
    EXPECT_FALSE(memory_stream_load(part, [&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); })) << cut;
    EXPECT_EQ(save(), first) << cut;
  }
}

TEST(Sa1State, LoadedValuesAreHeldToTheirRanges) {
  Sa1Rig rig;
  std::vector<uint8_t> state = memory_stream_save([&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); });
  // Fill the register block and the small fields after I-RAM with $FF.
  for (size_t i = 28; i < 28 + 128; i++) state[i] = 0xFF;
  for (size_t i = 28 + 128 + 2048 + 16; i < state.size(); i++) state[i] = 0xFF;
  ASSERT_TRUE(memory_stream_load(state, [&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); }));
  const Sa1Regs &r = rig.sa1->regs;
  EXPECT_EQ(r.cc_width, 5);
  EXPECT_EQ(r.cc_depth, 2);
  EXPECT_EQ(r.rom_bank[3], 7);
  EXPECT_EQ(r.bw_protect, 15);
  EXPECT_EQ(r.vb_length, 15);
  EXPECT_EQ(r.vb_offset, 7);
  EXPECT_EQ(r.timer_flag, 1);
  EXPECT_EQ(r.math_result, 0xFFFFFFFFFFull);
  EXPECT_EQ(rig.sa1->cc2_line, 15);
  EXPECT_EQ(rig.sa1->cc1_active, 1);
  EXPECT_EQ(rig.sa1->interrupt_kind, 0);
  EXPECT_LT(rig.sa1->timer_h, 2048u);
  EXPECT_LT(rig.sa1->timer_v, 512u);
  EXPECT_EQ(rig.sa1->cpu->brk_report, 0);
  // It still runs and converts without leaving its memories.
  rig.cpu_read(0x400000);
  sa1_sync(rig.sa1, rig.sa1->clock + 5000);
}

// A state loaded with an interrupt kind set (a running chip holds one only
// inside a step) must not let the next instruction read the SA-1's own
// vectors in place of the ROM's.
TEST(Sa1State, ALoadedInterruptKindIsClearedAsBetweenSteps) {
  // After the CPU and register blocks, I-RAM, clock, instruction count,
  // timer H and V, CC2 line, CC1 and the open-bus byte.
  const size_t kind_at = 28 + 128 + 2048 + 8 + 8 + 4 + 2 + 1 + 1 + 1;
  for (uint8_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    Sa1Rig rig;
    Asm816 a;
    a.lda(0xFFEE).stp();
    rig.place(a);
    rig.rom[0xFFEE - 0x8000] = 0x11;
    rig.cpu_write(0x2205, 0x33);  // NMI vector
    rig.cpu_write(0x2207, 0x55);  // IRQ vector
    rig.start(0x8000);
    std::vector<uint8_t> state = memory_stream_save([&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); });
    ASSERT_EQ(state[kind_at], 0);
    state[kind_at] = kind;
    ASSERT_TRUE(memory_stream_load(state, [&](SaveLoadStream *s) { sa1_saveload(rig.sa1, s); }));
    EXPECT_EQ(rig.sa1->interrupt_kind, 0);
    sa1_sync(rig.sa1, rig.sa1->clock + 1);  // the LDA alone
    EXPECT_EQ(rig.sa1->cpu->A & 0xFF, 0x11);
  }
}

}  // namespace

namespace {

// ---- waits and write enables -----------------------------------------------------

// Master clocks of "code, STP" with the S-CPU's bus at the given address.
uint64_t clocks_of(std::initializer_list<uint8_t> code, uint32_t cpu_bus) {
  Sa1Rig rig;
  Asm816 a;
  a.op(code).stp();
  rig.place(a);
  rig.start(0x8000);
  sa1_set_cpu_bus_address(rig.sa1, cpu_bus);
  const uint64_t t0 = rig.sa1->clock;
  EXPECT_TRUE(rig.run_to_stop());
  return rig.sa1->clock - t0;
}

TEST(Sa1Waits, BwRamAccessesAndRomContentionAddOneCycleEach) {
  const std::initializer_list<uint8_t> reg_read = {0xAD, 0x06, 0x23};  // LDA $2306
  const std::initializer_list<uint8_t> bw_read = {0xAD, 0x00, 0x60};   // LDA $6000
  const std::initializer_list<uint8_t> bw_long = {0xAF, 0x00, 0x00, 0x40};  // LDA $400000
  const std::initializer_list<uint8_t> rom_read = {0xAF, 0x00, 0x00, 0xC0}; // LDA $C00000
  const uint64_t base = clocks_of(reg_read, 0);
  EXPECT_EQ(clocks_of(bw_read, 0), base + 2);
  // The long form is one cycle longer than the absolute one.
  EXPECT_EQ(clocks_of(bw_long, 0), base + 2 + 2);
  EXPECT_EQ(clocks_of(rom_read, 0), base + 2);
  // With the S-CPU on the ROM too, every ROM read of the SA-1 waits a cycle:
  // three fetches and STP's opcode, plus the long read's data byte.
  EXPECT_EQ(clocks_of(reg_read, 0x808000), base + 2 * 4);
  EXPECT_EQ(clocks_of(reg_read, 0xC01234), base + 2 * 4);
  EXPECT_EQ(clocks_of(reg_read, 0x407000), base);
  EXPECT_EQ(clocks_of(rom_read, 0x008000), base + 2 + 2 * 6);
}

TEST(Sa1Bus, IramPagesFollowEachSidesWriteEnables) {
  Sa1Rig rig;
  Asm816 a;
  // The SA-1 enables pages 1 and 6, then writes the first byte of every page.
  a.w(0x222A, 0x42);
  for (int page = 0; page < 8; page++) a.lda_imm((uint8_t)(0x10 + page)).sta((uint16_t)(0x3000 + page * 0x100));
  a.stp();
  rig.place(a);
  rig.start(0x8000);
  ASSERT_TRUE(rig.run_to_stop());
  rig.cpu_write(0x2229, 0x81);  // the S-CPU: pages 0 and 7
  for (int page = 0; page < 8; page++) rig.cpu_write((uint32_t)(0x003080 + page * 0x100), (uint8_t)(0x20 + page));
  for (int page = 0; page < 8; page++) {
    const bool sa1 = page == 1 || page == 6, cpu = page == 0 || page == 7;
    EXPECT_EQ(rig.cpu_read((uint32_t)(0x003000 + page * 0x100)), sa1 ? 0x10 + page : 0) << page;
    EXPECT_EQ(rig.sa1->iram[page * 0x100 + 0x80], cpu ? 0x20 + page : 0) << page;
  }
}

TEST(Sa1Control, SyncLeavesTheCpusCurrentInstructionAddressAlone) {
  Sa1Rig rig;
  Asm816 a;
  a.op({0xEA, 0xEA, 0xEA}).stp();
  rig.place(a);
  rig.start(0x8000);
  g_interp816_cur_pc = 0x12ABCD;
  sa1_sync(rig.sa1, rig.sa1->clock + 200);
  EXPECT_TRUE(rig.stopped());
  EXPECT_EQ(g_interp816_cur_pc, 0x12ABCDu);
  sa1_reset(rig.sa1);
  EXPECT_EQ(g_interp816_cur_pc, 0x12ABCDu);
}

}  // namespace

namespace {

TEST(Sa1Bus, RomBanksFollowTheFourBankRegisters) {
  struct Case {
    const char *name;
    uint8_t regs[4];  // $2220-$2223
    uint32_t address;
    uint32_t offset;
  };
  const uint8_t kReset[4] = {0x00, 0x01, 0x02, 0x03};
  const Case cases[] = {
      {"LoROM region 0", {0, 1, 2, 3}, 0x008000, 0x000000},
      {"LoROM region 1", {0, 1, 2, 3}, 0x208000, 0x100000},
      {"LoROM region 2", {0, 1, 2, 3}, 0x80FFFF, 0x207FFF},
      {"LoROM region 3", {0, 1, 2, 3}, 0xBF8000, 0x3F8000},
      {"HiROM $C0", {0, 1, 2, 3}, 0xC01234, 0x001234},
      {"HiROM $F0", {0, 1, 2, 3}, 0xFFFFFF, 0x3FFFFF},
      {"mapped region 0", {0x85, 1, 2, 3}, 0x108000, 0x580000},
      {"unmapped bank number leaves LoROM alone", {0, 0x06, 2, 3}, 0x208000, 0x100000},
      {"HiROM takes the number whatever bit 7", {0, 0x06, 2, 3}, 0xD00010, 0x600010},
      {"mapped region 3", {0, 1, 2, 0x87}, 0xA08000, 0x700000},
  };
  for (const Case &c : cases) {
    Sa1Rig rig(0x800000, 0x2000);
    rig.rom[c.offset] = 0xC3;
    for (int i = 0; i < 4; i++)
      if (c.regs[i] != kReset[i]) rig.cpu_write(0x002220 + (uint32_t)i, c.regs[i]);
    EXPECT_EQ(rig.cpu_read(c.address, 0x00), 0xC3) << c.name;
    EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, (uint8_t)(c.address >> 16), (uint16_t)c.address), &rig.rom[c.offset])
        << c.name;
    // The SA-1 sees the same banking (its code sits at the start of region
    // 0, which these cases leave in place).
    if (c.regs[0] == 0 && c.offset >= 0x1000) {
      Asm816 a;
      sa1_prelude(a).lda_long(c.address).sta(0x0000).stp();
      rig.place(a);
      rig.start(0x8000);
      ASSERT_TRUE(rig.run_to_stop()) << c.name;
      EXPECT_EQ(rig.sa1->iram[0], 0xC3) << c.name;
    }
  }
}

}  // namespace
