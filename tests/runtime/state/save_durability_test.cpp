#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/publish.h"
#include "runtime/game_info.h"
#include "runtime/state/save_files.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/state_ring.h"
#include "support/temp_dir.h"

// Saves that survive a crash: a process killed at any moment of a battery
// save or a legacy migration leaves a whole save for the next start, links
// stay links, and nested save roots are made.
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> out;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.insert(out.end(), b, b + n);
    std::fclose(f);
  }
  return out;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool uniform(const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes)
    if (b != bytes[0]) return false;
  return !bytes.empty();
}

// Runs body in a child process and kills it after the given delay.
void kill_during(int delay_us, void (*body)(void)) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    _exit(0);
  }
  usleep((useconds_t)delay_us);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

constexpr size_t kSramSize = 128 * 1024;  // large enough that a kill lands mid-write

struct SaveDurabilityTest : ::testing::Test {
  TempDir dir;
  std::vector<uint8_t> sram = std::vector<uint8_t>(kSramSize, 0);
  RtlGameInfo game = {};
  void SetUp() override {
    RtlSetSaveRoot(nullptr);
    game.title = "brinmoor";
    game.save_prefix = "save";
    g_rtl_game_info = &game;
    g_sram = sram.data();
    g_sram_size = (uint32_t)sram.size();
    // A fresh folder: no save yet, so battery RAM may be written.
    RtlReadSram();
  }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    g_rtl_game_info = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }
};

void write_saves_forever(void) {
  for (uint32_t k = 1;; k++) {
    std::fill(g_sram, g_sram + g_sram_size, (uint8_t)(k | 1));
    RtlWriteSram();
  }
}

TEST_F(SaveDurabilityTest, AKilledBatterySaveLeavesAWholeSave) {
  std::fill(sram.begin(), sram.end(), 0xEE);
  ASSERT_TRUE(RtlWriteSram());
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    kill_during(2000 + 1500 * round, write_saves_forever);
    std::fill(sram.begin(), sram.end(), 0);
    RtlReadSram();
    EXPECT_TRUE(uniform(sram)) << "a torn save was read";
    EXPECT_NE(sram[0], 0);
  }
}

void sweep_forever(void) {
  for (;;) RtlSweepStaleTemporaries();
}

// The start-up sweep after a kill, itself killed or not: a whole save is
// read, and what the killed write left beside it is gone once a sweep ends.
TEST_F(SaveDurabilityTest, TheSweepAfterAKilledBatterySaveLeavesAWholeSave) {
  std::fill(sram.begin(), sram.end(), 0xEE);
  ASSERT_TRUE(RtlWriteSram());
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    kill_during(2000 + 1500 * round, write_saves_forever);
    kill_during(500 * round, sweep_forever);
    std::fill(sram.begin(), sram.end(), 0);
    testing::internal::CaptureStderr();
    RtlSweepStaleTemporaries();
    RtlReadSram();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(uniform(sram)) << "a torn save was read";
    EXPECT_NE(sram[0], 0);
    EXPECT_FALSE(fs::exists("saves/save.srm.tmp"));
  }
}

void migrate_forever(void) {
  for (;;) {
    std::remove("saves/save.srm");
    RtlMigrateLegacySram("brinmoor");
  }
}

TEST_F(SaveDurabilityTest, AKilledMigrationLeavesTheLegacySaveReadable) {
  fs::create_directory("saves");
  write_file("saves/brinmoor.srm", std::vector<uint8_t>(kSramSize, 0x5A));
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    kill_during(1000 + 1000 * round, migrate_forever);
    std::fill(sram.begin(), sram.end(), 0);
    RtlReadSram();
    EXPECT_EQ(sram, std::vector<uint8_t>(kSramSize, 0x5A));
  }
}

// What an older build's interrupted migration left: a short "save.srm" and no
// backup. The legacy save is read instead, and the next write makes a whole
// save of it.
TEST_F(SaveDurabilityTest, AShortSaveWithoutBackupFallsBackToTheLegacySave) {
  fs::create_directory("saves");
  write_file("saves/brinmoor.srm", std::vector<uint8_t>(kSramSize, 0x5A));
  write_file("saves/save.srm", std::vector<uint8_t>(100, 0x5A));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error reading saves/save.srm\n"
            "[saves] saves/save.srm is short and has no backup; reading saves/brinmoor.srm\n");
  EXPECT_EQ(sram, std::vector<uint8_t>(kSramSize, 0x5A));
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file("saves/save.srm").size(), kSramSize);
}

TEST_F(SaveDurabilityTest, ALinkedSaveStaysALinkAndItsTargetTakesTheSave) {
  fs::create_directories("synced/brinmoor");
  fs::create_directory("saves");
  write_file("synced/brinmoor/save.srm", std::vector<uint8_t>(kSramSize, 1));
  fs::create_symlink("../synced/brinmoor/save.srm", "saves/save.srm");
  std::fill(sram.begin(), sram.end(), 2);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
  EXPECT_EQ(read_file("synced/brinmoor/save.srm"), std::vector<uint8_t>(kSramSize, 2));
  EXPECT_EQ(read_file("synced/brinmoor/save.srm.bak"), std::vector<uint8_t>(kSramSize, 1));
  // The backup beside the real file is what a missing target falls back to.
  fs::remove("synced/brinmoor/save.srm");
  std::fill(sram.begin(), sram.end(), 0);
  testing::internal::CaptureStderr();
  RtlReadSram();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sram, std::vector<uint8_t>(kSramSize, 1));
}

TEST_F(SaveDurabilityTest, ANestedSaveRootIsCreatedWithItsParents) {
  RtlSetSaveRoot("profiles/player one/saves");
  std::fill(sram.begin(), sram.end(), 7);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file("profiles/player one/saves/save.srm"), std::vector<uint8_t>(kSramSize, 7));
}

TEST(Publish, ATemporaryNameThatIsALinkIsNotFollowed) {
  TempDir dir;
  write_file("victim", {1, 2, 3});
  fs::create_symlink("victim", "out.tmp");
  const uint8_t bytes[] = {9, 9};
  EXPECT_EQ(platform_publish_file("out", bytes, sizeof bytes), kPublishCannotOpen);
  EXPECT_EQ(read_file("victim"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(fs::exists("out"));
}

}  // namespace
