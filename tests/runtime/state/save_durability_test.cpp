#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/publish.h"
#include "platform/publish_paths.h"
#include "runtime/game_info.h"
#include "runtime/state/battery_read.h"
#include "runtime/state/rom_tag.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"
#include "runtime/state/stale_temporaries.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/save_owner.h"
#include "base/digest/digest.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/state_ring.h"
#include "support/temp_dir.h"
#include "support/test_save_name.h"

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

// The same, the delay counted from the moment the child begins its body, for
// work too short to be hit across the time a fork takes.
void kill_after_start(int delay_us, void (*body)(void)) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    const char go = 1;
    if (write(ready[1], &go, 1) != 1) _exit(1);
    body();
    _exit(0);
  }
  close(ready[1]);
  char go = 0;
  EXPECT_EQ(read(ready[0], &go, 1), 1);
  close(ready[0]);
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
    // No ROM named for the saves, whatever a console built before named.
    rtl_rom_digest_set(nullptr);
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

// An older build's folder: twenty slots named by index, with thumbnails. A
// start killed anywhere in their renumbering (the autosave copy included),
// then a whole start, leaves every slot whole under its new number.
TEST_F(SaveDurabilityTest, AKilledRenumberingLeavesEverySlotWhole) {
  auto slot = [](int old) { return std::vector<uint8_t>(4096, (uint8_t)(old + 1)); };
  auto thumb = [](int old) { return std::vector<uint8_t>(16, (uint8_t)(0x80 + old)); };
  auto older_build_folder = [&] {
    fs::remove_all("saves");
    fs::create_directory("saves");
    for (int old = 0; old < 20; old++) {
      write_file("saves/save" + std::to_string(old) + ".sav", slot(old));
      write_file("saves/save" + std::to_string(old) + ".sav.thumb", thumb(old));
    }
  };
  auto quietly = [] {
    std::freopen("/dev/null", "w", stderr);
    RtlMigrateSlotNumbering(true);
  };
  // The kills spread over twice the time a whole renumbering takes here (a
  // child, its pages copied on write, is slower).
  older_build_folder();
  testing::internal::CaptureStderr();
  const auto begin = std::chrono::steady_clock::now();
  RtlMigrateSlotNumbering(true);
  const int whole_us =
      (int)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  testing::internal::GetCapturedStderr();
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    older_build_folder();
    kill_after_start(whole_us * round / 12, quietly);
    testing::internal::CaptureStderr();
    RtlMigrateSlotNumbering(true);
    testing::internal::GetCapturedStderr();
    for (int old = 0; old < 20; old++) {
      const std::string to = "saves/save" + std::to_string(old + 1) + ".sav";
      EXPECT_EQ(read_file(to), slot(old)) << to;
      EXPECT_EQ(read_file(to + ".thumb"), thumb(old)) << to;
      EXPECT_FALSE(fs::exists("saves/save" + std::to_string(old) + ".sav.renumber"));
    }
    EXPECT_FALSE(fs::exists("saves/save0.sav"));
    EXPECT_EQ(read_file("saves/saveauto.sav"), slot(0));
  }
}

// A folder without a valid marker whose state names this ROM: a start
// killed while it adopts the folder or rewrites its marker leaves the marker
// the old one or the whole new one, and every save as it was.
TEST_F(SaveDurabilityTest, AKilledClaimLeavesTheMarkerWholeAndTheSavesAlone) {
  uint8_t digest[kRomDigestSize];
  for (int i = 0; i < kRomDigestSize; i++) digest[i] = (uint8_t)(0xA0 + i);
  rtl_rom_digest_set(digest);
  uint8_t tag[kRomTagSize];
  ASSERT_TRUE(rtl_rom_tag_make(tag));
  char hex[kRomDigestHexSize];
  digest_hex(digest, kRomDigestSize, hex);
  std::vector<uint8_t> state(4096, 0x33);
  state.insert(state.end(), tag, tag + kRomTagSize);
  fs::create_directory("saves");
  write_file("saves/save4.sav", state);
  write_file("saves/save.srm", std::vector<uint8_t>(kSramSize, 0x5A));
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    kill_during(500 + 700 * round, [] {
      std::freopen("/dev/null", "w", stderr);  // a line for each claim
      for (int k = 0;; k++) {
        if (k & 1) fs::remove("saves/rom.sha256");
        else write_file("saves/rom.sha256", std::vector<uint8_t>{'n', 'o', '\n'});
        RtlSetSaveRoot(nullptr);
        RtlClaimSaveRoot();
      }
    });
    const std::vector<uint8_t> marker = read_file("saves/rom.sha256");
    const std::string text(marker.begin(), marker.end());
    EXPECT_TRUE(text.empty() || text == "no\n" || text == std::string(hex) + "\n") << text;
    EXPECT_EQ(read_file("saves/save4.sav"), state);
    EXPECT_EQ(read_file("saves/save.srm"), std::vector<uint8_t>(kSramSize, 0x5A));
    EXPECT_FALSE(fs::exists(std::string("saves/") + hex));
    RtlSetSaveRoot(nullptr);
    testing::internal::CaptureStderr();
    RtlClaimSaveRoot();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(RtlSaveRoot(), "saves");
    EXPECT_EQ(read_file("saves/rom.sha256").size(), 65u);
  }
  rtl_rom_digest_set(nullptr);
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
  RtlReadSram();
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

// Whatever is at the temporary name is cleared, never opened or followed:
// a link (what it leads to stays as it was), a FIFO (opening it would wait
// for a reader for ever), a leftover file, an empty folder. A folder with
// files in it is the player's: the publish fails at once and says why.
TEST(Publish, WhatIsAtTheTemporaryNameIsClearedNeverOpenedOrFollowed) {
  TempDir dir;
  write_file("victim", {1, 2, 3});
  struct Case {
    const char *what;
    void (*make)();
  } cases[] = {
      {"a link", [] { fs::create_symlink("victim", "out.tmp"); }},
      {"a link to nowhere", [] { fs::create_symlink("nowhere/at/all", "out.tmp"); }},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("out.tmp", 0644), 0); }},
      {"a leftover file", [] { write_file("out.tmp", {7, 7, 7, 7, 7}); }},
      {"an empty folder", [] { fs::create_directory("out.tmp"); }},
  };
  const uint8_t bytes[] = {9, 9};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("out");
    c.make();
    EXPECT_EQ(platform_publish_save(test_save("out"), bytes, sizeof bytes), kPublished);
    EXPECT_EQ(read_file("out"), (std::vector<uint8_t>{9, 9}));
    EXPECT_FALSE(fs::exists(fs::symlink_status("out.tmp")));
    EXPECT_EQ(read_file("victim"), (std::vector<uint8_t>{1, 2, 3}));
  }
  fs::create_directory("out.tmp");
  write_file("out.tmp/kept", {5});
  errno = 0;
  EXPECT_EQ(platform_publish_save(test_save("out"), bytes, sizeof bytes), kPublishCannotOpen);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(read_file("out.tmp/kept"), (std::vector<uint8_t>{5}));
  std::string detail;
  EXPECT_EQ(platform_publish_save_place(test_save("out"), nullptr, &detail), kPlaceBlocked);
  EXPECT_EQ(detail, "out.tmp: Is a directory");
}

// A file its owner may not write is the player's to keep, as the target and
// as the backup it would replace; the new file takes the permission bits of
// the one it replaces, never set-user-ID, set-group-ID or sticky, and its
// owner can read it back. (Decided by the mode bits, so the superuser, whom
// rights do not stop, is held to them too.)
TEST(Publish, AReadOnlyFileIsKeptAndANewOneTakesOnlyThePermissionBits) {
  TempDir dir;
  const uint8_t bytes[] = {4, 2};
  struct Case {
    mode_t before, after;
  } modes[] = {{0644, 0644}, {0600, 0600}, {06755, 0755}, {01664, 0664}, {0200, 0600}, {0220, 0620}};
  for (const Case &c : modes) {
    SCOPED_TRACE(c.before);
    write_file("out", {1});
    ASSERT_EQ(chmod("out", c.before), 0);
    ASSERT_EQ(platform_publish_save(test_save("out"), bytes, sizeof bytes), kPublished);
    struct stat st = {};
    ASSERT_EQ(stat("out", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
    fs::remove("out");
  }
  for (const char *protect : {"out", "out.bak"}) {
    SCOPED_TRACE(protect);
    write_file("out", {1});
    write_file("out.bak", {2});
    ASSERT_EQ(chmod(protect, 0444), 0);
    EXPECT_EQ(platform_publish_save(test_save("out"), bytes, sizeof bytes, {.backup_suffix = ".bak"}), kPublishReadOnly);
    EXPECT_EQ(read_file("out"), (std::vector<uint8_t>{1}));
    EXPECT_EQ(read_file("out.bak"), (std::vector<uint8_t>{2}));
    EXPECT_FALSE(fs::exists("out.tmp"));
    std::string detail;
    EXPECT_EQ(platform_publish_save_place(test_save("out"), ".bak", &detail), kPlaceReadOnly);
    EXPECT_EQ(detail, protect);
    fs::remove("out");
    fs::remove("out.bak");
  }
  // A read-only backup with no save to move there stands in nobody's way.
  write_file("out.bak", {2});
  ASSERT_EQ(chmod("out.bak", 0444), 0);
  EXPECT_EQ(platform_publish_save_place(test_save("out"), ".bak", nullptr), kPlaceFree);
  EXPECT_EQ(platform_publish_save(test_save("out"), bytes, sizeof bytes, {.backup_suffix = ".bak"}), kPublished);
}

// A writer without its folder's lock publishes through a temporary name of
// its own process's, never another's. What writes cut short left is swept:
// the shared temporary file, and the own ones of processes that no longer
// run; never a running process's, a link (nor what it leads to), a folder,
// or another file's name.
TEST(Publish, AnOwnTemporaryNameIsNoOtherProcesssAndOnlyLeftoversAreSwept) {
  TempDir dir;
  EXPECT_EQ(platform_temporary_name("out"), "out.tmp");
  EXPECT_EQ(platform_temporary_name("out", kTemporaryOwn), "out." + std::to_string(getpid()) + ".tmp");
  char tiny[7];
  EXPECT_FALSE(platform_temporary_name("out", kTemporaryShared, tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "");
  // Names of processes that ran and ended, and of one that runs (the
  // test's parent).
  std::string ended[3];
  for (std::string &name : ended) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    name = "out." + std::to_string(child) + ".tmp";
  }
  const std::string gone = ended[0], linked = ended[1], folder = ended[2];
  const std::string running = "out." + std::to_string(getppid()) + ".tmp";
  write_file("victim", {1});
  for (const std::string &name : {gone, running, std::string("out.tmp"), std::string("out.x.tmp"),
                                  std::string("outer.1.tmp"), std::string("out.1.tmp.bak")})
    write_file(name, {7});
  fs::create_symlink("victim", linked);
  fs::create_directory(folder);

  const uint8_t bytes[] = {9, 9};
  EXPECT_EQ(platform_publish_save(test_save("out"), bytes, sizeof bytes, {.temporary = kTemporaryOwn}), kPublished);
  EXPECT_EQ(read_file("out"), (std::vector<uint8_t>{9, 9}));
  EXPECT_FALSE(fs::exists(platform_temporary_name("out", kTemporaryOwn)));
  EXPECT_EQ(read_file("out.tmp"), (std::vector<uint8_t>{7}));

  EXPECT_EQ(platform_stale_temporaries("out", kStaleShared), (std::vector<std::string>{"out.tmp"}));
  EXPECT_EQ(platform_stale_temporaries("out", kStaleOwn), (std::vector<std::string>{gone}));
  std::vector<std::string> removed;
  EXPECT_EQ(platform_remove_stale_temporaries("out", kStaleShared | kStaleOwn, &removed), 2);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> want = {gone, "out.tmp"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(removed, want);
  for (const char *kept : {"out.x.tmp", "outer.1.tmp", "out.1.tmp.bak", "victim"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(fs::is_directory(folder));
  // Beside a path in another folder, the names are that folder's.
  fs::create_directory("sub");
  write_file("sub/" + gone, {7});
  EXPECT_EQ(platform_stale_temporaries("sub/out", kStaleOwn), (std::vector<std::string>{"sub/" + gone}));
}

// A publish that fails names what stopped it, for the player: the name
// that could not be written (the temporary file, the backup or the file
// itself) and why, "a folder is in the way" where a folder stands there,
// "read-only" for a file the player protected, else the system's words.
TEST(Publish, AFailedPublishNamesTheFileThatCouldNotBeWrittenAndWhy) {
  TempDir dir;
  const uint8_t bytes[] = {4, 2};
  struct Case {
    const char *what;
    void (*make)();
    const char *path, *suffix;
    const char *file, *why;
  } cases[] = {
      {"a folder at the temporary name",
       [] {
         write_file("out", {1});
         fs::create_directories("out.tmp/x");
       },
       "out", ".bak", "out.tmp", "a folder is in the way"},
      {"a folder at the backup's name",
       [] {
         write_file("out", {1});
         fs::create_directories("out.bak/x");
       },
       "out", ".bak", "out.bak", "a folder is in the way"},
      {"a folder at the name itself", [] { fs::create_directories("out/x"); }, "out", nullptr, "out",
       "a folder is in the way"},
      {"the file read-only",
       [] {
         write_file("out", {1});
         ASSERT_EQ(chmod("out", 0444), 0);
       },
       "out", ".bak", "out", "read-only"},
      {"its backup read-only",
       [] {
         write_file("out", {1});
         write_file("out.bak", {2});
         ASSERT_EQ(chmod("out.bak", 0444), 0);
       },
       "out", ".bak", "out.bak", "read-only"},
      {"a folder that is not there", [] {}, "missing/out", nullptr, "missing/out.tmp", "No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *name : {"out", "out.tmp", "out.bak"}) fs::remove_all(name);
    c.make();
    PublishFailure failure;
    EXPECT_NE(platform_publish_save(test_save(c.path), bytes, sizeof bytes, {.backup_suffix = c.suffix, .failure = &failure}), kPublished);
    EXPECT_EQ(failure.file, c.file);
    EXPECT_EQ(platform_publish_failure_reason(failure), c.why);
  }
}

// A link at the name is followed only to the name's own file name, and
// there to what the writer takes for a file of its own kind, or to nothing
// yet in a folder that is there; never to a FIFO, a device or a folder, nor
// through another user's link in a folder others can write in. What is
// refused writes nothing, and the link and what it leads to stay as they
// were. A writer whose file is its own record replaces the link by the file
// instead.
bool starts_with_mine(FILE *file, void *) { return std::fgetc(file) == 'M'; }

TEST(Publish, ALinkIsFollowedOnlyToWhatTheWriterTakesForItsOwn) {
  TempDir dir;
  const std::vector<uint8_t> mine = {'M', 1};
  const std::vector<uint8_t> bytes = {'M', 2};
  const PublishLinkRule rule = {kFollowLinks, starts_with_mine, nullptr};
  const PublishLinkRule replace = {kReplaceLinks, nullptr, nullptr};
  struct Case {
    const char *what;
    void (*make)();
    const PublishLinkRule *rule;
    PublishPlace refused;  // kPlaceFree: written where the link leads
    const char *why;
  } cases[] = {
      {"to nothing yet, in a folder that is there", [] { fs::create_symlink("elsewhere/out", "out"); }, &rule,
       kPlaceFree, ""},
      {"to a file the writer takes for its own",
       [] {
         write_file("elsewhere/out", {'M', 1});
         fs::create_symlink("elsewhere/out", "out");
       },
       &rule, kPlaceFree, ""},
      {"through two links, to the writer's own",
       [] {
         write_file("elsewhere/out", {'M', 1});
         fs::create_symlink("out", "elsewhere/middle");
         fs::create_symlink("elsewhere/middle", "out");
       },
       &rule, kPlaceFree, ""},
      {"to a file of another kind",
       [] {
         write_file("elsewhere/out", {'D', 'e', 'a', 'r'});
         fs::create_symlink("elsewhere/out", "out");
       },
       &rule, kPlaceOtherFile, "a link to a file of another kind"},
      {"to any regular file, without a kind",
       [] {
         write_file("elsewhere/out", {'D', 'e', 'a', 'r'});
         fs::create_symlink("elsewhere/out", "out");
       },
       nullptr, kPlaceFree, ""},
      {"to a FIFO",
       [] {
         ASSERT_EQ(mkfifo("elsewhere/out", 0644), 0);
         fs::create_symlink("elsewhere/out", "out");
       },
       nullptr, kPlaceNotAFile, "a link to a FIFO, a device or a socket"},
      {"to a folder",
       [] {
         fs::create_directory("elsewhere/out");
         fs::create_symlink("elsewhere/out", "out");
       },
       nullptr, kPlaceNotAFile, "a link to a folder"},
      {"into a folder that is not there", [] { fs::create_symlink("unmounted/out", "out"); }, &rule,
       kPlaceNoFolder, "a link into a folder that is not there"},
      {"replaced by the writer's own record",
       [] {
         write_file("elsewhere/out", {'D', 'e', 'a', 'r'});
         fs::create_symlink("elsewhere/out", "out");
       },
       &replace, kPlaceFree, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *name : {"out", "elsewhere"}) fs::remove_all(name);
    fs::create_directory("elsewhere");
    c.make();
    const auto kept = fs::status("elsewhere/out").type();
    const std::vector<uint8_t> before = kept == fs::file_type::regular ? read_file("elsewhere/out")
                                                                       : std::vector<uint8_t>();
    std::string detail;
    EXPECT_EQ(platform_publish_save_place(test_save("out", c.rule), nullptr, &detail), c.refused);
    PublishFailure failure;
    const PublishStatus status =
        platform_publish_save(test_save("out", c.rule), bytes.data(), bytes.size(), {.failure = &failure});
    if (c.refused != kPlaceFree) {
      EXPECT_EQ(status, kPublishLinkRefused);
      EXPECT_EQ(platform_publish_failure_reason(failure), c.why);
      EXPECT_EQ(failure.file, "out");
      EXPECT_TRUE(fs::is_symlink("out"));
      EXPECT_EQ(fs::status("elsewhere/out").type(), kept);
      if (kept == fs::file_type::regular) {
        EXPECT_EQ(read_file("elsewhere/out"), before);
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status("elsewhere/target.tmp")));
    } else if (c.rule == &replace) {
      EXPECT_EQ(status, kPublished);
      EXPECT_FALSE(fs::is_symlink("out"));
      EXPECT_EQ(read_file("out"), bytes);
      EXPECT_EQ(read_file("elsewhere/out"), before);
    } else {
      EXPECT_EQ(status, kPublished);
      EXPECT_TRUE(fs::is_symlink("out"));
      EXPECT_EQ(read_file("elsewhere/out"), bytes);
    }
  }


  // Of another name than its own (a save pack's link to a name in a system
  // folder), not there yet or a file the writer would take: nothing is
  // created there, nor replaced.
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "to a file of another name" : "to nothing yet, of another name");
    for (const char *name : {"out", "elsewhere"}) fs::remove_all(name);
    fs::create_directory("elsewhere");
    if (there) write_file("elsewhere/planted", mine);
    fs::create_symlink("elsewhere/planted", "out");
    EXPECT_EQ(platform_publish_save_place(test_save("out", &rule), nullptr, nullptr), kPlaceOtherName);
    EXPECT_EQ(platform_read_link_place(test_save("out", &rule), nullptr), kPlaceOtherName);
    PublishFailure failure;
    EXPECT_EQ(platform_publish_save(test_save("out"), bytes.data(), bytes.size(), {.failure = &failure}), kPublishLinkRefused);
    EXPECT_EQ(platform_publish_failure_reason(failure), "a link to a file of another name");
    EXPECT_EQ(fs::exists("elsewhere/planted"), there);
    if (there) {
      EXPECT_EQ(read_file("elsewhere/planted"), mine);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("elsewhere"), fs::directory_iterator()), there ? 1 : 0);
  }

  // Beside the end of a link only what is the program's own is cleared or
  // replaced: a file of the player's at the temporary name stays (the
  // publish writes under a name of its own process's), and a backup name
  // that holds no file of the writer's kind stops the publish.
  for (const char *name : {"out", "elsewhere"}) fs::remove_all(name);
  fs::create_directory("elsewhere");
  write_file("elsewhere/out", mine);
  write_file("elsewhere/out.tmp", {'P'});
  fs::create_symlink("elsewhere/out", "out");
  EXPECT_EQ(platform_publish_save_place(test_save("out", &rule), ".bak", nullptr), kPlaceFree);
  EXPECT_EQ(platform_publish_save(test_save("out", &rule), bytes.data(), bytes.size(), {.backup_suffix = ".bak"}),
            kPublished);
  EXPECT_EQ(read_file("elsewhere/out"), bytes);
  EXPECT_EQ(read_file("elsewhere/out.bak"), mine);
  EXPECT_EQ(read_file("elsewhere/out.tmp"), (std::vector<uint8_t>{'P'}));
  EXPECT_EQ(std::distance(fs::directory_iterator("elsewhere"), fs::directory_iterator()), 3);
  write_file("elsewhere/out.bak", {'D'});
  std::string detail;
  EXPECT_EQ(platform_publish_save_place(test_save("out", &rule), ".bak", &detail), kPlaceOtherFile);
  EXPECT_EQ(detail, "./elsewhere/out.bak");
  PublishFailure failure;
  EXPECT_EQ(platform_publish_save(test_save("out", &rule), mine.data(), mine.size(),
                                  {.backup_suffix = ".bak", .failure = &failure}),
            kPublishLinkRefused);
  EXPECT_EQ(failure.target, "./elsewhere/out.bak");
  EXPECT_EQ(read_file("elsewhere/out"), bytes);
  EXPECT_EQ(read_file("elsewhere/out.bak"), (std::vector<uint8_t>{'D'}));

  // Another user's link in a folder others can write in, even to the
  // writer's own kind of file: the system's own rule, kept whether or not
  // the system keeps it. Only the superuser can make another user's link.
  if (geteuid() != 0) return;
  for (const mode_t shared : {(mode_t)01777, (mode_t)0777, (mode_t)0755}) {
    SCOPED_TRACE(shared);
    for (const char *name : {"out", "elsewhere", "shared"}) fs::remove_all(name);
    fs::create_directories("elsewhere");
    fs::create_directories("shared");
    write_file("elsewhere/out", mine);
    fs::create_symlink("../elsewhere/out", "shared/out");
    ASSERT_EQ(lchown("shared/out", 12345, 12345), 0);
    ASSERT_EQ(chmod("shared", shared), 0);
    PublishFailure failure;
    const PublishStatus status = platform_publish_save(test_save("shared/out", &rule), bytes.data(), bytes.size(),
                                                       {.failure = &failure});
    if (shared == 0755) {
      // A folder only its owner writes in: the owner put the link there.
      EXPECT_EQ(status, kPublished);
      EXPECT_EQ(read_file("elsewhere/out"), bytes);
      continue;
    }
    EXPECT_EQ(status, kPublishLinkRefused);
    EXPECT_EQ(failure.place, kPlaceOthersLink);
    EXPECT_EQ(platform_publish_failure_reason(failure), "another user's link in a shared folder");
    EXPECT_EQ(read_file("elsewhere/out"), mine);
    EXPECT_EQ(platform_open_report("shared/out", "w"), nullptr);
    EXPECT_EQ(read_file("elsewhere/out"), mine);
  }
}

}  // namespace
