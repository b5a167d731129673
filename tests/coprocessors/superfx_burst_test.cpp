// A sync runs a busy GSU in bursts of instructions with the clock select
// fixed and the per-step checks for hooks and replays taken out of the loop;
// stepping one instruction at a time through superfx_run_one is the
// reference it must match: registers, buffers, caches, the clock account,
// the trace ring and the RAM after every sync.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coprocessors/superfx_internal.h"
#include "support/gsu_asm.h"
#include "support/gsu_rig.h"
#include "support/memory_stream.h"

namespace superfx_burst {

std::vector<uint8_t> block_of(SuperFx *gsu) {
  return memory_stream_save([&](SaveLoadStream *s) { superfx_saveload(gsu, s); });
}

// superfx_sync as single steps: the debt, then one step while it lasts.
void sync_by_steps(SuperFx *gsu, uint64_t master) {
  gsu->s.debt += (int64_t)(master - gsu->s.last_master);
  gsu->s.last_master = master;
  while (gsu->s.debt >= 6) superfx_run_one(gsu);
}

struct Pair {
  GsuRig fast, slow;
  void run(uint64_t clocks, int times) {
    for (int k = 0; k < times; k++) {
      fast.master += clocks;
      slow.master += clocks;
      superfx_sync(fast.gsu, fast.master);
      sync_by_steps(slow.gsu, slow.master);
      ASSERT_EQ(block_of(fast.gsu), block_of(slow.gsu)) << "sync " << k;
      ASSERT_EQ(fast.ram, slow.ram) << "sync " << k;
      ASSERT_EQ(fast.gsu->trace_count, slow.gsu->trace_count) << "sync " << k;
      ASSERT_EQ(fast.gsu->next_address, slow.gsu->next_address) << "sync " << k;
      SuperFxTraceEntry a{}, b{};
      for (uint32_t back = 0; back < 256 && superfx_trace_entry(fast.gsu, back, &a); back++) {
        ASSERT_TRUE(superfx_trace_entry(slow.gsu, back, &b));
        ASSERT_TRUE(a.count == b.count && a.r15 == b.r15 && a.sfr == b.sfr && a.pbr == b.pbr &&
                    a.opcode == b.opcode)
            << "sync " << k << ", entry " << back;
      }
    }
  }
};

// Random code in the cache, ROM and RAM at both clock speeds with random
// screen and plot settings: every opcode under every ALT prefix, branches,
// jumps, buffers and plots, compared sync by sync.
TEST(SuperFxBurst, RandomCodeMatchesSingleSteps) {
  for (int seed = 0; seed < 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(0x6F5Bu + seed);
    Pair p;
    for (size_t i = 0; i < p.fast.rom.size(); i++) p.fast.rom[i] = p.slow.rom[i] = (uint8_t)rng();
    for (size_t i = 0; i < p.fast.ram.size(); i++) p.fast.ram[i] = p.slow.ram[i] = (uint8_t)rng();
    const uint8_t scmr = (uint8_t)(rng() & 0x3F), clsr = (uint8_t)(rng() & 1), cfgr = (uint8_t)(rng() & 0x20);
    const uint8_t scbr = (uint8_t)(rng() & 0x1F);
    for (GsuRig *r : {&p.fast, &p.slow}) {
      r->write(0x303A, scmr);
      r->write(0x3039, clsr);
      r->write(0x3037, cfgr | 0x80);  // no IRQ on STOP
      r->write(0x3038, scbr);
      for (int n = 0; n < 14; n++) r->set_reg(n, (uint16_t)(n * 0x1357 + seed));
    }
    // Entry in ROM banks $00 and $40 or in RAM; some runs start in the cache.
    static const uint8_t banks[] = {0x00, 0x01, 0x40, 0x70};
    const uint8_t pbr = banks[rng() % 4];
    const uint16_t pc = (uint16_t)(0x8000 + (rng() & 0x0FFF));
    p.fast.start(pbr, pc);
    p.slow.start(pbr, pc);
    p.run(7, 300);
    if (HasFatalFailure()) return;
    p.run(5000, 30);
    if (HasFatalFailure()) return;
  }
}

// A plotting job that stops and is started again: the burst ends at STOP and
// the stopped GSU's idle steps let the buffers finish as single steps do.
TEST(SuperFxBurst, PlottingJobsWithStopsMatchSingleSteps) {
  GsuAsm a(0x8000);
  a.cache().ibt(4, 3).label("frame").ibt(2, 0).iwt(3, 40);
  a.label("row").ibt(1, 0).iwt(12, 50).move(13, 15);
  a.from(1).to(0).mult(2).add(4).lsr().color().plot().loop().nop();
  a.inc(2).dec(3).bne("row").nop();
  a.from(4).stw(2).getb().inc(14).dec(4).bne("frame").nop();
  a.stop().nop();
  const std::vector<uint8_t> code = a.finish();
  for (int clsr = 0; clsr < 2; clsr++) {
    SCOPED_TRACE(clsr);
    Pair p;
    p.fast.load(code);
    p.slow.load(code);
    for (GsuRig *r : {&p.fast, &p.slow}) {
      r->write(0x303A, 0x19);
      r->write(0x3039, (uint8_t)clsr);
      r->set_reg(14, 0x8100);
    }
    for (int job = 0; job < 3; job++) {
      p.fast.start();
      p.slow.start();
      p.run(997, 300);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace superfx_burst
