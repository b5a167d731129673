#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/apu_dsp.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/execution_state.h"
#include "runtime/state/rollback.h"
#include "runtime/state/snapshot.h"
#include "runtime/frame/frame_core.h"
#include "runtime/bridge/watchdog.h"
#include "runtime/game_info.h"
#include "runtime/snes_init_hooks.h"
#include "runtime/console_globals.h"
#include "runtime/state/state_ring.h"
#include "support/memory_stream.h"
#include "support/snapshot_machine.h"

namespace {

uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> 8 * k);
}

std::vector<uint8_t> save_block() {
  return memory_stream_save([](SaveLoadStream *s) { RtlSaveExecutionState(s); });
}

// Loads a block into the pending copy; the stream's verdict and the load's.
bool load_block(const std::vector<uint8_t> &block) {
  bool valid = false;
  memory_stream_load(block, [&](SaveLoadStream *s) { valid = RtlLoadExecutionState(s); });
  return valid;
}

// Runtime state a record carries, set to values the test can recognise. The
// clocks agree with each other as a running machine's do: a record whose
// clocks disagree is refused.
void scribble_runtime(uint32_t seed) {
  g_cpu.A = (uint16_t)(0x1111 * seed);
  g_cpu.S = (uint16_t)(0x0100 + seed);
  g_cpu.c = seed & 1;
  g_cpu.master_clock = 1000000 + seed;
  g_cpu.last_sync_master_clock = g_cpu.master_clock;
  if (g_snes) g_snes->master_clock = g_cpu.master_clock;
  snes_refresh_state_set(0, g_cpu.master_clock);
  snes_frame_counter = 500 + seed;
  g_apu_frame_clock[0] = g_cpu.master_clock - 77 * seed;
  for (int k = 1; k < 4; k++) g_apu_frame_clock[k] = 77 * seed + (uint64_t)k;
  // The frame's start too: one left by an earlier test (frames run on
  // another console) would lie after this clock.
  g_apu_frame_start_master = g_cpu.master_clock - 99 * seed;
  g_apu_frame_time_valid = 1;
}

struct ExecutionStateTest : ::testing::Test {
  SnapshotMachine machine;
  // The runtime's own state (the CPU registers and clocks, the APU timeline,
  // the frame counter) as the test found it: the test scribbles on it and
  // loads records into it, and the next test in the process, whatever it
  // is, must not start from those clocks.
  uint8_t runtime_before[kExecStateSize];
  void SetUp() override {
    rtl_exec_record_build(runtime_before);
    machine.scribble(3);
    scribble_runtime(1);
  }
  void TearDown() override {
    g_rtl_game_info = nullptr;
    RtlSetStateExtraBound(nullptr);
    RtlApplyExecutionState();  // nothing may stay pending for the next test
    rtl_exec_record_apply(runtime_before, false);
  }
};

// Every field that would put an impossible value into the machine makes
// both the check and the streamed load refuse the block, and a refused load
// leaves nothing to apply.
TEST_F(ExecutionStateTest, BadBlocksAreRefusedAndNothingIsApplied) {
  const std::vector<uint8_t> good = save_block();
  ASSERT_EQ(good.size(), 18612u);
  ASSERT_EQ(get32(good.data()), 18608u);
  ASSERT_TRUE(RtlExecutionStateValid(good.data(), good.size()));
  const size_t r = 4, cpu = r + 8;
  struct Case { const char *what; size_t offset; uint8_t value; } cases[] = {
      {"magic", r + 0, 'X'},
      {"version 6 in a version-8 block", r + 4, 6},
      {"record size", 1, 0},
      {"work-RAM slot", r + 32, 1},
      {"entry kind 1", cpu + 12, 1},
      {"entry kind 4", cpu + 12, 4},
      {"carry byte 2", cpu + 14 + 6, 2},
      {"emulation byte 2", cpu + 14 + 2, 2},
      {"port queue holds 1025 writes", r + 16452 + 1, 4},
      {"port scheduler flag 2", r + 16496, 2},
      {"frame-time flag 2", r + 16556, 2},
      {"FastROM byte 2", r + 17584, 2},
      {"APU-driving byte 2", r + 17586, 2},
      {"bridge block magic", r + 16560, 0},
      {"PPU increment-after-high 2", r + 17616 + 4, 2},
      {"PPU remap mode 4", r + 17616 + 5, 4},
      {"PPU increment step 2", r + 17616 + 6, 2},
      {"PPU overscan 2", r + 17616 + 34, 2},
      {"PPU OAM byte phase 2", r + 17616 + 38, 2},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    if (c.offset == r + 16452 + 1) put32(&bad[r + 16448], 0), put32(&bad[r + 16452], 1025);
    EXPECT_FALSE(RtlExecutionStateValid(bad.data(), bad.size())) << c.what;
    EXPECT_FALSE(load_block(bad)) << c.what;
    EXPECT_EQ(RtlApplyExecutionState(), 0) << c.what;
  }
  EXPECT_FALSE(RtlExecutionStateValid(nullptr, good.size()));
  EXPECT_FALSE(RtlExecutionStateValid(good.data(), good.size() - 1));

  // With a CX4 the block carries its clock as well, so the plain length is
  // wrong. The check only asks whether the cartridge has one.
  std::vector<uint8_t> longer = good;
  longer.resize(good.size() + 8);
  EXPECT_FALSE(RtlExecutionStateValid(longer.data(), longer.size()));
  Cx4 *const cx4 = g_snes->cart->cx4;
  g_snes->cart->cx4 = reinterpret_cast<Cx4 *>(&longer);
  EXPECT_EQ(RtlExecutionStateSize(), 18620u);
  EXPECT_FALSE(RtlExecutionStateValid(good.data(), good.size()));
  EXPECT_TRUE(RtlExecutionStateValid(longer.data(), longer.size()));
  g_snes->cart->cx4 = cx4;
}

TEST_F(ExecutionStateTest, AStagedRecordIsAppliedOnce) {
  const std::vector<uint8_t> block = save_block();
  const uint8_t *ram = g_cpu.ram;
  scribble_runtime(2);
  g_cpu.ram = nullptr;
  ASSERT_TRUE(load_block(block));
  EXPECT_EQ(g_cpu.A, 0x2222);  // staged only
  EXPECT_EQ(RtlApplyExecutionState(), 1);
  EXPECT_EQ(g_cpu.A, 0x1111);
  EXPECT_EQ(g_cpu.S, 0x0101);
  EXPECT_EQ(g_cpu.c, 1);
  EXPECT_EQ(g_cpu.master_clock, 1000001u);
  EXPECT_EQ(g_cpu.ram, nullptr);  // the live pointer is kept
  EXPECT_EQ(snes_frame_counter, 501u);
  EXPECT_EQ(g_apu_frame_clock[3], 80u);
  EXPECT_EQ(RtlApplyExecutionState(), 0);
  g_cpu.ram = const_cast<uint8_t *>(ram);
}

TEST_F(ExecutionStateTest, AVersion6BlockLoadsAndLeavesTheFrameClocks) {
  std::vector<uint8_t> block = save_block();
  block.resize(4 + 18576);
  put32(block.data(), 18576);
  put32(block.data() + 8, 6);
  scribble_runtime(2);
  ASSERT_TRUE(load_block(block));
  EXPECT_EQ(RtlApplyExecutionState(), 1);
  EXPECT_EQ(snes_frame_counter, 501u);
  EXPECT_EQ(g_apu_frame_clock[0], 1000002u - 154u);
  EXPECT_EQ(g_apu_frame_clock[3], 157u);
  // A version-6 record in a block that says 18,608 bytes is not accepted.
  put32(block.data(), 18608);
  block.resize(4 + 18608);
  EXPECT_FALSE(load_block(block));
}

// Game bytes kept beside the rollback buffer, and what the hooks saw.
struct Extra {
  uint8_t value = 0;
  int loads = 0;
} g_extra;

size_t extra_save(uint8_t *buffer, size_t capacity) {
  if (capacity < 3) return 0;
  buffer[0] = g_extra.value, buffer[1] = 0xAB, buffer[2] = 0xCD;
  return 3;
}
bool extra_load(const uint8_t *buffer, size_t length) {
  g_extra.loads++;
  g_extra.value = buffer[0];  // taken before the refusal: the undo must put it back
  return length == 3 && buffer[1] == 0xAB && buffer[2] == 0xCD;
}
size_t extra_bound() { return 100; }
size_t state_extra_bound() { return 20; }
size_t huge_bound() { return SIZE_MAX - 5; }

std::vector<uint8_t> rollback_save() {
  std::vector<uint8_t> out(RtlRollbackSnapshotBound());
  out.resize(RtlRollbackSaveToMemory(out.data(), out.size()));
  return out;
}

// The machine as a rollback would see it: snapshot, record and game bytes.
std::vector<uint8_t> everything() {
  std::vector<uint8_t> out = snapshot_save();
  out.resize(out.size() + kExecStateSize);
  rtl_exec_record_build(out.data() + out.size() - kExecStateSize);
  out.push_back(g_extra.value);
  return out;
}

TEST_F(ExecutionStateTest, RollbackWithoutExtraBytesRestoresWithoutANewGeneration) {
  RtlGameInfo game = {};
  game.rollback_extra_load = extra_load;
  g_rtl_game_info = &game;
  g_extra = {};
  const size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  const std::vector<uint8_t> buffer = rollback_save();
  ASSERT_EQ(buffer.size(), n + 18612);
  EXPECT_EQ(get32(&buffer[n]), 0u);
  const std::vector<uint8_t> before = everything();

  machine.scribble(9);
  scribble_runtime(2);
  const uint64_t generation = RtlStateGeneration();
  ASSERT_TRUE(RtlRollbackLoadFromMemory(buffer.data(), buffer.size()));
  EXPECT_EQ(RtlStateGeneration(), generation);
  EXPECT_EQ(g_extra.loads, 0);
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(g_cpu.A, 0x1111);
  EXPECT_EQ(snes_frame_counter, 501u);
}

TEST_F(ExecutionStateTest, RollbackExtraBytesGoToTheGameAndARefusalUndoesTheLoad) {
  RtlGameInfo game = {};
  game.rollback_extra_save = extra_save;
  game.rollback_extra_load = extra_load;
  g_rtl_game_info = &game;
  g_extra = {};
  g_extra.value = 0x42;
  const size_t n = RtlSaveSnapshotToMemory(nullptr, 0);
  const std::vector<uint8_t> buffer = rollback_save();
  ASSERT_EQ(buffer.size(), n + 3 + 18612);
  EXPECT_EQ(get32(&buffer[n + 3]), 3u);
  const std::vector<uint8_t> saved = everything();

  machine.scribble(9);
  scribble_runtime(2);
  g_extra.value = 0x07;
  const std::vector<uint8_t> live = everything();
  std::vector<uint8_t> refused = buffer;
  refused[n + 2] = 0;
  refused[n] = 0x99;
  EXPECT_FALSE(RtlRollbackLoadFromMemory(refused.data(), refused.size()));
  EXPECT_EQ(everything(), live);  // the load, the record and the game's bytes undone

  g_extra.loads = 0;
  ASSERT_TRUE(RtlRollbackLoadFromMemory(buffer.data(), buffer.size()));
  EXPECT_EQ(g_extra.loads, 1);
  EXPECT_EQ(everything(), saved);
}

TEST_F(ExecutionStateTest, BadRollbackBuffersAreRefusedBeforeAnythingChanges) {
  RtlGameInfo game = {};
  g_rtl_game_info = &game;
  const std::vector<uint8_t> good = rollback_save();
  const size_t n = good.size() - 18612;
  const std::vector<uint8_t> live = (machine.scribble(9), scribble_runtime(2), everything());
  struct Case { const char *what; size_t offset; uint32_t value; size_t length; } cases[] = {
      {"exactly the trailer", 0, 0, 18612},
      {"trailer magic", n + 4, 0, 0},
      {"trailer version 6", n + 8, 6, 0},
      {"entry kind 1", n + 4 + 8 + 12, 1, 0},
      {"extra bytes longer than the buffer", n, (uint32_t)n + 1, 0},
      {"extra bytes without a hook to take them", n, 4, 0},
      {"a cut snapshot", 0, 0, 0},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.offset || c.value) {
      if (c.value > 0xFF) put32(&bad[c.offset], c.value);
      else if (c.offset == n) put32(&bad[n], c.value);
      else bad[c.offset] = (uint8_t)c.value;
    }
    if (std::strcmp(c.what, "a cut snapshot") == 0) bad.erase(bad.begin() + (long)n - 100, bad.begin() + (long)n);
    const size_t length = c.length ? c.length : bad.size();
    EXPECT_FALSE(RtlRollbackLoadFromMemory(bad.data(), length)) << c.what;
    EXPECT_EQ(everything(), live) << c.what;
  }
  EXPECT_FALSE(RtlRollbackLoadFromMemory(nullptr, good.size()));
  EXPECT_EQ(RtlRollbackSaveToMemory(nullptr, 1 << 20), 0u);
  std::vector<uint8_t> small(good.size() - 1);
  EXPECT_EQ(RtlRollbackSaveToMemory(small.data(), small.size()), 0u);
}

TEST_F(ExecutionStateTest, RollbackBoundAddsTheHooksAndSaturates) {
  RtlGameInfo game = {};
  g_rtl_game_info = &game;
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1067188u);
  game.rollback_extra_bound = extra_bound;
  RtlSetStateExtraBound(state_extra_bound);
  EXPECT_EQ(RtlRollbackSnapshotBound(), 1067188u + 120);
  game.rollback_extra_bound = huge_bound;
  EXPECT_EQ(RtlRollbackSnapshotBound(), SIZE_MAX);
  RtlSetStateExtraBound(nullptr);
  EXPECT_EQ(RtlRollbackSnapshotBound(), SIZE_MAX);
}

// The netplay form does not depend on the audio waiting in the output ring,
// and the ring is back as it was afterwards.
TEST_F(ExecutionStateTest, NetplaySnapshotsBlankTheOutputRing) {
  Dsp *dsp = apu_dsp(g_snes->apu);
  ASSERT_NE(dsp, nullptr);
  g_snes->cpu->e = 0;  // as every save leaves it
  std::vector<uint8_t> ring(kDspRingImageSize, 0);
  auto snapshot_with_ring = [&](uint8_t fill) {
    std::memset(ring.data(), fill, kDspRingFrames * 4);
    put32(&ring[kDspRingFrames * 4], 300);
    put32(&ring[kDspRingFrames * 4 + 4], 100);
    dsp_output_ring_restore(dsp, ring.data());
    std::vector<uint8_t> out(RtlRollbackSnapshotBound());
    out.resize(RtlNetplaySnapshotToMemory(out.data(), out.size()));
    std::vector<uint8_t> after(kDspRingImageSize);
    dsp_output_ring_save(dsp, after.data());
    EXPECT_EQ(after, ring);
    return out;
  };
  const std::vector<uint8_t> a = snapshot_with_ring(0x11), b = snapshot_with_ring(0x5A);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);

  struct { size_t n, hashed; } hashed[] = {{0, 0}, {18607, 0}, {18608, 0}, {20000, 1392}};
  for (auto h : hashed) EXPECT_EQ(RtlNetplaySnapshotHashedBytes(h.n), h.hashed) << h.n;
}

}  // namespace
