#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/game_info.h"
#include "runtime/state/battery_read.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/save_owner.h"
#include "runtime/console_globals.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/state_ring.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string slot_path(int slot, size_t size = 128) {
  std::vector<char> buf(size, 'x');
  return RtlSaveSlotPath(slot, buf.data(), size) ? std::string(buf.data()) : "(refused:" + std::string(buf.data()) + ")";
}

// Battery RAM of 16 bytes, the save root back to its default around each test.
struct SaveFilesTest : ::testing::Test {
  TempDir dir;
  std::vector<uint8_t> sram = std::vector<uint8_t>(16, 0);
  RtlGameInfo game = {};
  void SetUp() override {
    RtlSetSaveRoot(nullptr);
    RtlSetQuickSaveRoot(nullptr);
    // No ROM loaded yet: a test before this one may have booted one.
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
    RtlSetQuickSaveRoot(nullptr);
    rtl_rom_digest_set(nullptr);
    g_rtl_game_info = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
  }
  void fill(uint8_t v) { std::fill(sram.begin(), sram.end(), v); }
};

TEST_F(SaveFilesTest, RootsLoseTrailingSeparatorsAndFallBackToSaves) {
  struct Case { const char *given, *stored; };
  const Case cases[] = {{"my/saves//", "my/saves"}, {"/", "/"}, {"a\\\\", "a"}, {"", "saves"}, {nullptr, "saves"}};
  for (const Case &c : cases) {
    RtlSetSaveRoot(c.given);
    EXPECT_STREQ(RtlSaveRoot(), c.stored) << (c.given ? c.given : "null");
  }
  RtlSetSaveRoot(std::string(200, 'r').c_str());
  EXPECT_EQ(std::strlen(RtlSaveRoot()), (size_t)kSaveRootMax);
}

TEST_F(SaveFilesTest, SlotPathsFollowPrefixTitleAndQuickRoot) {
  // Numbered slots go by the number players see, index + 1.
  EXPECT_EQ(slot_path(0), "saves/save1.sav");
  EXPECT_EQ(slot_path(3), "saves/save4.sav");
  EXPECT_EQ(slot_path(19), "saves/save20.sav");
  EXPECT_EQ(slot_path(12), "saves/savequick.sav");
  EXPECT_EQ(slot_path(kAutosaveSlot), "saves/saveauto.sav");
  RtlSetQuickSaveRoot("qs/");
  EXPECT_EQ(slot_path(12), "qs/savequick.sav");
  EXPECT_EQ(slot_path(11), "saves/save12.sav");
  EXPECT_EQ(slot_path(kAutosaveSlot), "saves/saveauto.sav");
  game.save_prefix = nullptr;
  EXPECT_EQ(slot_path(2), "saves/brinmoor_save3.sav");
  EXPECT_EQ(slot_path(12), "qs/brinmoor_quick.sav");
  EXPECT_EQ(slot_path(kAutosaveSlot), "saves/brinmoor_auto.sav");
  g_rtl_game_info = nullptr;
  EXPECT_EQ(slot_path(4), "saves/save5.sav");
  EXPECT_EQ(slot_path(12), "qs/quick.sav");
  EXPECT_EQ(slot_path(kAutosaveSlot), "saves/auto.sav");
  // A path that does not fit is refused, not cut.
  EXPECT_EQ(slot_path(4, 16), "saves/save5.sav");
  EXPECT_EQ(slot_path(4, 15), "(refused:)");
  EXPECT_EQ(RtlSlotNumber(0), 1);
  EXPECT_EQ(RtlSlotNumber(13), 14);
  EXPECT_EQ(RtlSlotNumber(kQuickSlot), 0);
  EXPECT_EQ(RtlSlotNumber(kAutosaveSlot), 0);
}

std::string text_of(const std::string &path) {
  std::vector<uint8_t> b = read_file_bytes(path);
  return std::string(b.begin(), b.end());
}

void write_text(const std::string &path, const std::string &text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Files of saves/ by name and content; "" content: must not exist.
using SaveFolder = std::vector<std::pair<std::string, std::string>>;

// Renumbers the slots of a fresh saves/ holding `before` and checks that it
// then holds `after`; the renumbering's log.
std::string renumber_folder(const SaveFolder &before, bool keep_autosave, const SaveFolder &after) {
  std::filesystem::remove_all("saves");
  std::filesystem::create_directory("saves");
  for (const auto &f : before) write_text("saves/" + f.first, f.second);
  testing::internal::CaptureStderr();
  RtlMigrateSlotNumbering(keep_autosave);
  std::string log = testing::internal::GetCapturedStderr();
  for (const auto &f : after) {
    SCOPED_TRACE(f.first);
    if (f.second.empty()) {
      EXPECT_FALSE(std::filesystem::exists("saves/" + f.first)) << log;
    } else {
      EXPECT_EQ(text_of("saves/" + f.first), f.second) << log;
    }
  }
  return log;
}

// Older builds named slot files by index (save0.sav was SLOT 01 and the
// autosave). Each case starts from a folder as an older build, or an
// interrupted renumbering, left it; the files then hold what players know
// them as.
TEST_F(SaveFilesTest, OldSlotFilesAreRenumberedOnceEvenAfterAnInterruption) {
  struct Case {
    const char *name;
    SaveFolder before;
    bool keep_autosave;
    SaveFolder after;
  } cases[] = {
      {"an older build's folder",
       {{"save0.sav", "slot1"}, {"save0.sav.thumb", "pic1"}, {"save1.sav", "slot2"}, {"save13.sav", "slot14"},
        {"savequick.sav", "quick"}},
       true,
       {{"save1.sav", "slot1"}, {"save1.sav.thumb", "pic1"}, {"save2.sav", "slot2"}, {"save14.sav", "slot14"},
        {"saveauto.sav", "slot1"}, {"savequick.sav", "quick"}, {"save0.sav", ""}, {"save13.sav", ""},
        {"save0.sav.thumb", ""}}},
      {"autosave off: no autosave file", {{"save0.sav", "slot1"}}, false,
       {{"save1.sav", "slot1"}, {"saveauto.sav", ""}}},
      {"an autosave file already there stays", {{"save0.sav", "slot1"}, {"saveauto.sav", "auto"}}, true,
       {{"save1.sav", "slot1"}, {"saveauto.sav", "auto"}}},
      {"interrupted while setting files aside",
       {{"save0.sav.renumber", "slot1"}, {"save1.sav", "slot2"}, {"save2.sav.renumber", "slot3"}}, false,
       {{"save1.sav", "slot1"}, {"save2.sav", "slot2"}, {"save3.sav", "slot3"}, {"save0.sav.renumber", ""}}},
      {"interrupted while numbering them",
       {{"slot-numbering.txt", "moving\n"}, {"save1.sav", "slot1"}, {"save1.sav.renumber", "slot2"},
        {"save4.sav.renumber", "slot5"}},
       false, {{"save1.sav", "slot1"}, {"save2.sav", "slot2"}, {"save5.sav", "slot5"}, {"save4.sav", ""}}},
      {"a folder of this numbering is left alone",
       {{"slot-numbering.txt", "slot files numbered as players see them: save1.sav is slot 1\n"},
        {"save1.sav", "slot1"}},
       true, {{"save1.sav", "slot1"}, {"save2.sav", ""}, {"saveauto.sav", ""}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    renumber_folder(c.before, c.keep_autosave, c.after);
    // Done once: a second start changes nothing, even for new slot files.
    write_text("saves/save7.sav", "new slot7");
    RtlMigrateSlotNumbering(c.keep_autosave);
    RtlEnsureSaveDir();
    EXPECT_EQ(text_of("saves/save7.sav"), "new slot7");
    for (const auto &f : c.after) {
      if (!f.second.empty()) {
        EXPECT_EQ(text_of("saves/" + f.first), f.second) << f.first;
      }
    }
  }
}

// A slot file with a ROM tag was written in the numbering players see: a
// folder copied or restored without its numbering note keeps its slots.
TEST_F(SaveFilesTest, SlotFilesOfTheNewNumberingAreNotRenumberedAgain) {
  uint8_t digest[kRomDigestSize] = {1, 2, 3};
  rtl_rom_digest_set(digest);
  uint8_t tag[kRomTagSize];
  ASSERT_TRUE(rtl_rom_tag_make(tag));
  rtl_rom_digest_set(nullptr);
  const std::string tagged = std::string((const char *)tag, kRomTagSize);
  SaveFolder copied;
  for (int n = 1; n <= 20; n++) copied.push_back({"save" + std::to_string(n) + ".sav", "slot" + std::to_string(n) + tagged});
  copied.push_back({"save20.sav.thumb", "pic20"});
  struct Case {
    const char *name;
    SaveFolder before;
    SaveFolder after;
    bool done;
  } cases[] = {
      {"a copy of a folder of this numbering", copied, copied, true},
      {"old files around a new one",
       {{"save0.sav", "slot1"}, {"save1.sav", "slot2"}, {"save9.sav", "slot9" + tagged}, {"save9.sav.thumb", "pic9"}},
       {{"save1.sav", "slot1"}, {"save2.sav", "slot2"}, {"save9.sav", "slot9" + tagged}, {"save9.sav.thumb", "pic9"},
        {"save10.sav", ""}, {"save0.sav", ""}},
       true},
      {"an old file in the way of a new one: nothing moves, nothing hides",
       {{"save3.sav", "slot4"}, {"save4.sav", "slot4" + tagged}},
       {{"save3.sav", "slot4"}, {"save4.sav", "slot4" + tagged}, {"save3.sav.renumber", ""}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = renumber_folder(c.before, true, c.after);
    EXPECT_EQ(std::filesystem::exists("saves/slot-numbering.txt"), c.done) << log;
  }
}

// Whatever step of the saves reaches the renumbering first runs it with the
// Autosave setting that start-up gave.
TEST_F(SaveFilesTest, TheRenumberingKeepsTheOldAutosaveWhenTheSettingSaysSo) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    std::filesystem::remove_all("saves");
    std::filesystem::create_directory("saves");
    write_text("saves/save0.sav", "slot1");
    RtlSetRenumberingKeepsAutosave(keep);
    RtlEnsureSaveDir();
    EXPECT_EQ(text_of("saves/save1.sav"), "slot1");
    EXPECT_EQ(text_of("saves/saveauto.sav"), keep ? "slot1" : "");
  }
  RtlSetRenumberingKeepsAutosave(false);
}

TEST_F(SaveFilesTest, EnsureSaveDirCreatesBothRoots) {
  RtlSetSaveRoot("saves/profile");
  RtlSetQuickSaveRoot("quick");
  RtlEnsureSaveDir();
  RtlEnsureSaveDir();  // existing directories are fine
  EXPECT_TRUE(std::filesystem::is_directory("saves/profile"));
  EXPECT_TRUE(std::filesystem::is_directory("quick"));
}

TEST_F(SaveFilesTest, SecondWriteKeepsThePreviousSaveAsBackup) {
  fill(1);
  ASSERT_TRUE(RtlWriteSram());
  fill(2);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(16, 2));
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), std::vector<uint8_t>(16, 1));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));

  fill(0);
  RtlReadSram();
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 2));
  g_sram = nullptr;
  EXPECT_TRUE(RtlWriteSram());  // nothing to write
}

TEST_F(SaveFilesTest, AFailedWriteLeavesThePublishedSaveAlone) {
  fill(1);
  ASSERT_TRUE(RtlWriteSram());
  // A folder of the player's own at the temporary name (an empty one would
  // be cleared).
  std::filesystem::create_directory("saves/save.srm.tmp");
  write_file("saves/save.srm.tmp/notes", {1});
  fill(2);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to write saves/save.srm.tmp\n");
  EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(16, 1));
  EXPECT_FALSE(RtlWriteSramImage(SaveName(), sram.data(), 16));
  EXPECT_FALSE(RtlWriteSramImage(RtlSramName(), nullptr, 16));
}

// A publish interrupted between its two renames leaves only the backup; a
// damaged (short) save also gives way to a whole backup.
TEST_F(SaveFilesTest, ReadFallsBackToTheBackupAndSaysSo) {
  std::filesystem::create_directory("saves");
  write_file("saves/save.srm.bak", std::vector<uint8_t>(16, 7));
  fill(0);
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] saves/save.srm missing; battery RAM read from saves/save.srm.bak\n");
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 7));

  write_file("saves/save.srm", std::vector<uint8_t>(5, 9));
  fill(0);
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error reading saves/save.srm\n[saves] saves/save.srm short; battery RAM read from saves/save.srm.bak\n");
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 7));

  // Without a whole backup, what the short file held is kept.
  std::filesystem::remove("saves/save.srm.bak");
  fill(0);
  testing::internal::CaptureStderr();
  RtlReadSram();
  testing::internal::GetCapturedStderr();
  std::vector<uint8_t> expect(16, 0);
  std::fill(expect.begin(), expect.begin() + 5, 9);
  EXPECT_EQ(sram, expect);
}

TEST_F(SaveFilesTest, LegacyFileIsMigratedOnceAndOnlyUnderSaves) {
  std::filesystem::create_directory("saves");
  write_file("saves/brinmoor.srm", std::vector<uint8_t>(16, 4));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] migrated legacy saves/brinmoor.srm -> saves/save.srm\n");
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 4));
  EXPECT_TRUE(std::filesystem::exists("saves/brinmoor.srm"));

  write_file("saves/brinmoor.srm", std::vector<uint8_t>(16, 5));
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 4));

  RtlSetSaveRoot("other");
  std::filesystem::create_directory("other");
  write_file("other/brinmoor.srm", std::vector<uint8_t>(16, 6));
  RtlMigrateLegacySram("brinmoor");
  EXPECT_FALSE(std::filesystem::exists("other/save.srm"));
}

}  // namespace

namespace {

// Battery RAM reaches its file only once this run has read that file: a
// console built and given up before the read (a fatal error in between)
// leaves the player's save exactly as it was.
TEST_F(SaveFilesTest, NothingIsWrittenBeforeTheSaveWasRead) {
  std::filesystem::create_directory("saves");
  write_file("saves/save.srm", std::vector<uint8_t>(16, 3));
  RtlSramForgetRead();
  fill(0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[saves] saves/save.srm not written: this run has not read it\n");
  EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(16, 3));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));

  RtlReadSram();
  EXPECT_TRUE(RtlSramWasRead());
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 3));
  fill(4);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(16, 4));

  // A save that is there but cannot be read is not replaced either.
  std::filesystem::remove_all("saves");
  std::filesystem::create_directories("saves/save.srm");
  RtlSramForgetRead();
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error reading saves/save.srm\n"
            "[saves] saves/save.srm cannot be read; battery RAM starts empty; this session's battery save will not "
            "replace it\n");
  EXPECT_FALSE(RtlSramWasRead());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::is_directory("saves/save.srm"));

  // With no save at all there is nothing to lose.
  std::filesystem::remove_all("saves");
  RtlSramForgetRead();
  RtlReadSram();
  EXPECT_TRUE(RtlSramWasRead());
}

// A save that became unreadable after it was read (a FIFO put in its place)
// is not moved over the backup, which stays the save that can be read.
TEST_F(SaveFilesTest, ASaveThatCannotBeReadIsNeverMovedOverTheBackup) {
  fill(1);
  ASSERT_TRUE(RtlWriteSram());
  fill(2);
  ASSERT_TRUE(RtlWriteSram());
  std::filesystem::remove("saves/save.srm");
  ASSERT_EQ(mkfifo("saves/save.srm", 0644), 0);
  fill(3);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[saves] saves/save.srm cannot be read; not written over\n");
  EXPECT_EQ(std::filesystem::status("saves/save.srm").type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), std::vector<uint8_t>(16, 1));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
}

// A battery save linked into a folder that is not there (a drive not
// mounted) hides a save rather than saying there is none: this run never
// writes its battery RAM there, even once the folder is back, and says why.
TEST_F(SaveFilesTest, ASaveLinkedIntoAMissingFolderIsNotWrittenThatRun) {
  std::filesystem::create_directory("saves");
  std::filesystem::create_symlink("../stick/save.srm", "saves/save.srm");
  testing::internal::CaptureStderr();
  RtlReadSram();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] saves/save.srm leads into saves/../stick, which is not there; battery RAM starts empty and this "
            "session's battery save will not be written\n");
  char detail[256];
  EXPECT_EQ(RtlSramPlace(detail, sizeof detail), kPlaceNoFolder);
  EXPECT_STREQ(detail, "saves/../stick");
  EXPECT_STREQ(RtlSramPlayed(), "");

  std::filesystem::create_directory("stick");
  write_file("stick/save.srm", std::vector<uint8_t>(16, 7));
  fill(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[saves] saves/save.srm not written: saves/../stick was not there when this run read it\n");
  EXPECT_EQ(read_file_bytes("stick/save.srm"), std::vector<uint8_t>(16, 7));

  // Read again with the folder there, it is an ordinary save.
  RtlReadSram();
  EXPECT_EQ(sram, std::vector<uint8_t>(16, 7));
  EXPECT_EQ(RtlSramPlace(detail, sizeof detail), kPlaceFree);
  EXPECT_STREQ(RtlSramPlayed(), "saves/save.srm");
  fill(8);
  EXPECT_TRUE(RtlWriteSram());
  EXPECT_EQ(read_file_bytes("stick/save.srm"), std::vector<uint8_t>(16, 8));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save.srm"));
  EXPECT_FALSE(std::filesystem::exists("stick/.write-probe"));
}

// The probe goes the way of a save and leaves nothing behind. A save root
// beneath a file cannot be made by any user, the superuser included (who
// writes into read-only folders regardless of their mode).
TEST_F(SaveFilesTest, TheProbeTellsWhetherSavesCanBeWritten) {
  char why[256] = "untouched";
  EXPECT_TRUE(RtlSaveDirWritable(why, sizeof why));
  EXPECT_STREQ(why, "");
  EXPECT_TRUE(std::filesystem::is_empty("saves"));

  RtlSetQuickSaveRoot("quick/slots");
  write_file("quick", {1});
  EXPECT_FALSE(RtlSaveDirWritable(why, sizeof why));
  EXPECT_STREQ(why, "quick/slots: Not a directory");

  RtlSetQuickSaveRoot(nullptr);
  std::filesystem::remove_all("saves");
  write_file("saves", {1});
  EXPECT_FALSE(RtlSaveDirWritable(why, sizeof why));
  EXPECT_STREQ(why, "saves: Not a directory");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlWriteSram());
  testing::internal::GetCapturedStderr();
}

}  // namespace
