// End to end, on the moves a save's files make beside it: the brinmoor
// executable, copied into a fresh directory with the boot counter (battery
// RAM changes at every start, so every session writes its battery save), run
// without a window. Every link leads into the test's own folder: "sync"
// stands for a synced folder, "theirs" for another user's.
// - A battery save cut short once its temporary file was whole is finished
//   by the next start on the name as that start judged it: a newer save put
//   there at the very moment of the rename is played, and the temporary file
//   kept apart; beside the end of a link (a save kept in a synced folder)
//   too, where it has a name of its process's own.
// - A save kept apart (save.srm.long, saveauto.sav.refused,
//   save.srm.unfinished) never replaces a file put at that name meanwhile: it
//   takes the next free one.
// - Another user's slot picture in a shared saves folder, and another user's
//   link at the saves folder's own name in a shared game folder, stay theirs:
//   nothing is moved, removed or made through them, and the player is told.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/saves_folder.h"
#include "support/temp_dir.h"

namespace save_moves {

namespace fs = std::filesystem;

std::vector<uint8_t> battery_save(uint8_t first) {
  std::vector<uint8_t> bytes(0x2000, 0);
  bytes[0] = first;
  return bytes;
}

// A file of the player's, which no save may take the place of.
const char kNotes[] = "the player's own notes\n";

// The names in a folder that end in ".tmp".
std::vector<std::string> temporaries_in(const std::string &folder) {
  std::vector<std::string> found;
  for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
  }
  return found;
}

struct SaveMoves : ::testing::Test {
  TempDir dir;
  std::string cwd;
  void SetUp() override {
    fs::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    fs::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
    cwd = fs::current_path().string();
    fresh_saves_folder(file_sha256_hex("a.sfc"));
  }
  static ProgramRun play(const std::vector<std::string> &env = {}, const char *script = nullptr) {
    std::vector<std::string> all = {script ? "HALVEX_RUN_FRAMES=600" : "HALVEX_RUN_FRAMES=5"};
    all.insert(all.end(), env.begin(), env.end());
    return program_run_headless(script ? std::vector<std::string>{"--script", script, "a.sfc"}
                                        : std::vector<std::string>{"a.sfc"},
                                all);
  }
  // A run stopped at its seam: at the first stop `first` changes the files,
  // at every later one nothing does.
  static ProgramRun play_with_seam(const std::string &seam, const std::function<void()> &first, int *stops) {
    return program_run_headless_with_seam({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, seam,
                                          [&] {
                                            if (*stops == 1) first();
                                          },
                                          stops);
  }
};

// save.srm.tmp is a whole battery save that a kill cut short, beside the
// older save.srm it was to replace: the next start finishes it. A newer
// save.srm (another machine's, a sync tool's) arrives at the very moment of
// the rename, and the player's notes at save.srm.unfinished: the newer save
// is played, the temporary file is kept apart under the next free name, and
// the notes stay. Before, the rename took the newer save for the older one:
// it went to save.srm.bak, and the session's end wrote over it.
TEST_F(SaveMoves, ANewerSaveArrivingAtTheFinishOfAWholeTemporaryIsPlayedAndTheTemporaryKept) {
  const std::vector<uint8_t> older = battery_save(0x10), unfinished = battery_save(0x20), newer = battery_save(0x40);
  write_file_bytes("saves/save.srm", older);
  fs::last_write_time("saves/save.srm", fs::file_time_type::clock::now() - std::chrono::hours(24));
  write_file_bytes("saves/save.srm.tmp", unfinished);
  int stops = 0;
  ProgramRun r = play_with_seam(
      "rename:saves/save.srm",
      [&] {
        write_file_bytes("newer.srm", newer);
        fs::rename("newer.srm", "saves/save.srm");
        std::ofstream("saves/save.srm.unfinished") << kNotes;
      },
      &stops);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(stops, 1) << r.err;
  EXPECT_NE(r.err.find("[saves] saves/save.srm.tmp is a whole battery save cut short before it replaced "
                       "saves/save.srm, which was put there after it: saves/save.srm is played, and the unfinished "
                       "one is kept as saves/save.srm.unfinished-2\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("on screen: Unfinished battery save kept as save.srm.unfinished-2\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(program_file_text("saves/save.srm.unfinished") == kNotes);
  EXPECT_TRUE(read_file_bytes("saves/save.srm.unfinished-2") == unfinished);
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x41) << r.err;
  EXPECT_TRUE(read_file_bytes("saves/save.srm.bak") == newer);
  // Both stay whole through the sessions after it.
  for (int session = 0; session < 2; session++) {
    ProgramRun next = play();
    EXPECT_EQ(next.exit_code, 0) << next.err;
  }
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x43);
  EXPECT_TRUE(read_file_bytes("saves/save.srm.unfinished-2") == unfinished);
  EXPECT_TRUE(program_file_text("saves/save.srm.unfinished") == kNotes);
}

// The battery save is kept in a synced folder (saves/save.srm a link to
// sync/save.srm), where the session writes it under a temporary name of its
// process's own. Killed once that file was whole, before the save before it
// moved to its backup: the next start finishes it there, as it finishes
// save.srm.tmp in saves/, and says so; beside a save.srm put there after it
// (a sync), it keeps it apart and says so. One that is not whole is removed
// and said. Before, each was left in the synced folder for good, and nothing
// said. What is not the program's own there (another user's file of that
// form, a file of the player's of another form) stays.
TEST_F(SaveMoves, AKillBesideALinksEndOnceTheTemporaryIsWholeIsFinishedOrKeptByTheNextStart) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::create_directory("sync");
  fs::rename("saves/save.srm", "sync/save.srm");
  fs::create_symlink("../sync/save.srm", "saves/save.srm");
  const std::vector<uint8_t> before = read_file_bytes("sync/save.srm");
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB, "KILL_AT_RENAME=save.srm.bak"};
  ProgramRun killed = play(env);
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  const std::vector<std::string> left = temporaries_in("sync");
  ASSERT_EQ(left.size(), 1u);
  const std::string tmp = "sync/" + left[0];
  const std::vector<uint8_t> session = read_file_bytes(tmp);
  ASSERT_EQ(session.size(), 0x2000u);
  ASSERT_EQ(session[0], (uint8_t)(before[0] + 1));
  const std::string end = "saves/../sync/save.srm", tmp_said = "saves/../sync/" + left[0];

  // Finished: the session killed is played on.
  ProgramRun next = play();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("[saves] " + tmp_said + " is a whole battery save cut short before it replaced " + end +
                          ": finished it; the save it replaced is now " + end + ".bak\n"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(read_file_bytes("sync/save.srm")[0], (uint8_t)(session[0] + 1));
  EXPECT_TRUE(read_file_bytes("sync/save.srm.bak") == session);
  EXPECT_TRUE(temporaries_in("sync").empty());
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));

  // Beside a save.srm synced in after it: kept apart, and said.
  write_file_bytes(tmp, session);
  fs::last_write_time(tmp, fs::file_time_type::clock::now() - std::chrono::hours(24));
  const std::vector<uint8_t> synced = battery_save(0x60);
  write_file_bytes("sync/synced.srm", synced);
  fs::rename("sync/synced.srm", "sync/save.srm");
  ProgramRun kept = play();
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.err.find("[saves] " + tmp_said + " is a whole battery save cut short before it replaced " + end +
                          ", which was put there after it: " + end + " is played, and the unfinished one is kept as " +
                          end + ".unfinished\n"),
            std::string::npos)
      << kept.err;
  EXPECT_NE(kept.err.find("on screen: Unfinished battery save kept as save.srm.unfinished\n"), std::string::npos)
      << kept.err;
  EXPECT_TRUE(read_file_bytes("sync/save.srm.unfinished") == session);
  EXPECT_EQ(read_file_bytes("sync/save.srm")[0], 0x61);

  // Not whole (a kill before all of it reached the disk): removed, and said;
  // what is not the program's own stays. No process runs under the ids.
  write_file_bytes("sync/save.srm.99999998.tmp", std::vector<uint8_t>(0x2001, 0x77));
  std::ofstream("sync/save.srm.notes.tmp") << kNotes;
  const bool superuser = geteuid() == 0;
  if (superuser) {
    write_file_bytes("sync/save.srm.99999997.tmp", battery_save(0x70));
    ASSERT_EQ(lchown("sync/save.srm.99999997.tmp", 12345, 12345), 0);
  }
  ProgramRun swept = play();
  EXPECT_EQ(swept.exit_code, 0) << swept.err;
  EXPECT_NE(swept.err.find("[saves] removed saves/../sync/save.srm.99999998.tmp, left by a save that was cut short\n"),
            std::string::npos)
      << swept.err;
  EXPECT_FALSE(fs::exists("sync/save.srm.99999998.tmp"));
  EXPECT_TRUE(program_file_text("sync/save.srm.notes.tmp") == kNotes);
  if (superuser) {
    EXPECT_TRUE(read_file_bytes("sync/save.srm.99999997.tmp") == battery_save(0x70));
  }
  EXPECT_EQ(read_file_bytes("sync/save.srm")[0], 0x62);
}

// The save kept apart at the end (a battery save longer than battery RAM
// goes to save.srm.long, an autosave the start could not load to
// saveauto.sav.refused) takes a name nothing had taken when the start looked;
// the player puts a file of their own there at the very moment of the
// rename. It stays, and the save kept apart takes the next free name. Before,
// the rename replaced the player's file.
TEST_F(SaveMoves, ASaveKeptApartNeverReplacesAFilePutAtItsNameMeanwhile) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> longer = read_file_bytes("saves/save.srm");
  longer.insert(longer.end(), 16, 0xA5);
  const std::vector<uint8_t> damaged(40000, 0x5A);
  struct Case {
    const char *save;      // the save's name
    const char *autosave;  // config.ini's Autosave
    std::vector<uint8_t> bytes;
    const char *kept;  // where the start means to keep it
  } cases[] = {
      {"save.srm", "0", longer, "save.srm.long"},
      {"saveauto.sav", "1", damaged, "saveauto.sav.refused"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kept);
    std::ofstream("config.ini") << "[General]\nAutosave = " << c.autosave << "\n";
    write_file_bytes(std::string("saves/") + c.save, c.bytes);
    const std::string kept = std::string("saves/") + c.kept;
    int stops = 0;
    ProgramRun r = play_with_seam(std::string("rename:saves/") + c.save, [&] { std::ofstream(kept) << kNotes; },
                                  &stops);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stops, 1) << r.err;
    EXPECT_TRUE(program_file_text(kept) == kNotes);
    EXPECT_TRUE(read_file_bytes(kept + "-2") == c.bytes);
    EXPECT_NE(r.err.find(" moved to " + kept + "-2"), std::string::npos) << r.err;
  }
}

// The picture file a slot's thumbnail is kept in.
std::vector<uint8_t> slot_picture(uint8_t shade) {
  std::vector<uint8_t> bytes(12 + 128 * 112 * 4, shade);
  const uint32_t header[3] = {0x42485453, 128, 112};
  std::memcpy(bytes.data(), header, sizeof header);
  return bytes;
}

// In a saves folder others can write in, slot 1's picture (and one set
// aside by a save of theirs cut short) are another user's. Saving slot 1,
// as the player and as the superuser, moves and removes neither: the slot is
// not saved, as a slot whose picture cannot be written never is, and the
// log says whose the picture is. Before, the superuser's save moved the
// picture aside and removed it, and the start removed the one set aside.
TEST_F(SaveMoves, AnotherUsersSlotPictureStaysTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  std::ofstream("slot.script") << "wait 3\nsavestate 0\nwait 2\nquit\n";
  const std::vector<uint8_t> picture = slot_picture(0x33), aside = slot_picture(0x44);
  const char *const theirs[] = {"saves/save1.sav.thumb", "saves/save1.sav.thumb.aside-none"};
  for (const bool as_player : {false, true}) {
    SCOPED_TRACE(as_player ? "as the player" : "as the superuser");
    write_file_bytes(theirs[0], picture);
    write_file_bytes(theirs[1], aside);
    ASSERT_EQ(chmod("saves", 01777), 0);
    ProgramRun r;
    if (as_player) {
      r = program_run_headless_as_player({"--script", "slot.script", "a.sfc"}, {"HALVEX_RUN_FRAMES=600"},
                                         {theirs[0], theirs[1]});
    } else {
      for (const char *name : theirs) ASSERT_EQ(lchown(name, 12345, 12345), 0);
      r = play({}, "slot.script");
    }
    const std::string owner = as_player ? "daemon" : "user 12345";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("savestate: Slot 1 save failed: saves/save1.sav could not be written: its picture "
                         "saves/save1.sav.thumb could not be written (it is " + owner +
                         "'s file, in a folder others can write in, and only " + owner +
                         " can replace or move it); save to another slot, or ask " + owner +
                         " to move it out of the folder\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file_bytes(theirs[0]) == picture);
    EXPECT_TRUE(read_file_bytes(theirs[1]) == aside);
    EXPECT_FALSE(fs::exists("saves/save1.sav"));
  }
}

// The game's folder is one others can write in, and `saves` in it is another
// user's link to their own folder. Nothing is made through it (before, the
// superuser's run made a folder of this ROM's inside theirs), and the box
// before play names the link and what to do (before: "Permission denied").
TEST_F(SaveMoves, SavesAnotherUsersLinkInASharedGameFolderMakesNothingThroughIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
  fs::remove_all("saves");
  fs::create_directory("theirs");
  write_file_bytes("theirs/save.srm", battery_save(0x21));
  fs::create_symlink("theirs", "saves");
  for (const bool as_player : {false, true}) {
    SCOPED_TRACE(as_player ? "as the player" : "as the superuser");
    ASSERT_EQ(chmod(".", 01777), 0);
    ProgramRun r;
    if (as_player) {
      r = program_run_headless_as_player({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, {"saves", "theirs", "theirs/save.srm"});
    } else {
      for (const char *name : {"saves", "theirs", "theirs/save.srm"}) ASSERT_EQ(lchown(name, 12345, 12345), 0);
      r = play();
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(r.err.find("[Saves cannot be written] Saves cannot be written in " + cwd + ": " + cwd +
                         "/saves is a link another user owns, in a folder others can write: it is not followed, and "
                         "nothing is made through it. The game runs, but its battery save and savestates will be lost "
                         "when it ends. To save, close the game and start it from a folder of your own, or ask the "
                         "link's owner to remove it."),
              r.err.find("entering main loop"))
        << r.err;
    std::vector<std::string> in_theirs;
    for (const fs::directory_entry &e : fs::directory_iterator("theirs")) in_theirs.push_back(e.path().filename());
    EXPECT_EQ(in_theirs, std::vector<std::string>{"save.srm"});
    EXPECT_TRUE(read_file_bytes("theirs/save.srm") == battery_save(0x21));
  }
  ASSERT_EQ(chmod(".", 0755), 0);
}

// What a folder holds, name by name: whose each entry is, and its length
// and a hash of its bytes (a link's text), no link followed.
std::map<std::string, std::pair<uid_t, std::string>> folder_as_it_stands(const std::string &folder) {
  std::map<std::string, std::pair<uid_t, std::string>> held;
  for (const fs::directory_entry &e : fs::directory_iterator(folder)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    const std::string bytes =
        S_ISLNK(st.st_mode) ? fs::read_symlink(e.path()).string() : program_file_text(e.path().string());
    held[e.path().filename().string()] = {
        st.st_uid, std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes))};
  }
  return held;
}

// The game folder is one others can write in, and `saves` in it is another
// user's link to their own folder, which holds their session of this ROM (in
// the older numbering, as far as the player's run can tell: their note
// cannot be read through their link), a whole temporary slot of theirs and a
// picture one of their saves set aside. As the superuser, and as another
// player where their folder is open to all, the start renumbers, settles,
// moves and removes nothing of theirs, and the box says why. Before, their
// slot and its picture were renamed to ".renumber", and both leftovers
// removed, by paths the kernel resolved through their link.
TEST_F(SaveMoves, NothingOfAnotherUsersFolderBehindTheirLinkIsRenumberedMovedOrRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
  fs::remove_all("saves");
  const std::vector<std::string> theirs = {"theirs",
                                           "theirs/rom.sha256",
                                           "theirs/slot-numbering.txt",
                                           "theirs/save.srm",
                                           "theirs/saveauto.sav",
                                           "theirs/save1.sav",
                                           "theirs/save1.sav.thumb",
                                           "theirs/save1.sav.tmp",
                                           "theirs/save1.sav.thumb.aside-none",
                                           "saves"};
  for (const bool as_player : {false, true}) {
    SCOPED_TRACE(as_player ? "as another player" : "as the superuser");
    fs::remove_all("theirs");
    fs::remove("saves");
    fs::create_directory("theirs");
    std::ofstream("theirs/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
    std::ofstream("theirs/slot-numbering.txt") << "slot files numbered as players see them: save1.sav is slot 1\n";
    write_file_bytes("theirs/save.srm", battery_save(0x21));
    write_file_bytes("theirs/saveauto.sav", std::vector<uint8_t>(300, 0x31));
    write_file_bytes("theirs/save1.sav", std::vector<uint8_t>(300, 0x41));
    write_file_bytes("theirs/save1.sav.thumb", slot_picture(0x51));
    write_file_bytes("theirs/save1.sav.tmp", std::vector<uint8_t>(300, 0x61));
    write_file_bytes("theirs/save1.sav.thumb.aside-none", slot_picture(0x71));
    fs::create_symlink("theirs", "saves");
    ASSERT_EQ(chmod(".", 01777), 0);
    ProgramRun r;
    if (as_player) {
      ASSERT_EQ(chmod("theirs", 0777), 0);
      r = program_run_headless_as_player({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, theirs);
    } else {
      for (const std::string &name : theirs) ASSERT_EQ(lchown(name.c_str(), 12345, 12345), 0);
      const auto before = folder_as_it_stands("theirs");
      r = play();
      EXPECT_EQ(folder_as_it_stands("theirs"), before);
    }
    const auto after = folder_as_it_stands("theirs");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(cwd + "/saves is a link another user owns, in a folder others can write: it is not followed, "
                         "and nothing is made through it."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("renumber"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[saves] removed"), std::string::npos) << r.err;
    std::vector<std::string> names;
    for (const auto &[name, held] : after) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"rom.sha256", "save.srm", "save1.sav", "save1.sav.thumb",
                                               "save1.sav.thumb.aside-none", "save1.sav.tmp", "saveauto.sav",
                                               "slot-numbering.txt"}));
    for (const auto &[name, held] : after) EXPECT_NE(held.first, geteuid()) << name;
    EXPECT_TRUE(read_file_bytes("theirs/save1.sav") == std::vector<uint8_t>(300, 0x41));
    EXPECT_TRUE(read_file_bytes("theirs/save1.sav.tmp") == std::vector<uint8_t>(300, 0x61));
    EXPECT_TRUE(read_file_bytes("theirs/save1.sav.thumb.aside-none") == slot_picture(0x71));
    ASSERT_EQ(chmod(".", 0755), 0);
  }
}

// `saves` is another user's own folder, in a shared game folder, or at the
// end of the player's own `saves` link into a shared folder. Nothing of
// theirs is read or written, and every word says it as a folder: the box
// with a remedy the player can follow, and the end's line. Before, the log
// said "saves belongs to another ROM", the box "a link another user owns"
// (naming the player's own link as theirs), and the notice "Saves kept
// apart (another ROM)".
TEST_F(SaveMoves, AnotherUsersFolderAsTheSavesFolderIsSaidAsAFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's folder";
  struct Case {
    const char *name;
    const char *folder;  // their folder
    const char *remedy;
  } cases[] = {
      {"saves their folder", "saves", "or ask the folder's owner to move it out of the shared folder."},
      {"the player's saves link to their folder", "shared/theirs", "or make the link saves lead to a folder of your own."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("saves");
    fs::remove_all("shared");
    const bool linked = std::string(c.folder) != "saves";
    if (linked) {
      fs::create_directory("shared");
      ASSERT_EQ(chmod("shared", 01777), 0);
      fs::create_symlink(c.folder, "saves");
    } else {
      ASSERT_EQ(chmod(".", 01777), 0);
    }
    fs::create_directory(c.folder);
    const std::string folder = c.folder;
    std::ofstream(folder + "/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
    write_file_bytes(folder + "/save.srm", battery_save(0x21));
    ASSERT_EQ(chmod(c.folder, 0777), 0);
    for (const std::string &name : {folder, folder + "/rom.sha256", folder + "/save.srm"})
      ASSERT_EQ(lchown(name.c_str(), 12345, 12345), 0);
    const auto before = folder_as_it_stands(folder);
    ProgramRun r = play();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folder_as_it_stands(folder), before);
    EXPECT_NE(r.err.find(" is another user's folder in a shared folder: it is not entered, and nothing of theirs is "
                         "read or written. The game runs, but its battery save and savestates will be lost when it "
                         "ends. To save, close the game and start it from a folder of your own, " +
                         std::string(c.remedy)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("saves cannot be written ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": another user's folder in a shared folder)"), std::string::npos) << r.err;
    for (const char *wrong : {"belongs to another ROM", "a link another user owns", "another ROM)",
                              "another user's link in a shared folder"})
      EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
    ASSERT_EQ(chmod(".", 0755), 0);
  }
}

// Whether this system runs a program in a PID namespace of its own (as a
// launcher does): the superuser's, where the kernel lets it.
bool pid_namespaces_work(void) {
  return geteuid() == 0 && std::system("unshare -pf --kill-child --mount-proc true >/dev/null 2>&1") == 0;
}

// ./brinmoor as a launcher runs it: in a PID namespace of its own, where
// it has the same process number at every start.
void run_in_pid_namespace(void) {
  fs::rename("brinmoor", "brinmoor.real");
  std::ofstream("brinmoor") << "#!/bin/sh\nexec unshare -pf --kill-child --mount-proc sh -c "
                               "'./brinmoor.real \"$@\"; exit $?' sh \"$@\"\n";
  fs::permissions("brinmoor", fs::perms::owner_all);
}

// A run killed where it stops at its seam (HALVEX_SAVE_SEAM), as a power cut
// there would: the exit code, 128 + 9 when killed there.
int killed_at_seam(const std::string &seam) {
  const pid_t pid = program_start({"a.sfc"}, program_env_with(program_headless_env(),
                                                                {"HALVEX_RUN_FRAMES=5", "HALVEX_SAVE_SEAM=" + seam}),
                                  "run.out", "run.err", 60);
  if (pid > 0 && program_file_says_within("run.err", "[seam] rename " + seam.substr(seam.find(':') + 1), 60))
    kill(pid, SIGKILL);
  return program_wait_exit(pid, 60);
}

// Under a launcher that runs every start in a PID namespace of its own, a
// session whose battery save is kept in a synced folder is killed at the
// rename of its whole temporary file, which bears the number every start
// has. The next starts take it for what it is, a leftover: the first
// finishes it and says so, and both end well with no temporary file left.
// Before, every later session ended "could not be written (File exists)",
// exit 4, and the killed session's save was never finished.
TEST_F(SaveMoves, ATemporaryBesideALinksEndBearingTheStartsOwnNumberIsALeftover) {
  if (!pid_namespaces_work()) GTEST_SKIP() << "no PID namespace for this run";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::create_directory("sync");
  fs::rename("saves/save.srm", "sync/save.srm");
  fs::create_symlink("../sync/save.srm", "saves/save.srm");
  run_in_pid_namespace();
  ASSERT_EQ(killed_at_seam("rename:saves/save.srm"), 128 + SIGKILL) << program_file_text("run.err");
  const std::vector<std::string> left = temporaries_in("sync");
  ASSERT_EQ(left.size(), 1u);
  const std::vector<uint8_t> session = read_file_bytes("sync/" + left[0]);
  ASSERT_EQ(session.size(), 0x2000u);
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start);
    ProgramRun next = play();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    if (start == 0) {
      EXPECT_NE(next.err.find("[saves] saves/../sync/" + left[0] + " is a whole battery save cut short before it "
                              "replaced saves/../sync/save.srm: finished it"),
                std::string::npos)
          << next.err;
    }
    EXPECT_TRUE(temporaries_in("sync").empty());
  }
  EXPECT_EQ(read_file_bytes("sync/save.srm")[0], (uint8_t)(session[0] + 2));
}

// The same kill for the autosave kept in a synced folder: the next start
// keeps the whole state apart and says so; no temporary file is left.
// Before, it stayed in the synced folder for good, unsaid.
TEST_F(SaveMoves, AnAutosaveCutShortBesideALinksEndIsSettled) {
  if (!pid_namespaces_work()) GTEST_SKIP() << "no PID namespace for this run";
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_TRUE(fs::exists("saves/saveauto.sav")) << first.err;
  fs::create_directory("sync");
  fs::rename("saves/saveauto.sav", "sync/saveauto.sav");
  fs::create_symlink("../sync/saveauto.sav", "saves/saveauto.sav");
  run_in_pid_namespace();
  ASSERT_EQ(killed_at_seam("rename:saves/saveauto.sav"), 128 + SIGKILL) << program_file_text("run.err");
  const std::vector<std::string> left = temporaries_in("sync");
  ASSERT_EQ(left.size(), 1u);
  const std::vector<uint8_t> session = read_file_bytes("sync/" + left[0]);
  ProgramRun next = play();
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("[saves] saves/../sync/" + left[0] + " is a whole state cut short before it was moved into "
                          "place at saves/../sync/saveauto.sav: it is kept as saves/../sync/saveauto.sav.unfinished\n"),
            std::string::npos)
      << next.err;
  EXPECT_TRUE(read_file_bytes("sync/saveauto.sav.unfinished") == session);
  EXPECT_TRUE(temporaries_in("sync").empty());
}

// Another user has put empty files at every temporary name the program's
// process numbers give beside the battery save: in a shared folder the
// save's link leads into, and in a shared saves folder. The player's
// session saves all the same, under a name no one took, and a superuser's
// run removes none of theirs. Before, every session ended "could not be
// written (File exists)", exit 4, with the remedy "free room on the disk";
// and in the saves folder the superuser's run removed the one at its own
// number.
TEST_F(SaveMoves, AnotherUsersFilesAtTheTemporaryNamesNeitherStopTheSaveNorGo) {
  if (!pid_namespaces_work()) GTEST_SKIP() << "no PID namespace for this run";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  run_in_pid_namespace();
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "a shared folder the link leads into" : "a shared saves folder");
    const std::string folder = linked ? "sync" : "saves";
    if (linked) {
      fs::create_directory("sync");
      fs::rename("saves/save.srm", "sync/save.srm");
      fs::create_symlink("../sync/save.srm", "saves/save.srm");
    }
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    std::vector<std::string> theirs = {folder + "/save.srm.tmp"};
    for (int n = 1; n <= 64; n++) theirs.push_back(folder + "/save.srm." + std::to_string(n) + ".tmp");
    for (const std::string &name : theirs) {
      std::ofstream(name).flush();
      ASSERT_EQ(lchown(name.c_str(), 12345, 12345), 0);
    }
    const uint8_t before = read_file_bytes(folder + "/save.srm")[0];
    ProgramRun r = play();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file_bytes(folder + "/save.srm")[0], (uint8_t)(before + 1)) << r.err;
    for (const std::string &name : theirs) {
      struct stat st;
      EXPECT_EQ(lstat(name.c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_uid, 12345u) << name;
    }
    EXPECT_EQ(temporaries_in(folder).size(), theirs.size());
    if (linked) {
      fs::remove("saves/save.srm");
      fs::rename("sync/save.srm", "saves/save.srm");
    }
  }
}

}  // namespace save_moves
