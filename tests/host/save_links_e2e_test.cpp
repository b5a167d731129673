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
// And on what a save pack unpacked into saves/ may hold (unzip and tar
// restore links), every link leading into the test's own folder: "system"
// stands in for a system folder, "pictures" and "notes" for the player's
// files, "sync" for a synced folder.
// - A link at a save's name is followed only to that save's own file name,
//   and to a file there of that save's kind: a link to a name not there yet
//   in another folder creates nothing there, a link to a picture or a letter
//   leaves it as it is, and the save is said not written before play (the
//   battery save, the autosave) or when the slot is saved; a slot linked to
//   a letter is no save to load.
// - A synced folder's own save.srm and saveauto.sav, there or not yet, are
//   still written through their links; a file or folder of the player's
//   beside them at a temporary name stays as it is.
// - The names the program makes for itself (the probe, the note on the slot
//   numbering) never follow a link.
// - Another user's files in a shared saves folder are never the player's:
//   their temporary battery save is never finished, and what their link at
//   the autosave's name leads to is never opened.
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
#include "support/saves_folder.h"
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
    fs::create_directories("system/cron.d");
    fs::create_directory("notes");
    std::ofstream("notes/letter.txt") << kLetter;
  }
  // This ROM's saves folder, in this build's numbering, with nothing in it.
  void fresh_saves() { fresh_saves_folder(file_sha256_hex("a.sfc")); }
  ProgramRun play(const std::vector<std::string> &env = {}) {
    std::vector<std::string> all = {"HALVEX_RUN_FRAMES=600"};
    all.insert(all.end(), env.begin(), env.end());
    return program_run_headless({"--script", "slots.script", "a.sfc"}, all);
  }
};

bool is_fifo(const char *path) { return fs::status(path).type() == fs::file_type::fifo; }

// Each name a session saves in, a link to a letter or to a FIFO outside
// saves/ (a device's stand-in): the letter keeps its bytes, the FIFO stays a
// FIFO, the link stays, and the save is said lost where the player looks.
TEST_F(SaveLinks, ALinkToWhatIsNoSaveOfThisRomIsLeftAsItIsAndTheSaveIsSaidLost) {
  const std::string autosave_box = "[Autosave will not be written] The autosave " + cwd + "/saves/saveauto.sav is a "
                                   "link to " + cwd + "/elsewhere/target, ";
  const std::string autosave_rest = " The game plays, but this session's autosave will not be written: the link and "
                                    "what it leads to are kept as they are. Close the game and remove that link (or "
                                    "point it at a savestate of this ROM) to keep the autosave again.\n";
  struct Case {
    const char *name;
    bool fifo;
    std::string said;  // in the log, before play for the autosave
  } cases[] = {
      {"saves/saveauto.sav", false, autosave_box + "a file of another name." + autosave_rest},
      {"saves/saveauto.sav", true,
       autosave_box + "which is not a file but a FIFO, a device, a socket or a folder." + autosave_rest},
      {"saves/save1.sav", false,
       "savestate: Slot 1 save failed: saves/save1.sav could not be written (a link to a file of another name)\n"},
      {"saves/save1.sav", true,
       "savestate: Slot 1 save failed: saves/save1.sav could not be written (a link to a FIFO, a device or a "
       "socket)\n"},
      {"saves/savequick.sav", false,
       "savestate: Quick save failed: saves/savequick.sav could not be written (a link to a file of another name)\n"},
      {"saves/save1.sav.thumb", false,
       "savestate: Slot 1 save failed: saves/save1.sav could not be written: its picture saves/save1.sav.thumb "
       "could not be written (a link to a file of another name)\n"},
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

// A pack's link at a save's name to a name not there yet in a folder that is
// there (a system folder): nothing is created there, and the save is said
// not written, before play or when the slot is saved. config.ini, which a
// start creates when it is missing, is not created there either.
TEST_F(SaveLinks, ALinkToANameNotThereYetElsewhereCreatesNothing) {
  struct Case {
    const char *name;
    std::string said;
    bool before_play;
  } cases[] = {
      {"saves/save.srm",
       "[Battery save link not followed] The battery save " + cwd + "/saves/save.srm is a link to " + cwd +
           "/system/cron.d/planted, a file of another name: it is not followed. The game starts with an empty "
           "battery save, but this session's battery save will not be written: the link and what it leads to are "
           "kept as they are.",
       true},
      {"saves/saveauto.sav",
       "[Autosave will not be written] The autosave " + cwd + "/saves/saveauto.sav is a link to " + cwd +
           "/system/cron.d/planted, a file of another name.",
       true},
      {"saves/save1.sav",
       "savestate: Slot 1 save failed: saves/save1.sav could not be written (a link to a file of another name)\n",
       false},
      {"config.ini", "[config.ini] using the game's default settings; they are not saved\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *name : {"saves/save.srm", "saves/saveauto.sav", "saves/save1.sav", "config.ini"})
      fs::remove(name);
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
    fs::remove(c.name);
    fs::create_symlink(cwd + "/system/cron.d/planted", c.name);
    ProgramRun r = play();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("system/cron.d/planted"));
    EXPECT_TRUE(fs::is_empty("system/cron.d"));
    EXPECT_TRUE(fs::is_symlink(c.name));
    const size_t said = r.err.find(c.said);
    EXPECT_NE(said, std::string::npos) << r.err;
    if (c.before_play) {
      EXPECT_LT(said, r.err.find("entering main loop")) << r.err;
    }
  }
}

// save.srm a link to a picture, or to a letter: neither is read as battery
// RAM nor replaced, nor moved to a backup, in two sessions; said before play.
TEST_F(SaveLinks, ABatterySaveLinkToAPictureOrALetterLeavesItAsItIs) {
  fs::create_directory("pictures");
  std::vector<uint8_t> photo(1000000);
  for (size_t i = 0; i < photo.size(); i++) photo[i] = (uint8_t)(i * 7 + i / 251);
  write_file_bytes("pictures/holiday.jpg", photo);
  struct Case {
    const char *target;
    std::string what;
  } cases[] = {
      {"../pictures/holiday.jpg", cwd + "/pictures/holiday.jpg, a file of another name"},
      {"../notes/letter.txt", cwd + "/notes/letter.txt, a file of another name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    fs::remove("saves/save.srm");
    fs::create_symlink(c.target, "saves/save.srm");
    for (int session = 0; session < 2; session++) {
      ProgramRun r = play();
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.err.find("[Battery save link not followed] The battery save " + cwd +
                           "/saves/save.srm is a link to " + c.what + ": it is not followed."),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(read_file_bytes("pictures/holiday.jpg") == photo);
    EXPECT_TRUE(program_file_text("notes/letter.txt") == kLetter);
    EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
    for (const char *beside : {"pictures/holiday.jpg.bak", "pictures/holiday.jpg.short", "notes/letter.txt.bak",
                               "notes/letter.txt.short", "notes/letter.txt.tmp", "pictures/holiday.jpg.tmp"})
      EXPECT_FALSE(fs::exists(beside)) << beside;
  }
}

// The player keeps the battery save and the autosave in a synced folder,
// linked from saves/ before either is there: the first session writes them
// there, the next writes over the battery save (its previous one moved to
// the backup beside it), and the links stay. A file and an empty
// folder of the player's beside them, at the names a save's temporary file
// would take, stay as they are.
TEST_F(SaveLinks, ASyncedFoldersOwnSavesAreWrittenThroughTheirLinks) {
  fs::create_directory("sync");
  fs::create_symlink("../sync/save.srm", "saves/save.srm");
  fs::create_symlink("../sync/saveauto.sav", "saves/saveauto.sav");
  fs::create_symlink("../sync/save1.sav", "saves/save1.sav");
  std::ofstream("sync/save1.sav.tmp") << "the player's own notes\n";
  fs::create_directory("sync/saveauto.sav.tmp");
  fs::create_directory("sync/save.srm.tmp");
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err.find("will not be written"), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("save failed"), std::string::npos) << first.err;
  const std::vector<uint8_t> battery = read_file_bytes("sync/save.srm");
  ASSERT_EQ(battery.size(), 0x2000u);
  ASSERT_TRUE(fs::exists("sync/saveauto.sav"));
  ASSERT_TRUE(fs::exists("sync/save1.sav"));
  // Without the autosave, the next start boots, and battery RAM changes.
  fs::remove("sync/saveauto.sav");
  ProgramRun second = play();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(read_file_bytes("sync/save.srm").size(), 0x2000u);
  EXPECT_EQ(read_file_bytes("sync/save.srm")[0], (uint8_t)(battery[0] + 1));
  EXPECT_TRUE(read_file_bytes("sync/save.srm.bak") == battery);
  EXPECT_TRUE(fs::exists("sync/saveauto.sav"));
  for (const char *link : {"saves/save.srm", "saves/saveauto.sav", "saves/save1.sav"}) EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(program_file_text("sync/save1.sav.tmp"), "the player's own notes\n");
  EXPECT_TRUE(fs::is_directory("sync/saveauto.sav.tmp"));
  EXPECT_TRUE(fs::is_directory("sync/save.srm.tmp"));
  // No temporary file of the program's is left beside them.
  for (const fs::directory_entry &entry : fs::directory_iterator("sync")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) {
      EXPECT_TRUE(name == "save1.sav.tmp" || name == "saveauto.sav.tmp" || name == "save.srm.tmp") << name;
    }
  }
}

// The probe of whether a folder takes saves and the note on the slot
// numbering are the program's own: a link at either name (the probe's in the
// synced folder the battery save is kept in) to a letter leaves the letter
// as it is.
TEST_F(SaveLinks, NamesTheProgramMakesForItselfNeverFollowALink) {
  fs::create_directory("sync");
  fs::create_symlink("../sync/save.srm", "saves/save.srm");
  fs::create_symlink("../notes/letter.txt", "sync/.write-probe");
  std::ofstream("notes/numbering.txt") << kLetter;
  fs::remove("saves/slot-numbering.txt");
  fs::create_symlink("../notes/numbering.txt", "saves/slot-numbering.txt");
  ProgramRun r = play();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(program_file_text("notes/letter.txt") == kLetter);
  EXPECT_TRUE(program_file_text("notes/numbering.txt") == kLetter);
  EXPECT_TRUE(fs::is_symlink("sync/.write-probe"));
  EXPECT_TRUE(fs::exists("sync/save.srm"));
}

// A slot whose file is a link to a letter is no save to load: a script's
// load of it fails, and says why in the log as a slot key's does, and the
// letter stays as it is.
TEST_F(SaveLinks, ASlotLinkedToALetterIsNoSaveToLoad) {
  fs::create_symlink("../notes/letter.txt", "saves/save1.sav");
  std::ofstream("load.script") << "wait 3\nloadstate 0\nwait 2\nquit\n";
  ProgramRun r = program_run_headless({"--script", "load.script", "a.sfc"}, {"HALVEX_RUN_FRAMES=600"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Unable to load snapshot saves/save1.sav: a link to a file of another name\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("savestate: Slot 1 load failed: a link to a file of another name\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(program_file_text("notes/letter.txt") == kLetter);
  EXPECT_TRUE(fs::is_symlink("saves/save1.sav"));
}

// In a shared saves folder (sticky, open to all, another user's), another
// user plants a whole temporary battery save, newer than the player's: it
// is never finished over the player's save, nor removed, and the player's
// sessions save as ever.
TEST_F(SaveLinks, AnotherUsersTemporaryBatterySaveIsNeverTakenForThePlayers) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  // Every session boots, and so writes its battery save.
  std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
  ProgramRun first = program_run_headless_as_player({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const uint8_t count = read_file_bytes("saves/save.srm")[0];
  const std::vector<uint8_t> planted(0x2000, 0xE7);
  write_file_bytes("saves/save.srm.tmp", planted);
  ASSERT_EQ(chmod("saves/save.srm.tmp", 0644), 0);
  ASSERT_EQ(chmod("saves", 01777), 0);
  for (int session = 1; session <= 2; session++) {
    SCOPED_TRACE(session);
    ProgramRun r = program_run_headless_as_player({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, {"saves", "saves/save.srm.tmp"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("finished it"), std::string::npos) << r.err;
    const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm"), backup = read_file_bytes("saves/save.srm.bak");
    ASSERT_EQ(battery.size(), 0x2000u);
    ASSERT_EQ(backup.size(), 0x2000u);
    EXPECT_EQ(battery[0], (uint8_t)(count + session));
    EXPECT_EQ(backup[0], (uint8_t)(count + session - 1));
    EXPECT_TRUE(read_file_bytes("saves/save.srm.tmp") == planted);
  }
}

// Another user's link at the autosave's name in a shared saves folder, to an
// autosave of this ROM: the start never opens what it leads to (the preload
// ends the program at such an open).
TEST_F(SaveLinks, WhatAnotherUsersAutosaveLinkLeadsToIsNeverOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::create_directory("theirs");
  fs::rename("saves/saveauto.sav", "theirs/saveauto.sav");
  fs::create_symlink("../theirs/saveauto.sav", "saves/saveauto.sav");
  ASSERT_EQ(lchown("saves/saveauto.sav", 12345, 12345), 0);
  ASSERT_EQ(chmod("saves", 01777), 0);
  const std::vector<uint8_t> autosave = read_file_bytes("theirs/saveauto.sav");
  ProgramRun r = play({std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB, "KILL_AT_OPEN=saveauto.sav"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[Autosave will not be written]"), std::string::npos) << r.err;
  EXPECT_TRUE(read_file_bytes("theirs/saveauto.sav") == autosave);
}

// saves/brinmoor.srm, the older builds' battery save name, a link a save pack
// brought: to a private letter beside the pack, nothing of the letter reaches
// saves/ (not as the battery save, its short copy nor the autosave); to a
// private save of that name, the save is migrated and stays as private as
// the file it came from.
TEST_F(SaveLinks, TheOlderNameIsReadByTheBatterySavesRuleAndItsCopyStaysPrivate) {
  fs::create_directory("private");
  const std::string secret = "the key is under the third stone";
  std::ofstream("private/letter.txt") << "Dear Bob,\n" << secret << ".\n";
  ASSERT_EQ(chmod("private/letter.txt", 0600), 0);
  fs::create_symlink("../private/letter.txt", "saves/brinmoor.srm");
  ProgramRun r = play();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("migrated legacy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("saves/brinmoor.srm is a link to a file of another name (saves/../private/letter.txt): not "
                       "followed, and not migrated"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(saves_hold(secret));
  EXPECT_TRUE(fs::is_symlink("saves/brinmoor.srm"));

  fresh_saves();
  std::vector<uint8_t> save(0x2000, 0x42);
  write_file_bytes("private/brinmoor.srm", save);
  ASSERT_EQ(chmod("private/brinmoor.srm", 0600), 0);
  fs::create_symlink("../private/brinmoor.srm", "saves/brinmoor.srm");
  r = play();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[saves] migrated legacy saves/brinmoor.srm -> saves/save.srm"), std::string::npos) << r.err;
  for (const char *copy : {"saves/save.srm", "saves/save.srm.bak"}) {
    SCOPED_TRACE(copy);
    struct stat st = {};
    ASSERT_EQ(stat(copy, &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  EXPECT_TRUE(read_file_bytes("saves/save.srm.bak") == save);
}

// save.srm a link to a FIFO outside saves/ with a whole backup beside its
// end, or to a picture: what the battery save's rule refuses is never
// opened (the preload ends the program at such an open), nothing beside the
// link's end is played, and the start says the link is not followed.
TEST_F(SaveLinks, WhatTheBatterySavesRuleRefusesIsNeverOpenedNorIsAnythingBesideIt) {
  fs::create_directories("outside");
  fs::create_directories("pictures");
  ASSERT_EQ(mkfifo("outside/pipe", 0644), 0);
  const std::vector<uint8_t> beside(0x2000, 0x77), photo(300000, 0x5C);
  write_file_bytes("outside/pipe.bak", beside);
  write_file_bytes("pictures/holiday.jpg", photo);
  struct Case {
    const char *target;
    const char *never_opened;
  } cases[] = {
      {"../outside/pipe", "pipe"},
      {"../outside/pipe", "pipe.bak"},
      {"../pictures/holiday.jpg", "holiday.jpg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.target) + ", never opened: " + c.never_opened);
    fresh_saves();
    fs::create_symlink(c.target, "saves/save.srm");
    ProgramRun r = play({std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                         std::string("KILL_AT_OPEN=") + c.never_opened});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[Battery save link not followed] The battery save " + cwd + "/saves/save.srm is a link to "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("battery RAM read from"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
  }
  EXPECT_TRUE(is_fifo("outside/pipe"));
  EXPECT_TRUE(read_file_bytes("outside/pipe.bak") == beside);
  EXPECT_TRUE(read_file_bytes("pictures/holiday.jpg") == photo);
}

// saves/save.srm a link to sync/save.srm, the game's own save with bytes
// after battery RAM (another program's layout), or cut short: played through
// its link as it would be in saves/, the session's battery save written
// there, and the file that was read kept whole beside the link's end.
TEST_F(SaveLinks, ASyncedBatterySaveOfAnotherLengthPlaysThroughItsLinkAsInSaves) {
  std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<uint8_t> saved = read_file_bytes("saves/save.srm");
  ASSERT_EQ(saved.size(), 0x2000u);
  struct Case {
    long extra;
    const char *kept_as;
  } cases[] = {{16, "sync/save.srm.long"}, {512, "sync/save.srm.long"}, {-100, "sync/save.srm.short"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    fresh_saves();
    fs::remove_all("sync");
    fs::create_directory("sync");
    std::vector<uint8_t> synced = saved;
    synced.resize((size_t)((long)saved.size() + c.extra), 0xA5);
    write_file_bytes("sync/save.srm", synced);
    fs::create_symlink("../sync/save.srm", "saves/save.srm");
    ProgramRun r = play();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("not followed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
    const std::vector<uint8_t> now = read_file_bytes("sync/save.srm");
    ASSERT_EQ(now.size(), 0x2000u);
    // The boot counter went on from the save that was played.
    if (c.extra > 0) {
      EXPECT_EQ(now[0], (uint8_t)(saved[0] + 1));
    }
    EXPECT_TRUE(read_file_bytes(c.kept_as) == synced);
  }
}

}  // namespace save_links
