// End to end, on links at the names the program writes: the brinmoor
// executable, copied into a fresh directory with the boot counter (battery
// RAM changes at every start, so every session writes its battery save),
// the autosave on, run without a window.
// - A link at a save's name (the autosave, a slot, the quick slot, a slot's
//   picture) to a file that is no save of this ROM, or to a FIFO, is never
//   written through: what it leads to keeps its bytes, and the lost save is
//   said (the autosave before play, a slot when it is saved).
// - Another user's link in a shared saves folder is never followed, for the
//   battery save too, even where it leads to a save of this ROM.
// - A link the player made to a save of this ROM in another folder (a synced
//   one) keeps working: the file it leads to takes the session's save.
// - rom.cfg is the program's own record: a link at its name is replaced by
//   the file, and what it led to stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/background_run.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace save_links {

namespace fs = std::filesystem;

const char kLetter[] = "Dear Bob,\nthe saves are in the attic.\n";

// Slot 1, then the quick slot, saved during play; the autosave at the end.
const char kSlotsScript[] = "wait 3\nsavestate 0\nwait 2\nsavestate 12\nwait 2\nquit\n";

struct SaveLinks : ::testing::Test {
  TempDir dir;
  std::string cwd;
  void SetUp() override {
    fs::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    fs::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
    std::ofstream("slots.script") << kSlotsScript;
    cwd = fs::current_path().string();
    fresh_saves();
  }
  // This ROM's saves folder, in this build's numbering, with nothing in it.
  void fresh_saves() {
    fs::remove_all("saves");
    fs::create_directory("saves");
    std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
    std::ofstream("saves/slot-numbering.txt") << "slot files numbered as players see them: save1.sav is slot 1\n";
  }
  ProgramRun play(void) { return program_run_headless({"--script", "slots.script", "a.sfc"}, {"HALVEX_RUN_FRAMES=600"}); }
};

bool is_fifo(const char *path) { return fs::status(path).type() == fs::file_type::fifo; }

// Each name a session saves in, a link to a letter or to a FIFO outside
// saves/ (a device's stand-in): the letter keeps its bytes, the FIFO stays a
// FIFO, the link stays, and the save is said lost where the player looks.
TEST_F(SaveLinks, ALinkToWhatIsNoSaveOfThisRomIsLeftAsItIsAndTheSaveIsSaidLost) {
  const std::string autosave_box = "[Autosave will not be written] The autosave " + cwd + "/saves/saveauto.sav is a "
                                   "link to " + cwd + "/elsewhere/target, which is ";
  const std::string autosave_rest = " The game plays, but this session's autosave will not be written: the link and "
                                    "what it leads to are kept as they are. Close the game and remove that link (or "
                                    "point it at a savestate of this ROM) to keep the autosave again.\n";
  struct Case {
    const char *name;
    bool fifo;
    std::string said;  // in the log, before play for the autosave
  } cases[] = {
      {"saves/saveauto.sav", false, autosave_box + "not a savestate of this ROM." + autosave_rest},
      {"saves/saveauto.sav", true,
       autosave_box + "not a file but a FIFO, a device, a socket or a folder." + autosave_rest},
      {"saves/save1.sav", false,
       "savestate: Slot 1 save failed: saves/save1.sav could not be written (a link to a file of another kind)\n"},
      {"saves/save1.sav", true,
       "savestate: Slot 1 save failed: saves/save1.sav could not be written (a link to a FIFO, a device or a "
       "socket)\n"},
      {"saves/savequick.sav", false,
       "savestate: Quick save failed: saves/savequick.sav could not be written (a link to a file of another kind)\n"},
      {"saves/save1.sav.thumb", false,
       "savestate: Slot 1 save failed: saves/save1.sav.thumb could not be written (a link to a file of another "
       "kind)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fifo ? " to a FIFO" : " to a letter"));
    fresh_saves();
    fs::remove_all("elsewhere");
    fs::create_directory("elsewhere");
    if (c.fifo) {
      ASSERT_EQ(mkfifo("elsewhere/target", 0644), 0);
    } else {
      std::ofstream("elsewhere/target") << kLetter;
    }
    fs::create_symlink("../elsewhere/target", c.name);
    ProgramRun r = play();
    // A save said before play is no new loss at the end.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
    const size_t said = r.err.find(c.said);
    EXPECT_NE(said, std::string::npos) << r.err;
    if (std::string(c.name) == "saves/saveauto.sav") {
      EXPECT_LT(said, r.err.find("entering main loop"));
      EXPECT_NE(r.err.find("exit: autosave not written, as said before play: saves/saveauto.sav is "), std::string::npos)
          << r.err;
      // No autosave goes through the link: what it leads to is not moved
      // aside either, and nothing says it would be.
      EXPECT_EQ(r.err.find(".refused"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(c.name));
    if (c.fifo) {
      EXPECT_TRUE(is_fifo("elsewhere/target"));
    } else {
      EXPECT_EQ(program_file_text("elsewhere/target"), kLetter);
    }
    // A slot whose picture could not be written is not saved at all.
    if (std::string(c.name) == "saves/save1.sav.thumb") {
      EXPECT_FALSE(fs::exists("saves/save1.sav"));
    }
    EXPECT_EQ(program_text_count(r.out + r.err, "the link and that file are kept as they are"),
              std::string(c.name) == "saves/saveauto.sav" ? 0u : 1u)
        << r.out;
  }
}

// The autosave is a link to a save of this ROM in a synced folder, which a
// sync tool replaces by a FIFO during play: at the end the FIFO is left as
// it is, and the lost autosave is said in the box, with exit code 4.
TEST_F(SaveLinks, AnAutosaveLinkThatLeadsToAFifoByTheEndIsSaidLostInTheBox) {
  ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::create_directory("sync");
  fs::rename("saves/saveauto.sav", "sync/saveauto.sav");
  fs::create_symlink("../sync/saveauto.sav", "saves/saveauto.sav");
  BackgroundRun copy({"a.sfc"}, {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                                 "HALVEX_SCREENSHOT_FRAME=2"});
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  fs::remove("sync/saveauto.sav");
  ASSERT_EQ(mkfifo("sync/saveauto.sav", 0644), 0);
  EXPECT_EQ(copy.quit(), 4);
  const std::string err = program_file_text("first.err");
  EXPECT_EQ(err.find("[Autosave will not be written]"), std::string::npos) << err;
  EXPECT_NE(err.find("[Save not written] This session's autosave was not written: " + cwd +
                     "/saves/saveauto.sav could not be written (a link to a FIFO, a device or a socket). The progress "
                     "since the last save that was written is lost. The link and what it leads to are kept as they "
                     "are; remove that link (or point it at a save of this game) so that the next session's saves "
                     "can be written.\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(is_fifo("sync/saveauto.sav"));
  EXPECT_TRUE(fs::is_symlink("saves/saveauto.sav"));
}

// In a saves folder others can write in (sticky, as /tmp is), links that
// another user owns are not followed, wherever they lead: the battery save
// and the autosave are said before play and written nowhere, the slot is
// said when it is saved, and the files the links lead to (saves of this
// ROM among them) keep their bytes.
TEST_F(SaveLinks, AnotherUsersLinkInASharedSavesFolderIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::create_directory("theirs");
  for (const char *name : {"save.srm", "save1.sav", "saveauto.sav"}) {
    fs::rename(std::string("saves/") + name, std::string("theirs/") + name);
    fs::create_symlink(std::string("../theirs/") + name, std::string("saves/") + name);
    ASSERT_EQ(lchown((std::string("saves/") + name).c_str(), 12345, 12345), 0);
  }
  ASSERT_EQ(chmod("saves", 01777), 0);
  const std::vector<uint8_t> battery = read_file_bytes("theirs/save.srm"), slot = read_file_bytes("theirs/save1.sav"),
                             autosave = read_file_bytes("theirs/saveauto.sav");
  ProgramRun r = play();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
  const size_t play_begins = r.err.find("entering main loop");
  const size_t battery_box = r.err.find("[Battery save is another user's link] The battery save " + cwd +
                                        "/saves/save.srm is a link another user owns, in a folder others can write: "
                                        "it is not followed. The game starts with an empty battery save, but this "
                                        "session's battery save will not be written: the link and what it leads to "
                                        "are kept as they are.");
  const size_t autosave_box = r.err.find("[Autosave will not be written] The autosave " + cwd +
                                         "/saves/saveauto.sav is a link another user owns, in a folder others can "
                                         "write: it is not followed.");
  EXPECT_LT(battery_box, play_begins) << r.err;
  EXPECT_LT(autosave_box, play_begins) << r.err;
  EXPECT_NE(r.err.find("Unable to load snapshot saves/saveauto.sav: another user's link in a shared folder"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("savestate: Slot 1 save failed: saves/save1.sav could not be written (another user's link in "
                       "a shared folder)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("exit: battery save not written, as said before play: "), std::string::npos) << r.err;
  EXPECT_EQ(read_file_bytes("theirs/save.srm"), battery);
  EXPECT_EQ(read_file_bytes("theirs/save1.sav"), slot);
  EXPECT_EQ(read_file_bytes("theirs/saveauto.sav"), autosave);
  for (const char *name : {"saves/save.srm", "saves/save1.sav", "saves/saveauto.sav"}) EXPECT_TRUE(fs::is_symlink(name));
}

// The player keeps slot 1, its picture and the autosave in a synced folder,
// linked from saves/: the next session's saves replace the files there, and
// the links stay.
TEST_F(SaveLinks, ALinkToASaveOfThisRomInAnotherFolderTakesTheSessionsSave) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::create_directory("sync");
  const char *names[] = {"save1.sav", "save1.sav.thumb", "saveauto.sav"};
  std::vector<std::vector<uint8_t>> before;
  for (const char *name : names) {
    fs::rename(std::string("saves/") + name, std::string("sync/") + name);
    fs::create_symlink(std::string("../sync/") + name, std::string("saves/") + name);
    before.push_back(read_file_bytes(std::string("sync/") + name));
  }
  // The picture is of the same frame each session: changed by hand, so
  // that a new one shows.
  before[1].back() ^= 0xFF;
  write_file_bytes("sync/save1.sav.thumb", before[1]);
  ProgramRun r = play();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("save failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("will not be written"), std::string::npos) << r.err;
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(names[i]);
    const std::string link = std::string("saves/") + names[i];
    EXPECT_TRUE(fs::is_symlink(link));
    const std::vector<uint8_t> now = read_file_bytes(std::string("sync/") + names[i]);
    EXPECT_EQ(now.size(), before[i].size());
    EXPECT_NE(now, before[i]);
  }
}

// rom.cfg is the program's own record of the ROM: a link at its name (here
// to a letter) is replaced by a file naming the ROM, and the letter stays.
TEST_F(SaveLinks, ALinkAtRomCfgIsReplacedByTheFileAndWhatItLedToIsKept) {
  fs::create_directory("notes");
  std::ofstream("notes/letter.txt") << kLetter;
  fs::create_symlink("notes/letter.txt", "rom.cfg");
  ProgramRun r = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(program_file_text("notes/letter.txt"), kLetter);
  EXPECT_FALSE(fs::is_symlink("rom.cfg"));
  EXPECT_EQ(program_file_text("rom.cfg"), fs::absolute("a.sfc").string() + "\n");
  EXPECT_NE(r.err.find("[Launcher] " + cwd + "/rom.cfg was a link to " + cwd + "/notes/letter.txt: a file naming "
                       "this ROM takes its place, and " + cwd + "/notes/letter.txt is kept as it is\n"),
            std::string::npos)
      << r.err;
}

}  // namespace save_links
