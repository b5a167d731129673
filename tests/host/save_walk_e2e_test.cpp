// End to end, on what a save's name leads to at the very moment it is read
// or replaced: the brinmoor executable, copied into a fresh directory with
// the boot counter (battery RAM changes at every start, so every session
// writes its battery save), run without a window. Every link leads into the
// test's own folder: "sync" stands for a synced folder, "private" for the
// player's own files, "shared" for a folder others can write in, "theirs"
// for another user's.
// - A save's name is walked once, and what the walk found is what is read
//   and what is replaced: the program stops itself at its seam
//   (HALVEX_SAVE_SEAM) just after the judgement, the test changes what the
//   link leads to, and nothing the rule would refuse is opened, copied or
//   replaced.
// - Another user's link standing as a folder on the way to a save is never
//   followed, and another user's folder in a shared folder on the way is
//   never entered, for the player and the superuser alike; the player's own
//   folder there, or the shared folder's owner's, is entered as ever.
// - A slot and the quick slot are loaded through a link only where their
//   save would write through it, and another user's slot in a shared saves
//   folder is never loaded as the player's.
// - A file of any size at a save's name is kept whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/saves_folder.h"
#include "support/temp_dir.h"

namespace save_walk {

namespace fs = std::filesystem;

const char kSecret[] = "the key is under the third stone";

struct SaveWalk : ::testing::Test {
  TempDir dir;
  std::string cwd;
  void SetUp() override {
    fs::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    fs::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
    cwd = fs::current_path().string();
    fresh_saves();
    fs::create_directory("private");
    std::ofstream("private/letter.txt") << "Dear Bob,\n" << kSecret << ".\n";
    ASSERT_EQ(chmod("private/letter.txt", 0600), 0);
  }
  // This ROM's saves folder, in this build's numbering, with nothing in it.
  void fresh_saves() { fresh_saves_folder(file_sha256_hex("a.sfc")); }
  // A save of saves/ moved into sync/, a synced folder, and linked from its
  // name, as a player keeps a save in sync.
  static void keep_in_sync(const std::string &name) {
    fs::create_directories("sync");
    fs::rename("saves/" + name, "sync/" + name);
    fs::create_symlink("../sync/" + name, "saves/" + name);
  }
  // A script ends the run itself; without one, a few frames are a session.
  static std::string frames(const char *script) {
    return script ? "HALVEX_RUN_FRAMES=600" : "HALVEX_RUN_FRAMES=5";
  }
  ProgramRun play(const std::vector<std::string> &env = {}, const char *script = nullptr) {
    std::vector<std::string> all = {frames(script)};
    all.insert(all.end(), env.begin(), env.end());
    std::vector<std::string> args = {"a.sfc"};
    if (script) args = {"--script", script, "a.sfc"};
    return program_run_headless(args, all);
  }
  // Runs the program with its seam at `seam` ("open:<name>" or
  // "rename:<name>"): each time it stops there, at_seam changes the name
  // under it, and the program goes on. *stops counts the stops.
  ProgramRun play_with_seam(const std::string &seam, const std::function<void()> &at_seam, int *stops,
                            const char *script = nullptr) {
    std::vector<std::string> args = {"a.sfc"};
    if (script) args = {"--script", script, "a.sfc"};
    return program_run_headless_with_seam(args, {frames(script)}, seam, at_seam, stops);
  }
};

// The end of a link in sync/ is exchanged, while the program holds its
// judgement, with a link of that name to the player's private letter (as
// anyone who can change names in a synced or shared folder can): the letter
// is never read, so none of it reaches saves/, and nothing is played from it.
// What is read is the very file judged: the older name's save is migrated,
// and the log says the file at its name was replaced meanwhile.
TEST_F(SaveWalk, ALinkEndSwappedBetweenTheJudgementAndTheOpenIsNeverRead) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
  ASSERT_EQ(battery.size(), 0x2000u);
  // The older builds' name of the battery save, and the battery save itself.
  for (const char *name : {"brinmoor.srm", "save.srm"}) {
    SCOPED_TRACE(name);
    fresh_saves();
    fs::remove_all("sync");
    fs::create_directory("sync");
    const std::string end = std::string("sync/") + name;
    write_file_bytes(end, battery);
    fs::create_symlink(std::string("../sync/") + name, std::string("saves/") + name);
    int stops = 0;
    ProgramRun r = play_with_seam(
        std::string("open:saves/") + name,
        [&] {
          if (fs::is_symlink(end)) return;
          fs::rename(end, end + ".real");
          fs::create_symlink("../private/letter.txt", end);
        },
        &stops);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(stops, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("[seam] open saves/") + name), std::string::npos) << r.err;
    EXPECT_FALSE(saves_hold(kSecret)) << r.err;
    if (std::string(name) == "brinmoor.srm") {
      EXPECT_NE(r.err.find("[saves] migrated legacy saves/brinmoor.srm -> saves/save.srm"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("[saves] saves/brinmoor.srm was replaced while the game read it: the save migrated is the "
                           "one it read, and the file there now is kept as it is"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err.find("migrated legacy"), std::string::npos) << r.err;
    }
    EXPECT_EQ(program_file_text("private/letter.txt"), std::string("Dear Bob,\n") + kSecret + ".\n");
    EXPECT_TRUE(read_file_bytes(end + ".real") == battery);
  }
}

// The autosave's link is judged by its bytes (a state of this ROM): the
// file opened to judge it is the very one loaded, whatever is put at the
// link's end after the judgement.
TEST_F(SaveWalk, TheAutosaveJudgedIsTheAutosaveLoaded) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  keep_in_sync("saveauto.sav");
  keep_in_sync("save.srm");
  std::vector<uint8_t> damaged(40000, 0x5A);
  int stops = 0;
  ProgramRun r = play_with_seam(
      "open:saves/saveauto.sav",
      [&] {
        if (fs::exists("sync/saveauto.sav.real")) return;
        fs::rename("sync/saveauto.sav", "sync/saveauto.sav.real");
        write_file_bytes("sync/saveauto.sav", damaged);
      },
      &stops);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GE(stops, 1) << r.err;
  EXPECT_NE(r.out.find("*** Loading the autosave: "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Unable to load snapshot"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Autosave not loaded"), std::string::npos) << r.err;
}

// While the program holds its judgement of a save's name, just before the
// rename that would replace it: a file of the player's (a sync's newer one)
// put in place of the slot's judged file stays, and the save says why; a
// folder on the way re-pointed at the player's private folder, which holds a
// file of the save's name, leaves that file as it was, and the save lands
// where it was judged to go.
TEST_F(SaveWalk, NothingButTheFileJudgedIsReplacedWhateverIsPutThereBeforeTheRename) {
  ProgramRun first = play({}, nullptr);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::ofstream("slot.script") << "wait 3\nsavestate 0\nwait 2\nquit\n";
  ProgramRun slot = play({}, "slot.script");
  ASSERT_EQ(slot.exit_code, 0) << slot.err;

  keep_in_sync("save1.sav");
  const std::vector<uint8_t> newer = read_file_bytes("sync/save1.sav");
  int stops = 0;
  ProgramRun r = play_with_seam(
      "rename:saves/save1.sav",
      [&] {
        fs::rename("sync/save1.sav", "sync/save1.sav.judged");
        fs::copy_file("sync/save1.sav.judged", "sync/save1.sav");
      },
      &stops, "slot.script");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stops, 1) << r.err;
  EXPECT_TRUE(read_file_bytes("sync/save1.sav") == newer);
  EXPECT_NE(r.err.find("savestate: Slot 1 save failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(it was replaced while the save was written, and is kept as it is)"), std::string::npos)
      << r.err;

  fresh_saves();
  fs::remove_all("sync");
  fs::create_directory("mysync");
  fs::copy_file("private/letter.txt", "private/save.srm");
  const std::vector<uint8_t> battery = read_file_bytes("private/save.srm");
  std::vector<uint8_t> save(0x2000, 0x11);
  write_file_bytes("mysync/save.srm", save);
  fs::create_symlink("mysync", "sync");
  fs::create_symlink("../sync/save.srm", "saves/save.srm");
  std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
  r = play_with_seam(
      "rename:saves/save.srm",
      [&] {
        fs::remove("sync");
        fs::create_symlink("private", "sync");
      },
      &stops);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stops, 1) << r.err;
  EXPECT_TRUE(read_file_bytes("private/save.srm") == battery);
  EXPECT_FALSE(fs::exists("private/save.srm.bak"));
  const std::vector<uint8_t> now = read_file_bytes("mysync/save.srm");
  ASSERT_EQ(now.size(), 0x2000u);
  EXPECT_EQ(now[0], (uint8_t)(save[0] + 1)) << r.err;
  EXPECT_TRUE(read_file_bytes("mysync/save.srm.bak") == save);
}

// save.srm and saveauto.sav lead through shared/mysync, a link another user
// put in a folder others can write in, to that user's own saves: never
// followed, for the player and for the superuser, whatever that user's
// files allow; the start says which link, and their files stay as they were.
TEST_F(SaveWalk, AnotherUsersLinkAsAFolderOnTheWayIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's link";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  fs::copy_file("saves/saveauto.sav", "autosave.kept");
  for (const bool as_player : {true, false}) {
    SCOPED_TRACE(as_player ? "as the player" : "as the superuser");
    fs::remove_all("shared");
    fs::remove_all("theirs");
    fs::create_directory("shared");
    fs::create_directory("theirs");
    const std::vector<uint8_t> their_save(0x2000, 0x33);
    write_file_bytes("theirs/save.srm", their_save);
    fs::copy_file("autosave.kept", "theirs/saveauto.sav");
    const std::vector<uint8_t> their_autosave = read_file_bytes("theirs/saveauto.sav");
    ASSERT_EQ(chmod("theirs", 0777), 0);
    ASSERT_EQ(chmod("theirs/save.srm", 0666), 0);
    ASSERT_EQ(chmod("theirs/saveauto.sav", 0666), 0);
    fs::create_symlink("../theirs", "shared/mysync");
    fresh_saves();
    fs::create_symlink("../shared/mysync/save.srm", "saves/save.srm");
    fs::create_symlink("../shared/mysync/saveauto.sav", "saves/saveauto.sav");
    ProgramRun r;
    if (as_player) {
      ASSERT_EQ(chmod("shared", 01777), 0);
      r = program_run_headless_as_player({"a.sfc"}, {frames(nullptr)},
                                         {"theirs", "theirs/save.srm", "theirs/saveauto.sav", "shared/mysync"});
    } else {
      ASSERT_EQ(lchown("shared/mysync", 12345, 12345), 0);
      ASSERT_EQ(chmod("shared", 01777), 0);
      r = play();
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t play_begins = r.err.find("entering main loop");
    EXPECT_LT(r.err.find("[Battery save is another user's link] The battery save " + cwd + "/saves/save.srm leads "
                         "through " + cwd + "/shared/mysync, a link another user owns, in a folder others can "
                         "write: it is not followed."),
              play_begins)
        << r.err;
    EXPECT_LT(r.err.find("[Autosave will not be written] The autosave " + cwd + "/saves/saveauto.sav leads through " +
                         cwd + "/shared/mysync, a link another user owns, in a folder others can write: it is not "
                         "followed."),
              play_begins)
        << r.err;
    EXPECT_EQ(r.err.find("*** Loading the autosave"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file_bytes("theirs/save.srm") == their_save);
    EXPECT_TRUE(read_file_bytes("theirs/saveauto.sav") == their_autosave);
    for (const char *name : {"theirs/save.srm.bak", "theirs/saveauto.sav.passed-over", "theirs/save.srm.long"})
      EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
    EXPECT_TRUE(fs::is_symlink("saves/saveauto.sav"));
  }
}

// Another user made shared/mysync, a folder of their own in a folder others
// can write in, and keeps their saves of this ROM there; the player's
// saves/ links one kind at a time into it. Their folder is never entered,
// to read or to write, for the player and the superuser alike: nothing of
// theirs is played, loaded, replaced or set beside, and the refusal names
// their folder.
TEST_F(SaveWalk, AnotherUsersFolderInASharedFolderOnTheWayIsNeverEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's folder";
  std::ofstream("every.script") << "wait 3\nloadstate 0\nwait 2\nloadstate 12\nwait 2\nsavestate 0\nwait 2\n"
                                   "savestate 12\nwait 2\nquit\n";
  ProgramRun made = play({}, "every.script");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::create_directory("kept");
  for (const char *name : {"saveauto.sav", "save1.sav", "save1.sav.thumb", "savequick.sav"})
    fs::copy_file(std::string("saves/") + name, std::string("kept/") + name);
  // A picture of the same frame is the same picture: theirs is changed, so
  // that one written over it shows.
  std::vector<uint8_t> picture = read_file_bytes("kept/save1.sav.thumb");
  picture.back() ^= 0xFF;
  write_file_bytes("kept/save1.sav.thumb", picture);
  write_file_bytes("kept/save.srm", std::vector<uint8_t>(0x2000, 0x41));
  write_file_bytes("kept/save.srm.bak", std::vector<uint8_t>(0x2000, 0x40));
  const std::string in_theirs = ", another user's folder in a shared folder";
  const std::string box_folder = " leads through " + cwd + "/shared/mysync" + in_theirs + ": it is not entered.";
  struct Case {
    const char *name;  // in saves/, a link to the file of that name in their folder
    std::vector<std::string> said;
  } cases[] = {
      {"save.srm",
       {"[Battery save is in another user's folder] The battery save " + cwd + "/saves/save.srm" + box_folder,
        "[saves] saves/save.srm leads through saves/../shared/mysync" + in_theirs + ": not followed;"}},
      {"save.srm.bak", {"[saves] saves/save.srm.bak leads through saves/../shared/mysync" + in_theirs + ": not read"}},
      {"saveauto.sav",
       {"[Autosave will not be written] The autosave " + cwd + "/saves/saveauto.sav" + box_folder,
        "Unable to load snapshot saves/saveauto.sav: another user's folder in a shared folder\n"}},
      {"save1.sav",
       {"savestate: Slot 1 load failed: another user's folder\n",
        "savestate: Slot 1 save failed: saves/save1.sav could not be written (another user's folder in a shared "
        "folder)\n"}},
      {"savequick.sav",
       {"savestate: Quick load failed: another user's folder\n",
        "savestate: Quick save failed: saves/savequick.sav could not be written (another user's folder in a shared "
        "folder)\n"}},
      {"save1.sav.thumb",
       {"savestate: Slot 1 save failed: saves/save1.sav could not be written: its picture saves/save1.sav.thumb "
        "could not be written (another user's folder in a shared folder)\n"}},
  };
  // Their folder as a listing of every name in it with its bytes.
  auto listing = [] {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const fs::directory_entry &e : fs::directory_iterator("shared/mysync"))
      files.push_back({e.path().filename().string(), read_file_bytes(e.path().string())});
    std::sort(files.begin(), files.end());
    return files;
  };
  for (const Case &c : cases) {
    for (const bool as_player : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (as_player ? ", as the player" : ", as the superuser"));
      fresh_saves();
      fs::remove_all("shared");
      fs::create_directories("shared/mysync");
      std::vector<std::string> theirs = {"shared/mysync"};
      for (const fs::directory_entry &e : fs::directory_iterator("kept")) {
        const std::string file = "shared/mysync/" + e.path().filename().string();
        fs::copy_file(e.path(), file);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        theirs.push_back(file);
      }
      ASSERT_EQ(chmod("shared/mysync", 0755), 0);
      ASSERT_EQ(chmod("shared", 01777), 0);
      fs::create_symlink(std::string("../shared/mysync/") + c.name, std::string("saves/") + c.name);
      const auto before = listing();
      ProgramRun r;
      if (as_player) {
        r = program_run_headless_as_player({"--script", "every.script", "a.sfc"}, {"HALVEX_RUN_FRAMES=600"}, theirs);
      } else {
        for (const std::string &file : theirs) ASSERT_EQ(lchown(file.c_str(), 12345, 12345), 0);
        r = play({}, "every.script");
      }
      EXPECT_EQ(r.exit_code, 0) << r.err;
      for (const std::string &said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
      EXPECT_EQ(r.err.find("battery RAM read from"), std::string::npos) << r.err;
      EXPECT_TRUE(listing() == before);
      EXPECT_TRUE(fs::is_symlink(std::string("saves/") + c.name));
    }
  }
}

// As ever, a folder in a shared folder that the player owns, or that the
// shared folder's owner owns, is entered: the player's battery save kept in
// it through a link is played and written there.
TEST_F(SaveWalk, APlayersOrTheSharedFolderOwnersFolderOnTheWayIsEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's folder";
  std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
  ASSERT_EQ(battery.size(), 0x2000u);
  for (const bool folder_the_players : {true, false}) {
    for (const bool as_player : {true, false}) {
      SCOPED_TRACE(std::string(folder_the_players ? "the player's folder" : "the shared folder owner's folder") +
                   (as_player ? ", as the player" : ", as the superuser"));
      fresh_saves();
      fs::remove_all("shared");
      fs::create_directories("shared/mysync");
      write_file_bytes("shared/mysync/save.srm", battery);
      ASSERT_EQ(chmod("shared/mysync", 01777), 0);
      ASSERT_EQ(chmod("shared", 01777), 0);
      fs::create_symlink("../shared/mysync/save.srm", "saves/save.srm");
      std::vector<std::string> another_users = {"shared"};
      if (!folder_the_players) another_users.push_back("shared/mysync");
      ProgramRun r;
      if (as_player) {
        r = program_run_headless_as_player({"a.sfc"}, {frames(nullptr)}, another_users);
      } else {
        for (const std::string &name : another_users) ASSERT_EQ(lchown(name.c_str(), 12345, 12345), 0);
        r = play();
      }
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err.find("not followed"), std::string::npos) << r.err;
      const std::vector<uint8_t> now = read_file_bytes("shared/mysync/save.srm");
      ASSERT_EQ(now.size(), 0x2000u);
      EXPECT_EQ(now[0], (uint8_t)(battery[0] + 1)) << r.err;
      EXPECT_TRUE(read_file_bytes("shared/mysync/save.srm.bak") == battery);
    }
  }
}

// Slot 1 and the quick slot are links, of their own names, to another ROM's
// state without a tag: their saves would not write through such a link, so
// their loads do not read through it; the screen and the log say why, and
// the battery save stays the game's own.
TEST_F(SaveWalk, ASlotBehindALinkItsSaveRefusesIsNotLoaded) {
  std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
  fs::create_directory("other");
  fs::copy_file("brinmoor", "other/brinmoor");
  fs::copy_file(test_rom_path("cpu_selfcheck_hirom"), "other/b.sfc");
  std::ofstream("other/config.ini") << "[General]\nAutosave = 0\n";
  std::ofstream("other/slot.script") << "wait 3\nsavestate 0\nwait 2\nquit\n";
  {
    const fs::path here = fs::current_path();
    fs::current_path("other");
    ProgramRun made = program_run_headless({"--script", "slot.script", "b.sfc"}, {"HALVEX_RUN_FRAMES=600"});
    fs::current_path(here);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // Without the tag of the ROM that made it, as an older build wrote states.
  std::vector<uint8_t> state = read_file_bytes("other/saves/save1.sav");
  ASSERT_GT(state.size(), 44u);
  state.resize(state.size() - 44);
  write_file_bytes("other/saves/save1.sav", state);
  write_file_bytes("other/saves/savequick.sav", state);

  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const uint8_t count = read_file_bytes("saves/save.srm")[0];
  fs::create_symlink("../other/saves/save1.sav", "saves/save1.sav");
  fs::create_symlink("../other/saves/savequick.sav", "saves/savequick.sav");
  std::ofstream("load.script") << "wait 3\nloadstate 0\nwait 2\nloadstate 12\nwait 2\nquit\n";
  ProgramRun r = play({}, "load.script");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("savestate: Slot 1 load failed: a link to a file of another kind\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("savestate: Quick load failed: a link to a file of another kind\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Unable to load snapshot saves/save1.sav: a link to a file of another kind"), std::string::npos)
      << r.err;
  const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
  ASSERT_EQ(battery.size(), 0x2000u);
  EXPECT_EQ(battery[0], (uint8_t)(count + 1));
  EXPECT_TRUE(read_file_bytes("other/saves/save1.sav") == state);

  // As ever: slot 2 behind a link of its own name to a state of this ROM in
  // a synced folder loads, and so does slot 3, an older build's state
  // without a tag, in saves/ itself.
  std::ofstream("mine.script") << "wait 3\nsavestate 1\nwait 2\nsavestate 2\nwait 2\nquit\n";
  ProgramRun mine = play({}, "mine.script");
  ASSERT_EQ(mine.exit_code, 0) << mine.err;
  keep_in_sync("save2.sav");
  std::vector<uint8_t> older = read_file_bytes("saves/save3.sav");
  older.resize(older.size() - 44);
  write_file_bytes("saves/save3.sav", older);
  std::ofstream("mine_load.script") << "wait 3\nloadstate 1\nwait 2\nloadstate 2\nwait 2\nquit\n";
  ProgramRun loads = play({}, "mine_load.script");
  EXPECT_EQ(loads.exit_code, 0) << loads.err;
  EXPECT_EQ(loads.err.find("load failed"), std::string::npos) << loads.err;
  EXPECT_NE(loads.out.find("*** Loading slot 2: saves/save2.sav"), std::string::npos) << loads.out;
  EXPECT_NE(loads.out.find("*** Loading slot 3: saves/save3.sav"), std::string::npos) << loads.out;
}

// In a saves folder others can write in, slot 1 and the quick slot are
// another user's files, states of this very ROM: never loaded as the
// player's, for the player and the superuser alike; a save onto slot 1 says
// whose the file is and what the player can do; their files stay as they
// were.
TEST_F(SaveWalk, AnotherUsersSlotInASharedSavesFolderIsNeverThePlayers) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
  std::ofstream("slots.script") << "wait 3\nsavestate 0\nwait 2\nsavestate 12\nwait 2\nquit\n";
  ProgramRun first = play({}, "slots.script");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<uint8_t> slot = read_file_bytes("saves/save1.sav"), quick = read_file_bytes("saves/savequick.sav");
  std::ofstream("turns.script") << "wait 3\nloadstate 0\nwait 2\nloadstate 12\nwait 2\nsavestate 0\nwait 2\nquit\n";
  // The superuser's run first, while the folder is the superuser's own; the
  // player's run hands it all to the player.
  for (const bool as_player : {false, true}) {
    SCOPED_TRACE(as_player ? "as the player" : "as the superuser");
    const uint8_t count = read_file_bytes("saves/save.srm")[0];
    ASSERT_EQ(chmod("saves", 01777), 0);
    ProgramRun r;
    if (as_player) {
      r = program_run_headless_as_player({"--script", "turns.script", "a.sfc"}, {"HALVEX_RUN_FRAMES=600"},
                                         {"saves/save1.sav", "saves/savequick.sav"});
    } else {
      ASSERT_EQ(lchown("saves/save1.sav", 12345, 12345), 0);
      ASSERT_EQ(lchown("saves/savequick.sav", 12345, 12345), 0);
      r = play({}, "turns.script");
    }
    const std::string owner = as_player ? "daemon" : "user 12345";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("savestate: Slot 1 load failed: another user's file\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("savestate: Quick load failed: another user's file\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("savestate: Slot 1 save failed: saves/save1.sav could not be written (it is " + owner +
                         "'s file, in a folder others can write in, and only " + owner +
                         " can replace or move it); save to another slot, or ask " + owner +
                         " to move it out of the folder\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(read_file_bytes("saves/save1.sav") == slot);
    EXPECT_TRUE(read_file_bytes("saves/savequick.sav") == quick);
    const std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
    ASSERT_EQ(battery.size(), 0x2000u);
    EXPECT_EQ(battery[0], (uint8_t)(count + 1));
  }
}

// A battery save of 64 MiB (the game's own first, another program's bytes
// after it) and an autosave with 20 MiB after its state: neither is a save
// the game can take whole, and both are kept whole in saves/ through two
// sessions, said before play.
TEST_F(SaveWalk, AFileOfAnySizeAtASavesNameIsKeptWhole) {
  ProgramRun first = play();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::vector<uint8_t> battery = read_file_bytes("saves/save.srm");
  std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
  battery.resize(64u << 20, 0xA5);
  autosave.resize(autosave.size() + (20u << 20), 0x5A);
  write_file_bytes("saves/save.srm", battery);
  write_file_bytes("saves/saveauto.sav", autosave);
  for (int session = 1; session <= 2; session++) {
    SCOPED_TRACE(session);
    ProgramRun r = play();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (session == 1) {
      const size_t play_begins = r.err.find("entering main loop");
      EXPECT_LT(r.err.find("saves/save.srm holds 67108864 bytes, more than battery RAM's 8192"), play_begins) << r.err;
      EXPECT_NE(r.err.find("saves/saveauto.sav cannot be loaded (larger than 16 MiB)"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(read_file_bytes("saves/save.srm.long") == battery);
    EXPECT_TRUE(read_file_bytes("saves/saveauto.sav.refused") == autosave);
    EXPECT_EQ(read_file_bytes("saves/save.srm").size(), 0x2000u);
  }
}

// save.srm a loop of links: called one, and nothing is read or written
// through it.
TEST_F(SaveWalk, ALoopOfLinksAtTheBatterySavesNameIsCalledOne) {
  fs::create_symlink("../saves/save.srm", "saves/save.srm");
  ProgramRun r = play();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[Battery save link not followed] The battery save " + cwd + "/saves/save.srm is a loop of "
                       "links, which leads to no file at all: it is not followed, and nothing beside it is read."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("saves/save.srm is a loop of links"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink("saves/save.srm"));
}

}  // namespace save_walk
