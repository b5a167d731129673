#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/apu.h"
#include "console/snes.h"
#include "game/game_module.h"
#include "base/digest/digest.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/execution_state.h"
#include "runtime/state/rollback.h"
#include "runtime/state/snapshot.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

// A hostile or damaged state whose clocks disagree must not make the next
// frames crawl through hours of catch-up: it is either refused with the
// machine untouched, or it loads and the frames after it take a frame's
// worth of guest and APU time each.
namespace {

constexpr uint64_t kFrame = 357368;

uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; k--) v = v << 8 | p[k];
  return v;
}
void put64(uint8_t *p, uint64_t v) {
  for (int k = 0; k < 8; k++) p[k] = (uint8_t)(v >> 8 * k);
}

// The execution record inside a snapshot: the last "RBRS" of version 8.
size_t record_offset(const std::vector<uint8_t> &bytes) {
  for (size_t i = bytes.size() - kExecStateSize + 1; i-- > 0;)
    if (std::memcmp(&bytes[i], "RBRS", 4) == 0 && bytes[i + 4] == 8 && bytes[i + 5] == 0) return i;
  return SIZE_MAX;
}

// Seals an edited snapshot again, as a forger would.
void reseal(std::vector<uint8_t> &bytes) {
  if (bytes.size() < 52 || std::memcmp(bytes.data(), "RSGUARD\x01", 8) != 0) return;
  const size_t body = bytes.size() - 4;
  const uint32_t crc = crc32_compute(bytes.data(), body);
  for (int k = 0; k < 4; k++) bytes[body + k] = (uint8_t)(crc >> 8 * k);
}

struct Edit {
  const char *what;
  size_t offset;  // within the record
  int how;        // 0: one byte raised by 2^40, 1: zero, 2: three frames back, 3: three frames on
};

uint64_t edited(uint64_t v, int how) {
  switch (how) {
    case 0: return v + (1ull << 40);
    case 1: return 0;
    case 2: return v - 3 * kFrame;
    default: return v + 3 * kFrame;
  }
}

struct EditedClocks : ::testing::Test {
  GameHarness h;
  void SetUp() override {
    ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
    h.frames(30);
  }
  static std::vector<uint8_t> rollback() {
    std::vector<uint8_t> out(RtlRollbackSnapshotBound());
    out.resize(RtlRollbackSaveToMemory(out.data(), out.size()));
    return out;
  }
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> out(RtlSaveSnapshotToMemory(nullptr, 0));
    out.resize(RtlSaveSnapshotToMemory(out.data(), out.size()));
    return out;
  }
  // Loads the edited bytes; when they are taken, three frames must cost about
  // three frames of guest time and of APU time.
  void check(const std::vector<uint8_t> &bytes, bool as_rollback) {
    const std::vector<uint8_t> before = snapshot();
    const bool taken = as_rollback ? RtlRollbackLoadFromMemory(bytes.data(), bytes.size())
                                   : RtlLoadSnapshotFromMemory(bytes.data(), bytes.size());
    if (!taken) {
      EXPECT_EQ(snapshot(), before) << "a refused state changed the machine";
      return;
    }
    const uint64_t master = g_cpu.master_clock, apu = g_snes->apu->apu_cycles;
    h.frames(3);
    EXPECT_LE(g_cpu.master_clock - master, 6 * kFrame) << "guest catch-up";
    EXPECT_LE(g_snes->apu->apu_cycles - apu, 40 * 17088ull) << "APU catch-up";
  }
};

const Edit kEdits[] = {
    {"machine master clock", kExecMasterClock, 0},    {"machine master clock", kExecMasterClock, 1},
    {"machine master clock", kExecMasterClock, 2},    {"machine master clock", kExecMasterClock, 3},
    {"CPU master clock", kExecCpuImage + 40, 0},      {"CPU master clock", kExecCpuImage + 40, 1},
    {"CPU master clock", kExecCpuImage + 40, 3},      {"CPU cycles", kExecCpuImage + 32, 0},
    {"CPU cycles", kExecCpuImage + 32, 1},            {"CPU last sync", kExecCpuImage + 48, 0},
    {"CPU last sync", kExecCpuImage + 48, 1},         {"frame start", kExecFrameStartMaster, 0},
    {"frame start", kExecFrameStartMaster, 2},        {"refresh phase", kExecRefreshPhase, 0},
    {"refresh charged", kExecRefreshCharged, 0},      {"refresh charged", kExecRefreshCharged, 2},
    {"APU frame clock 0", kExecFrameClocks, 0},       {"APU frame clock 0", kExecFrameClocks, 1},
    {"APU frame clock 1", kExecFrameClocks + 8, 0},   {"APU frame clock 2", kExecFrameClocks + 16, 0},
    {"APU frame clock 3", kExecFrameClocks + 24, 0},  {"APU pace estimate", kExecPaceEstimate, 0},
    {"APU last sync cycles", kExecLastSyncCycles, 0}, {"APU last sync master", kExecLastSyncMaster, 0},
};

TEST_F(EditedClocks, RollbackBuffersLoadAtNormalSpeedOrAreRefused) {
  const std::vector<uint8_t> good = rollback();
  const size_t record = good.size() - kExecStateSize;
  for (const Edit &e : kEdits) {
    SCOPED_TRACE(::testing::Message() << e.what << " edit " << e.how);
    std::vector<uint8_t> bytes = good;
    put64(&bytes[record + e.offset], edited(get64(&bytes[record + e.offset]), e.how));
    check(bytes, true);
    ASSERT_TRUE(RtlRollbackLoadFromMemory(good.data(), good.size()));
  }
  // The case that used to stall for most of a minute: one byte of the
  // machine's master clock.
  std::vector<uint8_t> bytes = good;
  bytes[record + kExecMasterClock + 5] ^= 0x01;
  EXPECT_FALSE(RtlRollbackLoadFromMemory(bytes.data(), bytes.size()));
}

TEST_F(EditedClocks, SnapshotsLoadAtNormalSpeedOrAreRefused) {
  const std::vector<uint8_t> good = snapshot();
  const size_t record = record_offset(good);
  ASSERT_NE(record, SIZE_MAX);
  for (const Edit &e : kEdits) {
    SCOPED_TRACE(::testing::Message() << e.what << " edit " << e.how);
    std::vector<uint8_t> bytes = good;
    put64(&bytes[record + e.offset], edited(get64(&bytes[record + e.offset]), e.how));
    reseal(bytes);
    check(bytes, false);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  }
}

// The APU cycles owed live in the console block; a large but finite debt is
// paid off in bounded slices, a larger one is refused.
TEST_F(EditedClocks, ApuOwedTimeIsBoundedOrRefused) {
  for (double owed : {1e6, 1e12, 1e13}) {
    SCOPED_TRACE(owed);
    const std::vector<uint8_t> good = snapshot();
    g_snes->apu_cycles_owed = owed;
    const std::vector<uint8_t> bytes = snapshot();
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
    check(bytes, false);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  }
}

}  // namespace
