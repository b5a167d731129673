/*
 * Exercises the GSU save block, reset and the debug accessors. Saving and loading both go through
 * memory_stream, with superfx_saveload in each direction. A block saved mid-job is restored into
 * the same rig and into a fresh one. The test restores RAM and the master clock itself, since the
 * rig holds them. Other tests corrupt or cut a block to check range masking and failed loads, then
 * check reset, the trace ring and register and RAM peeks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/gsu_asm.h"
#include "support/gsu_rig.h"
#include "support/memory_stream.h"

namespace {

// A busy job: plots a 64 x 64 square with changing colours, with loads,
// stores and multiplies between the pixels.
std::vector<uint8_t> busy_job() {
  GsuAsm a(0x8000);
  a.cache().ibt(2, 0).iwt(3, 64);
  // R13 copies R15 to give LOOP its target, and R12 counts the 64 pixels of a row.
  a.label("row").ibt(1, 0).iwt(12, 64).move(13, 15);
  a.label("px").from(1).to(0).add(2).color().plot();
  // The stores, loads and multiply between pixels mean a snapshot can land in many kinds of state.
  a.with(4).add(1).from(4).stw(2).lm(5, 0x0000).from(5).to(6).mult(2);
  a.loop().nop();
  a.inc(2).dec(3).bne("row").nop();
  a.rpix().stop().nop();
  return a.finish();
}

std::vector<uint8_t> save(SuperFx *gsu) {
  return memory_stream_save([gsu](SaveLoadStream *s) { superfx_saveload(gsu, s); });
}

TEST(SuperFxState, BlockIs696Bytes) {
  GsuRig rig;
  EXPECT_EQ(save(rig.gsu).size(), 696u);
}

TEST(SuperFxState, SaveMidJobRunLoadRunIsDeterministic) {
  GsuRig rig;
  rig.load(busy_job());
  rig.write(0x303A, 0x01);
  rig.start();
  // An odd cycle count stops the clock mid-job, so the saved block holds running state.
  rig.sync_by(123457);
  ASSERT_TRUE(superfx_is_running(rig.gsu));
  const std::vector<uint8_t> block = save(rig.gsu);
  const std::vector<uint8_t> ram = rig.ram;
  // Keeping master lets each resumed run cover the same clock span as the first.
  const uint64_t master = rig.master;

  rig.sync_by(400000);
  const std::vector<uint8_t> block_a = save(rig.gsu);
  const std::vector<uint8_t> ram_a = rig.ram;
  // This proves the job moved on, so matching block_a later means the same work was repeated.
  ASSERT_NE(block_a, block);

  // Load into a fresh GSU and its own RAM copy.
  GsuRig other;
  other.rom = rig.rom;
  other.ram = ram;
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { superfx_saveload(other.gsu, s); }));
  other.master = master;
  other.sync_by(400000);
  EXPECT_EQ(save(other.gsu), block_a);
  EXPECT_EQ(other.ram, ram_a);

  // And back into the first one.
  rig.ram = ram;
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { superfx_saveload(rig.gsu, s); }));
  rig.master = master;
  rig.sync_by(400000);
  EXPECT_EQ(save(rig.gsu), block_a);
  EXPECT_EQ(rig.ram, ram_a);
  ASSERT_TRUE(rig.run());
}

TEST(SuperFxState, LoadedValuesAreMaskedToTheirRanges) {
  GsuRig rig;
  std::vector<uint8_t> block = save(rig.gsu);
  SuperFxState bad;
  std::memset(&bad, 0xFF, sizeof bad);
  bad.debt = 100;
  bad.last_master = 0;
  // The block starts with the raw SuperFxState. Copying bad over it feeds $FF into every field
  // except debt and last_master.
  std::memcpy(block.data(), &bad, sizeof bad);
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { superfx_saveload(rig.gsu, s); }));
  const SuperFxState &s = rig.gsu->s;
  EXPECT_EQ(s.src, 15);
  EXPECT_EQ(s.dst, 15);
  EXPECT_EQ(s.pbr, 0x7F);
  EXPECT_EQ(s.rombr, 0x7F);
  EXPECT_EQ(s.rambr, 1);
  EXPECT_EQ(s.cbr, 0xFFF0);
  EXPECT_EQ(s.scmr, 0x3F);
  EXPECT_EQ(s.clsr, 1);
  EXPECT_EQ(s.cfgr, 0xA0);
  EXPECT_EQ(s.pixel[0].offset, 0xFFFF);  // the empty marker stays
  EXPECT_EQ(s.rom_countdown, 6u);
  EXPECT_EQ(s.ram_countdown, 6u);
  // It runs from there without leaving its memories.
  rig.master = 0;
  rig.sync_by(100000);

  bad.pixel[0].offset = 0x7FFF;
  bad.debt = INT64_MAX;  // the next sync adds to it
  bad.sfr = 0;
  std::memcpy(block.data(), &bad, sizeof bad);
  ASSERT_TRUE(memory_stream_load(block, [&](SaveLoadStream *s) { superfx_saveload(rig.gsu, s); }));
  EXPECT_EQ(rig.gsu->s.pixel[0].offset, 0x1FFF);
  // An over-large debt is clamped to 2^48, and the sync to UINT64_MAX - 1 must leave it positive.
  EXPECT_EQ(rig.gsu->s.debt, (int64_t)1 << 48);
  superfx_sync(rig.gsu, UINT64_MAX - 1);
  EXPECT_GT(rig.gsu->s.debt, 0);
}

TEST(SuperFxState, ShortBlockLeavesTheGsuAsItWas) {
  GsuRig rig;
  rig.load(busy_job());
  rig.start();
  rig.sync_by(5000);
  const std::vector<uint8_t> before = save(rig.gsu);
  std::vector<uint8_t> cut(before.begin(), before.begin() + 300);
  for (uint8_t &b : cut) b ^= 0x5A;
  // Both the cut and the XOR make the load fail, and a failed load must leave the state unchanged
  // byte for byte.
  EXPECT_FALSE(memory_stream_load(cut, [&](SaveLoadStream *s) { superfx_saveload(rig.gsu, s); }));
  EXPECT_EQ(save(rig.gsu), before);
}

TEST(SuperFxState, ResetIsAColdStop) {
  GsuRig rig;
  rig.load(busy_job());
  rig.start();
  rig.sync_by(5000);
  superfx_reset(rig.gsu);
  EXPECT_FALSE(superfx_is_running(rig.gsu));
  EXPECT_EQ(rig.gsu->s.vcr, 4);
  EXPECT_EQ(rig.gsu->s.pipeline, 1);
  EXPECT_EQ(rig.gsu->s.pixel[0].offset, 0xFFFF);
  EXPECT_EQ(rig.gsu->s.pixel[1].offset, 0xFFFF);
  EXPECT_EQ(superfx_reg(rig.gsu, 15), 0);
  EXPECT_EQ(rig.gsu->next_address, kSuperFxNoAddress);
  EXPECT_EQ(superfx_trace_count(rig.gsu), 0u);
}

TEST(SuperFxState, AccessorsAndTraceRing) {
  GsuRig rig;
  rig.load({0xD1, 0xD2, 0x00, 0x01});  // INC R1, INC R2, STOP
  rig.start();
  ASSERT_TRUE(rig.run());
  SuperFxTraceEntry e;
  // Entry 0 is the most recent instruction, the STOP, and entry 1 is the INC R2 before it.
  ASSERT_TRUE(superfx_trace_entry(rig.gsu, 0, &e));
  EXPECT_EQ(e.opcode, 0x00);
  EXPECT_EQ(e.r15, 0x8003);  // R15 is one past the opcode being executed
  ASSERT_TRUE(superfx_trace_entry(rig.gsu, 1, &e));
  EXPECT_EQ(e.opcode, 0xD2);
  EXPECT_EQ(superfx_trace_count(rig.gsu), 4u);  // the entry NOP too
  // With four entries, index 4 is out of range.
  EXPECT_FALSE(superfx_trace_entry(rig.gsu, 4, &e));

  // Setting R14 through the accessor also sets the R flag and restarts the ROM buffer countdown at
  // 6.
  superfx_set_reg(rig.gsu, 14, 0x0002);
  EXPECT_TRUE(rig.gsu->s.sfr & kSfrR);
  EXPECT_EQ(rig.gsu->s.rom_countdown, 6u);
  rig.ram[0x0010] = 0x42;
  EXPECT_EQ(superfx_ram_peek(rig.gsu, 0x0010), 0x42);
  rig.gsu->s.ram_countdown = 3;  // a write still in the buffer shows first
  rig.gsu->s.ram_write_address = 0x0010;
  rig.gsu->s.ram_write_data = 0x99;
  EXPECT_EQ(superfx_ram_peek(rig.gsu, 0x0010), 0x99);
}

}  // namespace
