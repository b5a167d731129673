// End to end, on where a session's saves go when its saves folder changes
// while the game plays: the brinmoor executable, copied into a fresh
// directory with a self-made ROM that adds one to the first byte of battery
// RAM at every start (so a battery save tells which start wrote it), run
// without a window while the test does to the folder what a player, a sync
// tool or a late drive does.
// - The folder the run locked stays its own whatever became of its marker.
// - Another ROM's folder in its place keeps every file byte for byte; the
//   session's saves go where the next start of this ROM looks, however the
//   session ends (closing the window, the frame count, a fatal error, a slot
//   saved during play).
// - A save a box before play said would not be written is written once its
//   obstacle is gone when the file holds the bytes the run read, whatever its
//   inode or time; one changed since is kept, and the loss said.
// - The autosave stands or falls with the battery save: it never carries
//   this session's battery RAM over a battery save the run never read.
// - Another user's autosave in a shared saves folder is never the player's:
//   never resumed, said before play, and left as it is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "runtime/state/state_file.h"
#include "support/background_run.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace session_saves {

const std::vector<std::string> kPlaysUntilQuit = {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                                                  "HALVEX_SCREENSHOT_FRAME=2"};

// A battery save as the boot counter left it after `starts` starts.
std::vector<uint8_t> battery_save(int starts) {
  std::vector<uint8_t> bytes(0x2000);
  bytes[0] = (uint8_t)starts;
  return bytes;
}

// What a sync tool or a file manager does: a writable copy of a battery
// save after `starts` starts takes the save's place in one rename.
void writable_copy_renamed_over_the_save(int starts) {
  write_file_bytes("saves/save.srm.synced", battery_save(starts));
  ASSERT_EQ(chmod("saves/save.srm.synced", 0644), 0);
  std::filesystem::rename("saves/save.srm.synced", "saves/save.srm");
}

// A copy that plays, with a picture of its play at `frame`, and that stops at
// the flush of the battery save's temporary file, as a slow disk stops it.
std::vector<std::string> stopped_at_the_battery_saves_flush(int frame) {
  return {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm", "HALVEX_SCREENSHOT_FRAME=" + std::to_string(frame),
          std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB, "KILL_AT_FSYNC=save.srm.tmp",
          "KILL_AT_FSYNC_SIGNAL=STOP"};
}

// Ends such a copy as closing its window does and, while its end writes the
// battery save, brings another save in as a sync tool does: the copy's exit
// code, or -1 when it did not stop there.
int ended_with_a_save_synced_while_the_battery_save_is_written(BackgroundRun *copy) {
  int status = 0;
  if (kill(copy->pid, SIGTERM) != 0 || waitpid(copy->pid, &status, WUNTRACED) != copy->pid || !WIFSTOPPED(status))
    return -1;
  writable_copy_renamed_over_the_save(0x30);
  kill(copy->pid, SIGCONT);
  return copy->wait_end();
}

int first_byte(const std::string &path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  return bytes.size() == 0x2000 ? bytes[0] : -1;
}

// Every file in a folder and beneath it, with its bytes, but for the folder
// `skip` (this ROM's own beneath it).
std::map<std::string, std::vector<uint8_t>> files_in(const std::string &folder, const std::string &skip = "") {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (!skip.empty() && path.rfind(skip + "/", 0) == 0) continue;
    if (entry.is_regular_file()) files[path] = read_file_bytes(path);
  }
  return files;
}

struct SessionSaves : ::testing::Test {
  TempDir dir;
  std::string cwd, mine, theirs = std::string(64, 'b');
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    mine = file_sha256_hex("a.sfc");
    cwd = std::filesystem::current_path().string();
  }
  // saves/ as a run of this build leaves it after one start.
  void saves_after_one_start(void) {
    for (const char *leftover : {"saves", "saves_mine", "saves_theirs", "first.ppm", "shot.ppm"})
      std::filesystem::remove_all(leftover);
    std::filesystem::create_directory("saves");
    std::ofstream("saves/rom.sha256") << mine << "\n";
    write_file_bytes("saves/save.srm", battery_save(1));
  }
  // The autosave on, and a session of it: the autosave beside the battery
  // save it wrote, which counts 2 starts.
  void autosave_beside_its_battery_save(void) {
    saves_after_one_start();
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
    ProgramRun before = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(before.exit_code, 0) << before.err;
    ASSERT_EQ(first_byte("saves/save.srm"), 2);
  }
  // Another ROM's saves folder, as that ROM's runs leave it.
  void theirs_at(const std::string &folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/rom.sha256") << theirs << "\n";
    write_file_bytes(folder + "/save.srm", std::vector<uint8_t>(0x2000, 0x60));
    std::ofstream(folder + "/save3.sav") << "their slot 3";
    std::ofstream(folder + "/save3.sav.thumb") << "their slot 3's picture";
  }
  // Where the next start plays on from: the battery save it writes.
  void next_start_plays_on(const std::string &save, int starts) {
    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(first_byte(save), starts + 1) << next.err;
  }
};

// The folder the run locked at its start is its own whatever became of its
// marker (a player tidying a file they do not know, a sync tool that carries
// only the saves): the marker is written again and the session's saves go
// there as usual. saves/ put back during play holding the very save the run
// read is that folder too; holding another save (an older backup) it is left
// as it is, and the session's saves go to this ROM's own folder beneath,
// where the next start looks.
TEST_F(SessionSaves, TheRunsOwnFolderStaysItsOwnWhateverBecameOfItsMarker) {
  struct Case {
    const char *what;
    void (*during_play)(void);
    bool own_folder;  // the session's saves go to saves/<SHA-256>
  } cases[] = {
      {"rom.sha256 removed", [] { std::filesystem::remove("saves/rom.sha256"); }, false},
      {"saves/ put back holding only the save the run read",
       [] {
         std::filesystem::remove_all("saves");
         std::filesystem::create_directory("saves");
         write_file_bytes("saves/save.srm", battery_save(1));
       },
       false},
      {"saves/ put back holding only an older save",
       [] {
         std::filesystem::remove_all("saves");
         std::filesystem::create_directory("saves");
         write_file_bytes("saves/save.srm", battery_save(0x40));
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    saves_after_one_start();
    BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    c.during_play();
    EXPECT_EQ(copy.quit(), 0);
    const std::string err = program_file_text("first.err");
    EXPECT_EQ(err.find("[Save not written]"), std::string::npos) << err;
    const std::string where = c.own_folder ? "saves/" + mine : std::string("saves");
    EXPECT_EQ(first_byte(where + "/save.srm"), 2) << err;
    EXPECT_EQ(program_file_text(where + "/rom.sha256"), mine + "\n");
    if (c.own_folder) {
      EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_save(0x40));
      EXPECT_FALSE(std::filesystem::exists("saves/rom.sha256"));
    } else {
      EXPECT_EQ(first_byte("saves/save.srm.bak"), 1);
    }
    next_start_plays_on(where + "/save.srm", 2);
  }
}

// Another ROM's saves folder put in the place of this one during play keeps
// every file byte for byte, however the session ends, and the session's
// saves go to this ROM's own folder beneath it, made as a first start makes
// it, where the next start of this ROM plays on from them.
TEST_F(SessionSaves, AnotherRomsFolderSwappedInDuringPlayKeepsEveryFile) {
  std::ofstream("script.txt") << "wait 120\nsavestate 2\nwait 10\nquit\n";
  struct Case {
    const char *what;
    std::vector<std::string> args, env;
    bool quits;     // closing the window ends it; else it ends by itself
    int exit_code;
    int battery;    // the battery save's first byte in this ROM's own folder (-1: none)
    bool slot_3;    // this ROM's slot 3 is there
  } cases[] = {
      {"closing the window", {"a.sfc"}, kPlaysUntilQuit, true, 0, 2, false},
      {"the frame count", {"a.sfc"}, {"HALVEX_RUN_FRAMES=240", "HALVEX_SCREENSHOT=first.ppm", "HALVEX_SCREENSHOT_FRAME=2"},
       false, 0, 2, false},
      {"a fatal error", {"a.sfc"}, {"HALVEX_CRASH_TEST=die", "HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
       "HALVEX_SCREENSHOT_FRAME=2"}, false, 1, 2, false},
      {"a slot saved by a script", {"--script", "script.txt", "a.sfc"}, kPlaysUntilQuit, false, 0, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    saves_after_one_start();
    theirs_at("saves_theirs");
    BackgroundRun copy(c.args, c.env);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    std::filesystem::rename("saves", "saves_mine");
    std::filesystem::rename("saves_theirs", "saves");
    const auto before = files_in("saves");
    EXPECT_EQ(c.quits ? copy.quit() : copy.wait_end(), c.exit_code);
    const std::string err = program_file_text("first.err");
    const std::string own = "saves/" + mine;
    EXPECT_EQ(files_in("saves", own), before) << err;
    EXPECT_EQ(err.find("[Save not written]"), std::string::npos) << err;
    EXPECT_NE(err.find("[saves] saves belongs to another ROM now; this ROM's saves go to " + own), std::string::npos)
        << err;
    EXPECT_EQ(program_file_text(own + "/rom.sha256"), mine + "\n");
    EXPECT_EQ(first_byte(own + "/save.srm"), c.battery) << err;
    EXPECT_EQ(std::filesystem::exists(own + "/save3.sav"), c.slot_3) << err;
    // The folder the run played from, moved away, is as it was.
    EXPECT_EQ(read_file_bytes("saves_mine/save.srm"), battery_save(1));
    if (c.exit_code == 0) next_start_plays_on(own + "/save.srm", 2);
  }
}

// What a sync tool merging folders does: each file of `from` copied to a
// temporary name in `to`, then renamed over the file of its name there.
void merged_as_a_sync_tool_merges(const std::string &from, const std::string &to) {
  for (const auto &entry : std::filesystem::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    std::filesystem::copy_file(entry.path(), to + "/." + name + ".sync");
    std::filesystem::rename(to + "/." + name + ".sync", to + "/" + name);
  }
}

// Another ROM's rom.sha256, battery save and slot merged into the folder the
// run locked make it that ROM's: the lock tells which folder is the run's,
// never whose saves are in it. Every file merged in is kept byte for byte,
// after the run and after the next start, and the session's saves go to
// this ROM's own folder beneath, where the next start plays on from them,
// whether the session ends by its frame count or saves a slot first.
TEST_F(SessionSaves, AnotherRomsFilesMergedIntoTheLockedFolderMakeItThatRomsFolder) {
  std::ofstream("script.txt") << "wait 150\nsavestate 2\nwait 10\nquit\n";
  struct Case {
    const char *what;
    std::vector<std::string> args, env;
    bool slot_3;  // this ROM's slot 3 is saved
  } cases[] = {
      {"the frame count", {"a.sfc"}, {"HALVEX_RUN_FRAMES=300", "HALVEX_SCREENSHOT=first.ppm", "HALVEX_SCREENSHOT_FRAME=2"},
       false},
      {"a slot saved by a script", {"--script", "script.txt", "a.sfc"}, kPlaysUntilQuit, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    saves_after_one_start();
    std::filesystem::remove_all("incoming");
    theirs_at("incoming");
    BackgroundRun copy(c.args, c.env);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    merged_as_a_sync_tool_merges("incoming", "saves");
    const auto before = files_in("saves");
    EXPECT_EQ(copy.wait_end(), 0);
    const std::string err = program_file_text("first.err");
    const std::string own = "saves/" + mine;
    EXPECT_EQ(files_in("saves", own), before) << err;
    EXPECT_EQ(err.find("[Save not written]"), std::string::npos) << err;
    EXPECT_EQ(err.find("marker written again"), std::string::npos) << err;
    EXPECT_NE(err.find("[saves] saves belongs to another ROM now; this ROM's saves go to " + own), std::string::npos)
        << err;
    EXPECT_EQ(program_file_text(own + "/rom.sha256"), mine + "\n");
    EXPECT_EQ(first_byte(own + "/save.srm"), 2) << err;
    EXPECT_EQ(std::filesystem::exists(own + "/save3.sav"), c.slot_3) << err;
    next_start_plays_on(own + "/save.srm", 2);
    EXPECT_EQ(files_in("saves", own), before);
  }
}

// A battery save whose bytes changed during play (another machine's newer
// progress, brought by a sync tool in place of the save, or with the whole
// folder put back holding this ROM's marker) is kept as it is: the session's
// battery save is lost, said in the box (exit code 4), and the autosave,
// which holds the same battery RAM, falls with it. The next start plays the
// save that was brought.
TEST_F(SessionSaves, ABatterySaveChangedDuringPlayIsKeptAndTheLossSaid) {
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  struct Case {
    const char *what;
    void (*during_play)(const std::string &mine);
  } cases[] = {
      {"another save renamed over it", [](const std::string &) { writable_copy_renamed_over_the_save(0x30); }},
      {"saves/ put back with this ROM's marker and another save",
       [](const std::string &mine) {
         std::filesystem::remove_all("saves");
         std::filesystem::create_directory("saves");
         std::ofstream("saves/rom.sha256") << mine << "\n";
         write_file_bytes("saves/save.srm", battery_save(0x30));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    saves_after_one_start();
    BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    c.during_play(mine);
    EXPECT_EQ(copy.quit(), 4);
    const std::string err = program_file_text("first.err");
    EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_save(0x30)) << err;
    EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak")) << err;
    EXPECT_FALSE(std::filesystem::exists("saves/saveauto.sav")) << err;
    EXPECT_NE(err.find("[Save not written] This session's autosave and battery save were not written: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(cwd + "/saves/save.srm could not be written (it has changed since the game started, and is "
                             "kept as it is)"),
              std::string::npos)
        << err;
    std::filesystem::remove("config.ini");
    next_start_plays_on("saves/save.srm", 0x30);
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  }
}

// The autosave is judged as the battery save is: another machine's autosave
// that a sync tool brings during play (renamed over the one the run resumed,
// or where none stood) is kept byte for byte, and the session's autosave is
// lost, said in the box (exit code 4). The battery save is judged on its
// own: a synced autosave does not stop it.
TEST_F(SessionSaves, AnAutosaveReplacedDuringPlayIsKeptAndTheLossSaid) {
  struct Case {
    const char *what;
    bool autosave_at_start;
    const char *why;
  } cases[] = {
      {"renamed over the autosave the run resumed", true,
       "saveauto.sav could not be written (it has changed since the game started, and is kept as it is)"},
      {"put where no autosave stood", false,
       "saveauto.sav could not be written (it was put there during play, and is kept as it is)"},
  };
  const std::vector<uint8_t> theirs(4096, 0x5C);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    saves_after_one_start();
    std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
    if (c.autosave_at_start) {
      ProgramRun before = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
      ASSERT_EQ(before.exit_code, 0) << before.err;
      ASSERT_TRUE(std::filesystem::is_regular_file("saves/saveauto.sav"));
    }
    const std::vector<uint8_t> battery_before = read_file_bytes("saves/save.srm");
    BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    write_file_bytes("saves/saveauto.sav.synced", theirs);
    std::filesystem::rename("saves/saveauto.sav.synced", "saves/saveauto.sav");
    EXPECT_EQ(copy.quit(), 4);
    const std::string err = program_file_text("first.err");
    EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), theirs) << err;
    EXPECT_NE(err.find("[Save not written] This session's autosave was not written: " + cwd + "/saves/" + c.why),
              std::string::npos)
        << err;
    if (c.autosave_at_start) {
      // Resumed, the session left battery RAM as it read it: nothing to
      // write, and the battery save stays.
      EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_before) << err;
    } else {
      // Its start added one to the battery save, which is written.
      EXPECT_EQ(first_byte("saves/save.srm"), battery_before[0] + 1) << err;
      EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), battery_before) << err;
    }
    std::filesystem::remove("config.ini");
  }
}

// A game that never wrote battery RAM this session has nothing to write: a
// save a sync tool brought during play is kept, and nothing is said lost
// (before, the run said "Save not written ... The progress since the last
// save that was written is lost" and ended with exit code 4).
TEST_F(SessionSaves, ASessionThatChangedNothingKeepsTheSaveSyncedDuringPlay) {
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc", std::filesystem::copy_options::overwrite_existing);
  mine = file_sha256_hex("a.sfc");
  saves_after_one_start();
  BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  writable_copy_renamed_over_the_save(0x30);
  EXPECT_EQ(copy.quit(), 0);
  const std::string err = program_file_text("first.err");
  EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_save(0x30)) << err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak")) << err;
  EXPECT_EQ(err.find("Save not written"), std::string::npos) << err;
  EXPECT_EQ(err.find("not written"), std::string::npos) << err;
}

// A save a sync tool brings while the end writes the session's battery save
// (here while its temporary file is pushed to the disk, the program stopped
// there as a slow disk stops it) is looked at again just before the rename
// that would replace it: kept as it is, not moved to the backup, and the
// loss of the session's battery save said (exit code 4).
TEST_F(SessionSaves, ASaveSyncedWhileTheEndWritesTheBatterySaveIsKept) {
  saves_after_one_start();
  BackgroundRun copy({"a.sfc"}, stopped_at_the_battery_saves_flush(2));
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  EXPECT_EQ(ended_with_a_save_synced_while_the_battery_save_is_written(&copy), 4);
  const std::string err = program_file_text("first.err");
  EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_save(0x30)) << err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak")) << err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp")) << err;
  EXPECT_NE(err.find("[Save not written] This session's battery save was not written: " + cwd +
                     "/saves/save.srm could not be written (it has changed since the game started, and is kept as "
                     "it is)"),
            std::string::npos)
      << err;
}

// A fatal error during play writes the session's saves through the end's
// own door: a battery save replaced during play is kept, and the loss is
// said in the log and after the error's words, as the orderly end says it
// (before, the fatal exit dropped the session's battery save without a
// word). The exit code stays the fatal error's.
TEST_F(SessionSaves, AFatalErrorSaysASaveItCouldNotWrite) {
  saves_after_one_start();
  BackgroundRun copy({"a.sfc"}, {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm", "HALVEX_SCREENSHOT_FRAME=2",
                                 "HALVEX_CRASH_TEST=die"});
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  writable_copy_renamed_over_the_save(0x30);
  EXPECT_EQ(copy.wait_end(), 1);
  const std::string err = program_file_text("first.err");
  EXPECT_NE(err.find("Error: HALVEX_CRASH_TEST=die drill\n"), std::string::npos) << err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_save(0x30)) << err;
  EXPECT_NE(err.find("exit: battery save not written: saves/save.srm: it has changed since the game started, and is "
                     "kept as it is\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[Save not written] This session's battery save was not written: " + cwd +
                     "/saves/save.srm could not be written"),
            std::string::npos)
      << err;
}

// A script's slot save that fails is said in the log as a key's is, with the
// file and the reason, and not as a save made.
TEST_F(SessionSaves, AScriptsSlotSaveThatFailsIsSaidInTheLog) {
  saves_after_one_start();
  std::filesystem::create_directories("saves/save3.sav.tmp/x");
  std::ofstream("script.txt") << "wait 5\nsavestate 2\nwait 5\nquit\n";
  ProgramRun run = program_run_headless({"--script", "script.txt", "a.sfc"}, {"HALVEX_RUN_FRAMES=1000"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists("saves/save3.sav")) << run.err;
  EXPECT_NE(run.err.find("savestate: Slot 3 save failed: saves/save3.sav.tmp could not be written (a folder is in the "
                         "way)"),
            std::string::npos)
      << run.err;
}

// A battery save a box before play said would not be written (read-only, or
// in a saves folder that could not be written) is written at the end once
// that is put right during play, when the file holds the bytes the run read,
// whatever became of its inode or time (chmod and touch, an identical copy
// renamed over it). One that holds other bytes by then is kept, and the loss
// of the session's battery save is said as any other. Run as a player: the
// superuser writes whatever the modes say.
TEST_F(SessionSaves, ASaveSaidBeforePlayIsWrittenOverTheBytesItReadWhateverItsInodeOrTime) {
  struct Case {
    const char *what;
    const char *box;
    void (*before)(void);
    void (*during_play)(void);
    int exit_code;
    int first;  // saves/save.srm's first byte at the end
  } cases[] = {
      {"read-only, then chmod and touch", "[Battery save is read-only]",
       [] { ASSERT_EQ(chmod("saves/save.srm", 0444), 0); },
       [] {
         ASSERT_EQ(chmod("saves/save.srm", 0644), 0);
         ASSERT_EQ(utime("saves/save.srm", nullptr), 0);
       },
       0, 2},
      {"read-only, then an identical writable copy renamed over it", "[Battery save is read-only]",
       [] { ASSERT_EQ(chmod("saves/save.srm", 0444), 0); },
       [] { writable_copy_renamed_over_the_save(1); }, 0, 2},
      {"read-only, then another save in its place", "[Battery save is read-only]",
       [] { ASSERT_EQ(chmod("saves/save.srm", 0444), 0); },
       [] { writable_copy_renamed_over_the_save(0x50); }, 4, 0x50},
      {"a saves folder that cannot be written, then chmod and touch", "[Saves cannot be written]",
       [] { ASSERT_EQ(chmod("saves", 0555), 0); },
       [] {
         ASSERT_EQ(chmod("saves", 0755), 0);
         ASSERT_EQ(utime("saves/save.srm", nullptr), 0);
       },
       0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (std::filesystem::exists("saves")) std::filesystem::permissions("saves", std::filesystem::perms::owner_all);
    saves_after_one_start();
    c.before();
    BackgroundRun copy = BackgroundRun::as_player({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    EXPECT_NE(program_file_text("first.err").find(c.box), std::string::npos) << program_file_text("first.err");
    c.during_play();
    // What the test made is the player's, as a file manager makes it.
    for (const auto &entry : std::filesystem::recursive_directory_iterator("saves"))
      lchown(entry.path().c_str(), 65534, 65534);
    EXPECT_EQ(copy.quit(), c.exit_code);
    const std::string err = program_file_text("first.err");
    EXPECT_EQ(first_byte("saves/save.srm"), c.first) << err;
    EXPECT_EQ(err.find("not written, as said before play"), std::string::npos) << err;
    const bool written = c.exit_code == 0;
    EXPECT_EQ(err.find("the battery save is written as usual") != std::string::npos, written) << err;
    if (!written) {
      EXPECT_NE(err.find("[Save not written] This session's battery save was not written: " + cwd +
                         "/saves/save.srm could not be written (it has changed since the game started, and is kept "
                         "as it is)."),
                std::string::npos)
          << err;
    }
  }
}

// With Autosave = 1, a battery save the run never read (in a folder that was
// not there at start: a drive mounted late) keeps the session's autosave out
// too: that autosave holds battery RAM that started empty, which the next
// start would resume and then write over the player's battery save. Two
// starts later the player's battery save is still the one played and kept.
TEST_F(SessionSaves, AnAutosaveNeverCarriesBatteryRamOverASaveTheRunNeverRead) {
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  struct Case {
    const char *what;
    void (*before)(void);
    void (*during_play)(void);
    const char *autosave;  // where the autosave would be
    const char *save;      // the player's battery save, its real file
  } cases[] = {
      {"the saves folder a link into a drive mounted during play",
       [] { std::filesystem::create_symlink("drive/saves", "saves"); },
       [] {
         std::filesystem::create_directories("drive/saves");
         std::ofstream("drive/saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
         write_file_bytes("drive/saves/save.srm", battery_save(0x60));
       },
       "drive/saves/saveauto.sav", "drive/saves/save.srm"},
      {"the battery save a link into a drive mounted during play",
       [] {
         std::filesystem::create_directory("saves");
         std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
         std::filesystem::create_symlink("../drive/save.srm", "saves/save.srm");
       },
       [] {
         std::filesystem::create_directories("drive");
         write_file_bytes("drive/save.srm", battery_save(0x60));
       },
       "saves/saveauto.sav", "drive/save.srm"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *leftover : {"saves", "drive", "first.ppm"}) std::filesystem::remove_all(leftover);
    c.before();
    BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    c.during_play();
    EXPECT_EQ(copy.quit(), 0);
    const std::string err = program_file_text("first.err");
    EXPECT_FALSE(std::filesystem::exists(c.autosave)) << err;
    EXPECT_EQ(first_byte(c.save), 0x60) << err;
    EXPECT_NE(err.find("exit: autosave not written, as said before play: "), std::string::npos) << err;
    // No autosave was there to resume: nothing to say of it.
    EXPECT_EQ(err.find("Unable to load snapshot"), std::string::npos) << err;
    // The next start plays the player's battery save (and adds its start to
    // it), and the one after resumes that start's autosave, which holds the
    // same battery RAM: the player's save is in the chain all along, and
    // that second session, which changes nothing of it, writes nothing over
    // it (the backup keeps the player's own).
    for (int start = 1; start <= 2; start++) {
      ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
      EXPECT_EQ(next.exit_code, 0) << next.err;
      EXPECT_EQ(first_byte(c.save), 0x61) << next.err;
      EXPECT_EQ(first_byte(std::string(c.save) + ".bak"), 0x60) << next.err;
    }
  }
}

// The autosave goes with the battery save its session read or wrote: a start
// resumes it only beside that save. A battery save put there after it (a sync
// tool's during play, while the end writes, or between runs with an older
// time; one a run with the autosave off or a fatal exit wrote) is the one the
// next session plays: it boots from it, and the screen and the log say why
// the autosave is not resumed. That session's end writes its own autosave,
// which the session after resumes. Before, the next start resumed the older
// autosave and its end wrote that autosave's battery RAM over the save put
// there, unsaid; the session after rotated it off the disk.
TEST_F(SessionSaves, ABatterySavePutThereAfterTheAutosaveIsTheOneTheNextSessionPlays) {
  std::ofstream("script.txt") << "wait 10\nreset\nwait 1000\nquit\n";
  struct Case {
    const char *what;
    int (*after_the_autosave)(void);  // the battery save's first byte it leaves
  } cases[] = {
      {"synced in during play",
       [] {
         BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
         EXPECT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
         writable_copy_renamed_over_the_save(0x30);
         EXPECT_EQ(copy.quit(), 4) << program_file_text("first.err");
         return 0x30;
       }},
      {"synced in while the end writes the battery save, after the autosave is in place",
       [] {
         // Battery RAM must change for the end to write it: a script's reset
         // boots the game again, which counts one more start.
         BackgroundRun copy({"--script", "script.txt", "a.sfc"}, stopped_at_the_battery_saves_flush(30));
         EXPECT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
         EXPECT_EQ(ended_with_a_save_synced_while_the_battery_save_is_written(&copy), 4)
             << program_file_text("first.err");
         return 0x30;
       }},
      {"copied in between runs, with an older time",
       [] {
         write_file_bytes("saves/save.srm", battery_save(0x30));
         const utimbuf old = {946684800, 946684800};  // 2000-01-01
         EXPECT_EQ(utime("saves/save.srm", &old), 0);
         return 0x30;
       }},
      {"written by a run with the autosave off",
       [] {
         std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
         ProgramRun off = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
         EXPECT_EQ(off.exit_code, 0) << off.err;
         std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
         return 3;
       }},
      {"written by a fatal exit",
       [] {
         const std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
         ProgramRun fatal = program_run_headless({"--script", "script.txt", "a.sfc"},
                                                 {"HALVEX_RUN_FRAMES=1000000", "HALVEX_CRASH_TEST=die"});
         EXPECT_EQ(fatal.exit_code, 1) << fatal.err;
         EXPECT_NE(fatal.err.find("Error: HALVEX_CRASH_TEST=die drill"), std::string::npos) << fatal.err;
         // The state at the fatal error is not kept for the next start.
         EXPECT_EQ(fatal.err.find("Saving the autosave"), std::string::npos) << fatal.err;
         EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), autosave);
         return 3;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The session before: an autosave beside the battery save it wrote.
    autosave_beside_its_battery_save();
    const int put_there = c.after_the_autosave();
    ASSERT_EQ(first_byte("saves/save.srm"), put_there);

    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(first_byte("saves/save.srm"), put_there + 1) << next.err;
    EXPECT_EQ(next.err.find("Loading the autosave"), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("saves: saves/save.srm is not the battery save saves/saveauto.sav goes with: one of the "
                            "two was put there after the other was written; the game starts from saves/save.srm, "
                            "and the autosave is not resumed"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("osd shows: Playing the battery save: the autosave was made with another"),
              std::string::npos)
        << next.err;
    // Its own autosave goes with the battery save it wrote: resumed, and the
    // save put there lives on in it.
    ProgramRun after = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_NE(after.out.find("*** Loading the autosave: saves/saveauto.sav"), std::string::npos) << after.out;
    EXPECT_EQ(after.err.find("Playing the battery save"), std::string::npos) << after.err;
    EXPECT_EQ(first_byte("saves/save.srm"), put_there + 1) << after.err;
    std::filesystem::remove("config.ini");
  }
}

// An autosave of an earlier build records no battery save: it is resumed
// where the battery RAM it carries is the battery save's, and otherwise the
// battery save is played, and said.
TEST_F(SessionSaves, AnEarlierBuildsAutosaveIsResumedOnlyBesideTheBatteryRamItCarries) {
  for (bool same_battery_save : {true, false}) {
    SCOPED_TRACE(same_battery_save ? "beside its battery RAM" : "beside another battery save");
    autosave_beside_its_battery_save();
    // As an earlier build wrote it: the snapshot and the ROM's tag, nothing
    // between them.
    std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
    const size_t tag = 44, record = 80;
    ASSERT_GT(autosave.size(), tag + record);
    ASSERT_EQ(std::string(autosave.end() - tag - record, autosave.end() - tag - record + 8), "SRAMWITH");
    autosave.erase(autosave.end() - tag - record, autosave.end() - tag);
    write_file_bytes("saves/saveauto.sav", autosave);
    if (!same_battery_save) write_file_bytes("saves/save.srm", battery_save(0x30));
    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out.find("*** Loading the autosave") != std::string::npos, same_battery_save) << next.out;
    EXPECT_EQ(next.err.find("osd shows: Playing the battery save, not an earlier version's autosave") !=
                  std::string::npos,
              !same_battery_save)
        << next.err;
    EXPECT_EQ(next.err.find("saves: saves/saveauto.sav, an earlier build's autosave, does not carry the battery RAM "
                            "saves/save.srm holds; the game starts from saves/save.srm, and the autosave is not "
                            "resumed") != std::string::npos,
              !same_battery_save)
        << next.err;
    EXPECT_EQ(first_byte("saves/save.srm"), same_battery_save ? 2 : 0x31) << next.err;
    std::filesystem::remove("config.ini");
  }
}

// The autosave and the battery save as a session that resumed the autosave
// and booted the game once more leaves them: save.srm counts 3 starts, its
// backup 2, and the autosave carries 3 and records the 2 its session read.
void sessions_up_to_three_starts(void) {
  std::ofstream("reboot.txt") << "wait 10\nreset\nwait 20\nquit\n";
  ProgramRun second = program_run_headless({"--script", "reboot.txt", "a.sfc"}, {"HALVEX_RUN_FRAMES=1000"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(first_byte("saves/save.srm"), 3);
  ASSERT_EQ(first_byte("saves/save.srm.bak"), 2);
}

// The autosave as an earlier build wrote it: the snapshot and the ROM's tag,
// nothing between them.
void autosave_as_an_earlier_build_wrote_it(void) {
  std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
  const StateFileParts parts = rtl_state_file_split(autosave.data(), autosave.size());
  ASSERT_TRUE(parts.has_record);
  autosave.erase(autosave.begin() + (long)parts.record_at, autosave.begin() + (long)(parts.record_at + kAutosaveRecordSize));
  write_file_bytes("saves/saveauto.sav", autosave);
}

// A battery save cut short (a copy or a sync cut off) or empty is no battery
// save put there after the autosave: the autosave is resumed, whatever the
// backup holds (one save behind it after a session that changed no battery
// RAM), and the session's end writes the battery RAM it carries, with the
// short file kept apart. The screen says what plays: the autosave.
TEST_F(SessionSaves, ABatterySaveCutShortBesideTheAutosaveLosesNothing) {
  struct Case {
    const char *what;
    size_t length;
    bool backup;
    bool session_that_changed_nothing;
  } cases[] = {
      {"cut to 100 bytes beside a whole backup", 100, true, false},
      {"empty, with no backup", 0, false, false},
      {"cut short after a session that changed no battery RAM", 100, true, true},
  };
  for (bool earlier_build : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (earlier_build ? ", an earlier build's autosave" : ""));
      autosave_beside_its_battery_save();
      sessions_up_to_three_starts();
      if (c.session_that_changed_nothing) {
        ProgramRun unchanged = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
        ASSERT_EQ(unchanged.exit_code, 0) << unchanged.err;
        ASSERT_EQ(first_byte("saves/save.srm"), 3);
      }
      if (earlier_build) autosave_as_an_earlier_build_wrote_it();
      std::vector<uint8_t> cut = battery_save(3);
      cut.resize(c.length);
      write_file_bytes("saves/save.srm", cut);
      if (!c.backup) std::filesystem::remove("saves/save.srm.bak");

      ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
      EXPECT_EQ(next.exit_code, 0) << next.err;
      EXPECT_NE(next.out.find("*** Loading the autosave: saves/saveauto.sav"), std::string::npos) << next.out;
      EXPECT_NE(next.err.find("osd shows: Battery save is short. Resumed the autosave"), std::string::npos) << next.err;
      for (const char *untrue : {"Playing the battery save", "Playing its backup", "the game starts from"})
        EXPECT_EQ(next.err.find(untrue), std::string::npos) << untrue << "\n" << next.err;
      EXPECT_EQ(first_byte("saves/save.srm"), 3) << next.err;
      EXPECT_EQ(read_file_bytes("saves/save.srm.short"), cut);
      if (c.backup) {
        EXPECT_EQ(first_byte("saves/save.srm.bak"), 2);
      }
      std::filesystem::remove("config.ini");
    }
  }
}

// The battery save its session started from, put back by hand (its backup
// copied over it), is what a kill between the end's two writes leaves too:
// the autosave is resumed, and the screen says that it holds later progress
// than that battery save, which the session's end keeps apart rather than
// rotating it into the backup, where a later save would replace it. The
// log's advice, followed after the session, plays it.
TEST_F(SessionSaves, ABatterySavePutBackBesideTheAutosaveIsKeptAndTheAdviceToPlayItWorks) {
  const char *advice_words = "saves: saves/saveauto.sav is resumed: it holds later progress than saves/save.srm, the "
                             "battery save its session started from; this session's end keeps that one as "
                             "saves/save.srm.passed-over (to play it instead after this session, copy "
                             "saves/save.srm.passed-over over saves/save.srm, then start once with Autosave = 0, or "
                             "with saves/saveauto.sav moved out of the saves folder)";
  for (bool autosave_off : {true, false}) {
    SCOPED_TRACE(autosave_off ? "following it with Autosave = 0" : "following it with the autosave moved away");
    autosave_beside_its_battery_save();
    sessions_up_to_three_starts();
    std::filesystem::copy_file("saves/save.srm.bak", "saves/save.srm",
                               std::filesystem::copy_options::overwrite_existing);
    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find("*** Loading the autosave: saves/saveauto.sav"), std::string::npos) << next.out;
    EXPECT_NE(next.err.find("osd shows: Resumed the autosave: more progress than the battery save | Battery save "
                            "kept as save.srm.passed-over"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find(advice_words), std::string::npos) << next.err;
    EXPECT_EQ(first_byte("saves/save.srm"), 3) << next.err;
    EXPECT_EQ(first_byte("saves/save.srm.passed-over"), 2) << next.err;
    // The session after resumes its own autosave beside the battery save it
    // wrote, has nothing more to say, and leaves the kept one as it is.
    ProgramRun after = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.err.find("Resumed the autosave"), std::string::npos) << after.err;
    EXPECT_EQ(first_byte("saves/save.srm.passed-over"), 2) << after.err;
    // As a player reads the advice after the session.
    std::filesystem::copy_file("saves/save.srm.passed-over", "saves/save.srm",
                               std::filesystem::copy_options::overwrite_existing);
    if (autosave_off) {
      std::ofstream("config.ini") << "[General]\nAutosave = 0\n";
    } else {
      std::filesystem::rename("saves/saveauto.sav", "saveauto.sav.mine");
    }
    ProgramRun advised = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(advised.exit_code, 0) << advised.err;
    EXPECT_EQ(advised.out.find("*** Loading the autosave"), std::string::npos) << advised.out;
    // It booted from the save put back, which is its backup now.
    EXPECT_EQ(first_byte("saves/save.srm"), 3) << advised.err;
    EXPECT_EQ(first_byte("saves/save.srm.bak"), 2) << advised.err;
    std::filesystem::remove("saveauto.sav.mine");
    std::filesystem::remove("config.ini");
  }
}

// A battery save that cannot be read, or one the player made read-only,
// beside an autosave that is resumed: the box and the notice name the
// autosave as what plays.
TEST_F(SessionSaves, TheWarningsBeforePlayNameTheAutosaveWhenItIsResumed) {
  if (geteuid() != 0) GTEST_SKIP() << "a file its reader cannot read needs another user than the superuser";
  struct Case {
    const char *what;
    mode_t mode;
    const char *notice;
  } cases[] = {
      {"unreadable", 0, "osd shows: Battery save cannot be read. Resumed the autosave, not saving"},
      {"read-only", 0444, "osd shows: Battery save is read-only. Resumed the autosave"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    autosave_beside_its_battery_save();
    sessions_up_to_three_starts();
    ASSERT_EQ(chmod("saves/save.srm", c.mode), 0);
    ProgramRun next = program_run_headless_as_player({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find("*** Loading the autosave"), std::string::npos) << next.out;
    EXPECT_NE(next.err.find(c.notice), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("The game resumes the autosave " + cwd + "/saves/saveauto.sav"), std::string::npos)
        << next.err;
    EXPECT_EQ(next.err.find("Playing its backup"), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("Playing it, not saving"), std::string::npos) << next.err;
    chmod("saves/save.srm", 0644);
    std::filesystem::remove("config.ini");
  }
}

// The bytes the start judges are the bytes it loads: another machine's
// autosave that a sync tool renames in just after the start read this one
// is not played; the end sees it there and keeps it, and writes this
// session's battery save, never the other machine's battery RAM.
TEST_F(SessionSaves, TheAutosaveTheStartJudgedIsTheOneItLoads) {
  autosave_beside_its_battery_save();
  const std::vector<uint8_t> mine = read_file_bytes("saves/saveauto.sav");
  // The other machine played on from the same battery save (2) and rebooted
  // the game: its autosave goes with that battery save too, and carries 3.
  std::ofstream("reboot.txt") << "wait 10\nreset\nwait 20\nquit\n";
  ProgramRun other = program_run_headless({"--script", "reboot.txt", "a.sfc"}, {"HALVEX_RUN_FRAMES=1000"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  std::filesystem::rename("saves/saveauto.sav", "saves/theirs.sav");
  const std::vector<uint8_t> theirs = read_file_bytes("saves/theirs.sav");
  write_file_bytes("saves/save.srm", battery_save(2));
  write_file_bytes("saves/saveauto.sav", mine);

  BackgroundRun copy({"a.sfc"}, {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                                 "HALVEX_SCREENSHOT_FRAME=2", std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                                 "STOP_AFTER_CLOSE=saveauto.sav"});
  int status = 0;
  ASSERT_EQ(waitpid(copy.pid, &status, WUNTRACED), copy.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  std::filesystem::rename("saves/theirs.sav", "saves/saveauto.sav");
  kill(copy.pid, SIGCONT);
  EXPECT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  EXPECT_EQ(copy.quit(), 4) << program_file_text("first.err");
  EXPECT_NE(program_file_text("first.out").find("*** Loading the autosave"), std::string::npos);
  // This machine's progress (2, resumed: no boot) stays its battery save;
  // the other machine's autosave is kept as it came.
  EXPECT_EQ(first_byte("saves/save.srm"), 2) << program_file_text("first.err");
  EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), theirs);
}

// An autosave the start cannot load (cut off, another ROM's) is said on
// screen, the battery save plays, and the file is kept apart as
// saveauto.sav.refused when the session's own autosave takes its place.
TEST_F(SessionSaves, AnAutosaveThatCannotBeLoadedIsSaidAndKeptApart) {
  struct Case {
    const char *what;
    void (*spoil)(void);
    const char *brief;
  } cases[] = {
      {"cut off",
       [] {
         std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
         autosave.resize(autosave.size() / 2);
         write_file_bytes("saves/saveauto.sav", autosave);
       },
       "damaged"},
      {"another ROM's",
       [] {
         std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
         autosave[autosave.size() - kRomTagSize + 8] ^= 0xff;  // the tag's digest, its CRC-32 made again
         const uint32_t crc = crc32_compute(autosave.data() + autosave.size() - kRomTagSize, 40);
         for (int i = 0; i < 4; i++) autosave[autosave.size() - 4 + i] = (uint8_t)(crc >> (8 * i));
         write_file_bytes("saves/saveauto.sav", autosave);
       },
       "another ROM's state"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    autosave_beside_its_battery_save();
    c.spoil();
    const std::vector<uint8_t> refused = read_file_bytes("saves/saveauto.sav");
    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.err.find(std::string("osd shows: Autosave not loaded: ") + c.brief), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("the file is kept as saves/saveauto.sav.refused when this session's autosave is written"),
              std::string::npos)
        << next.err;
    // The battery save played: the game booted once more.
    EXPECT_EQ(first_byte("saves/save.srm"), 3) << next.err;
    EXPECT_EQ(read_file_bytes("saves/saveauto.sav.refused"), refused);
    ProgramRun after = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_NE(after.out.find("*** Loading the autosave"), std::string::npos) << after.out;
    EXPECT_EQ(after.err.find("Autosave not loaded"), std::string::npos) << after.err;
    std::filesystem::remove("config.ini");
  }
}

// A kill at each rename of a session's end: where a save of that end was in
// place (the autosave alone, or the battery save's temporary file whole), the
// next start has the session's progress; killed before either, it has the
// session before. The session resumes the autosave and reboots the game (a
// script's reset), which counts a start in battery RAM.
TEST_F(SessionSaves, AKillAtEachRenameOfTheEndLeavesTheNextStartTheSessionsProgress) {
  std::ofstream("script.txt") << "wait 10\nreset\nwait 20\nquit\n";
  struct Case {
    const char *killed_at;
    int next;  // the battery RAM the next start plays, by its first byte
  } cases[] = {{"saveauto.sav", 2}, {"save.srm.bak", 3}, {"save.srm", 3}, {"", 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.killed_at ? c.killed_at : "no kill");
    autosave_beside_its_battery_save();
    std::vector<std::string> env = {"HALVEX_RUN_FRAMES=1000"};
    if (*c.killed_at) {
      env.push_back(std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB);
      env.push_back(std::string("KILL_AT_RENAME=") + c.killed_at);
    }
    ProgramRun session = program_run_headless({"--script", "script.txt", "a.sfc"}, env);
    EXPECT_EQ(session.exit_code, *c.killed_at ? 128 + SIGKILL : 0) << session.err;
    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find("*** Loading the autosave"), std::string::npos) << next.out;
    EXPECT_EQ(next.err.find("Playing the battery save"), std::string::npos) << next.err;
    EXPECT_EQ(first_byte("saves/save.srm"), c.next) << next.err;
    EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
    std::filesystem::remove("config.ini");
  }
}

// A whole battery save the autosave does not go with is played, and the
// autosave it passes over is kept apart, never written over: the session's
// autosave moves it to saveauto.sav.passed-over as it takes its place, where
// it stays for later sessions, and the screen and the log say where and how
// to resume it. Before, that session's end wrote its autosave over it, and
// the last session's progress was in no file.
TEST_F(SessionSaves, AnAutosavePassedOverForTheBatterySaveIsKeptWhereTheScreenSays) {
  std::vector<uint8_t> another_game(0x2000), header_in_front(512, 0);
  for (size_t i = 0; i < another_game.size(); i++) another_game[i] = (uint8_t)(i * 37 + 11);
  const std::vector<uint8_t> three = battery_save(3);
  header_in_front.insert(header_in_front.end(), three.begin(), three.end());
  struct Case {
    const char *what;
    std::vector<uint8_t> save;
  } cases[] = {
      {"8 KiB of 0xFF, as a tool makes a blank save", std::vector<uint8_t>(0x2000, 0xFF)},
      {"8 KiB of zeros", std::vector<uint8_t>(0x2000, 0)},
      {"another game's save", another_game},
      {"the save with a 512-byte header in front", header_in_front},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    autosave_beside_its_battery_save();
    sessions_up_to_three_starts();
    const std::vector<uint8_t> autosave = read_file_bytes("saves/saveauto.sav");
    write_file_bytes("saves/save.srm", c.save);

    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out.find("*** Loading the autosave"), std::string::npos) << next.out;
    EXPECT_NE(next.err.find("osd shows: Playing the battery save: the autosave was made with another | Autosave kept "
                            "as saveauto.sav.passed-over"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("and the file is kept as saves/saveauto.sav.passed-over when this session's autosave is "
                            "written (to resume it instead after this session, move saves/save.srm and "
                            "saves/saveauto.sav out of the saves folder, then rename saves/saveauto.sav.passed-over "
                            "to saveauto.sav)"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(read_file_bytes("saves/saveauto.sav.passed-over"), autosave) << next.err;
    // A longer file is kept whole too: the bytes past battery RAM are no
    // part of the save the game played.
    if (c.save.size() > 0x2000) {
      EXPECT_EQ(read_file_bytes("saves/save.srm.long"), c.save) << next.err;
    }
    for (int later = 0; later < 2; later++) {
      ProgramRun session = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
      EXPECT_EQ(session.exit_code, 0) << session.err;
      EXPECT_EQ(read_file_bytes("saves/saveauto.sav.passed-over"), autosave) << session.err;
    }
    // The advice, followed: the kept autosave is resumed, and plays on.
    std::filesystem::create_directory("aside");
    for (const char *name : {"save.srm", "saveauto.sav"})
      std::filesystem::rename(std::string("saves/") + name, std::string("aside/") + name);
    std::filesystem::rename("saves/saveauto.sav.passed-over", "saves/saveauto.sav");
    ProgramRun resumed = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("*** Loading the autosave"), std::string::npos) << resumed.out;
    EXPECT_EQ(first_byte("saves/save.srm"), 3) << resumed.err;
    std::filesystem::remove_all("aside");
    std::filesystem::remove("config.ini");
  }
}

// A battery save longer than battery RAM (another program's layout: bytes
// after the save) is judged by the bytes the game reads from it, its first
// 8 KiB: the autosave that carries that very battery RAM is resumed, and the
// whole file is kept apart, said on screen, when the session's battery save
// takes its place. Before, the whole file's digest was weighed, the autosave
// was passed over as made with another battery save, and written over.
TEST_F(SessionSaves, ABatterySaveLongerThanBatteryRamIsJudgedByTheBytesTheGameReads) {
  for (size_t extra : {16, 512}) {
    SCOPED_TRACE(std::to_string(extra) + " bytes after the save");
    autosave_beside_its_battery_save();
    sessions_up_to_three_starts();
    std::vector<uint8_t> longer = battery_save(3);
    longer.insert(longer.end(), extra, 0xA5);
    write_file_bytes("saves/save.srm", longer);
    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(next.out.find("*** Loading the autosave: saves/saveauto.sav"), std::string::npos) << next.out;
    EXPECT_EQ(next.err.find("made with another"), std::string::npos) << next.err;
    EXPECT_NE(next.err.find("osd shows: Battery save is longer than battery RAM | Kept whole as save.srm.long"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find("saves: saves/save.srm holds " + std::to_string(0x2000 + extra) +
                            " bytes, more than battery RAM's 8192: the game reads its first 8192, and the whole file "
                            "is kept as saves/save.srm.long when this session's battery save is written"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm"), battery_save(3)) << next.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm.long"), longer) << next.err;
    EXPECT_EQ(first_byte("saves/save.srm.bak"), 2) << next.err;
    std::filesystem::remove("config.ini");
  }
}

// Another machine's autosave that a sync tool renames in during play is kept
// (the session's own autosave is lost, exit code 4), and the box says what
// the next start does with it, by the start's own rule: where the session
// wrote its battery save, that autosave does not go with it, so the next
// session plays the battery save and keeps the synced autosave apart; where
// the session changed no battery RAM, the next session resumes it. Either way
// its bytes, or the progress they hold, stay in saves/.
TEST_F(SessionSaves, AnAutosaveSyncedInDuringPlayIsKeptAndTheBoxSaysWhatTheNextStartDoes) {
  // The other machine's autosave: from the same battery save (2), with the
  // game booted twice more, so that it carries 4.
  std::ofstream("twice.txt") << "wait 10\nreset\nwait 10\nreset\nwait 20\nquit\n";
  std::ofstream("once.txt") << "wait 10\nreset\nwait 1000000\n";
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *box;
    int next_battery;  // the first byte of save.srm after the next session
  } cases[] = {
      {"a session that changed battery RAM", {"--script", "once.txt", "a.sfc"},
       "The autosave there now is kept: it does not go with the battery save there, so the next session plays that "
       "battery save and keeps the autosave apart, as saveauto.sav.passed-over; leave the game's saves to the game "
       "while it runs.",
       4},
      {"a session that changed nothing", {"a.sfc"},
       "The autosave there now is kept, and the next session resumes it; leave the game's saves to the game while it "
       "runs.",
       4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    autosave_beside_its_battery_save();
    std::filesystem::copy("saves", "saves_mine", std::filesystem::copy_options::recursive);
    ProgramRun other = program_run_headless({"--script", "twice.txt", "a.sfc"}, {"HALVEX_RUN_FRAMES=1000"});
    ASSERT_EQ(other.exit_code, 0) << other.err;
    const std::vector<uint8_t> theirs = read_file_bytes("saves/saveauto.sav");
    std::filesystem::remove_all("saves");
    std::filesystem::rename("saves_mine", "saves");

    BackgroundRun copy(c.args, {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                                "HALVEX_SCREENSHOT_FRAME=30"});
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    write_file_bytes("saves/saveauto.sav.synced", theirs);
    std::filesystem::rename("saves/saveauto.sav.synced", "saves/saveauto.sav");
    EXPECT_EQ(copy.quit(), 4) << program_file_text("first.err");
    const std::string err = program_file_text("first.err");
    EXPECT_NE(err.find(c.box), std::string::npos) << err;
    EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), theirs) << err;

    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(next.exit_code, 0) << next.err;
    const bool resumed = next.out.find("*** Loading the autosave") != std::string::npos;
    EXPECT_EQ(resumed, c.box == cases[1].box) << next.out;
    if (!resumed) {
      EXPECT_EQ(read_file_bytes("saves/saveauto.sav.passed-over"), theirs) << next.err;
    }
    // Resumed, its battery RAM (4) is the battery save now; passed over,
    // the battery save played booted once more: 3, then 4.
    EXPECT_EQ(first_byte("saves/save.srm"), c.next_battery) << next.err;
    std::filesystem::remove("config.ini");
  }
}

// Where the session's progress cannot be kept (the battery save a link into
// a folder that is not there, a drive not mounted), a resumed autosave falls
// with the battery save, which the game could not read: the box and the
// notice before play say that nothing of the session is saved, not only
// that the autosave was resumed.
TEST_F(SessionSaves, AResumedAutosaveWhoseSessionCannotBeKeptSaysSo) {
  autosave_beside_its_battery_save();
  sessions_up_to_three_starts();
  std::filesystem::remove("saves/save.srm");
  std::filesystem::create_symlink("../drive/save.srm", "saves/save.srm");
  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.out.find("*** Loading the autosave"), std::string::npos) << next.out;
  EXPECT_NE(next.err.find("osd shows: Battery save folder missing. Resumed the autosave, not saving"),
            std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("but neither this session's battery save nor its autosave will be written"),
            std::string::npos)
      << next.err;
  EXPECT_NE(next.err.find("exit: autosave not written, as said before play"), std::string::npos) << next.err;
  EXPECT_FALSE(std::filesystem::exists("drive"));
}

// The battery save put back by hand, and made read-only: the autosave is
// resumed, and the log says that battery save stays as it is (the box before
// play said it is not written), never that the session's end replaces it.
TEST_F(SessionSaves, AReadOnlyBatterySaveTheAutosaveIsResumedOverIsSaidToStay) {
  autosave_beside_its_battery_save();
  sessions_up_to_three_starts();
  std::filesystem::copy_file("saves/save.srm.bak", "saves/save.srm", std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.out.find("*** Loading the autosave"), std::string::npos) << next.out;
  EXPECT_NE(next.err.find("the battery save its session started from, which stays as it is (to play it as it is, "
                          "start once with Autosave = 0, or move saves/saveauto.sav out of the saves folder)"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(next.err.find("end replaces"), std::string::npos) << next.err;
  EXPECT_EQ(first_byte("saves/save.srm"), 2) << next.err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.passed-over"));
  chmod("saves/save.srm", 0644);
}


// Another user's autosave in a shared saves folder (sticky and open to all,
// as /tmp is), a copy of an autosave of this ROM, is never the player's,
// whether or not it goes with the player's battery save, and whoever plays
// (the superuser too): it is not resumed nor judged, the box before play
// says that this session's autosave is not written, and the session ends as
// it was told: exit 0 with no lost-save box, the battery save written as
// usual, and the other user's file never opened and as it was, with no name
// promised for it that the folder would never let be made. Before, the start
// resumed it (its record matching the player's battery save) or passed it
// over as saveauto.sav.passed-over, and every end said the session's save
// lost.
TEST_F(SessionSaves, AnotherUsersAutosaveInASharedFolderIsNeverThePlayers) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  struct Case {
    const char *what;
    bool goes_with_the_battery_save;
    bool superuser;
    uid_t theirs;  // the other user
  } cases[] = {
      {"one that goes with the player's battery save, the player playing", true, false, 1},
      {"one made with another battery save, the player playing", false, false, 1},
      {"one that goes with the battery save, the superuser playing", true, true, 12345},
      {"one made with another battery save, the superuser playing", false, true, 12345},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A player's run leaves config.ini theirs, which the superuser's ignores.
    std::filesystem::remove("config.ini");
    autosave_beside_its_battery_save();
    if (!c.goes_with_the_battery_save) write_file_bytes("saves/save.srm", battery_save(5));
    const int starts = first_byte("saves/save.srm");
    const std::vector<uint8_t> theirs = read_file_bytes("saves/saveauto.sav");
    ASSERT_EQ(chmod("saves", 01777), 0);
    for (int session = 1; session <= 2; session++) {
      SCOPED_TRACE(session);
      // The preload ends the program at any open of their file.
      const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5",
                                            std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                                            "KILL_AT_OPEN=saveauto.sav"};
      ProgramRun r;
      if (c.superuser) {
        ASSERT_EQ(lchown("saves/saveauto.sav", c.theirs, c.theirs), 0);
        r = program_run_headless({"a.sfc"}, env);
      } else {
        r = program_run_headless_as_player({"a.sfc"}, env, {"saves", "saves/saveauto.sav"});
      }
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("*** Loading the autosave"), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("passed-over"), std::string::npos) << r.err;
      const size_t box = r.err.find("[Autosave is another user's] The autosave " + cwd +
                                    "/saves/saveauto.sav belongs to another user, in a folder others can write: it "
                                    "is not resumed. The game plays, but this session's autosave will not be "
                                    "written: that file is kept as it is.");
      ASSERT_NE(box, std::string::npos) << r.err;
      EXPECT_LT(box, r.err.find("entering main loop")) << r.err;
      EXPECT_NE(r.err.find("osd shows: Autosave is another user's. Not resumed, not saving"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("exit: autosave not written, as said before play: saves/saveauto.sav is another user's "
                           "file in a shared folder\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(first_byte("saves/save.srm"), starts + session) << r.err;
      EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), theirs) << r.err;
      struct stat st = {};
      ASSERT_EQ(lstat("saves/saveauto.sav", &st), 0);
      EXPECT_EQ(st.st_uid, c.theirs);
      EXPECT_FALSE(std::filesystem::exists("saves/saveauto.sav.passed-over")) << r.err;
    }
  }
}


// Another user puts their autosave in the shared saves folder during play,
// where none stood: the session's autosave is lost and said (nothing said so
// before play), and the box tells what the next start truly does with that
// file: nothing, for it is no autosave of the player's. Before, the end
// judged it as the player's, and the box promised the next session would
// keep it apart as saveauto.sav.passed-over, a name the folder never lets
// be made.
TEST_F(SessionSaves, AnotherUsersAutosavePutThereDuringPlayIsSaidForWhatItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  autosave_beside_its_battery_save();
  const std::vector<uint8_t> theirs = read_file_bytes("saves/saveauto.sav");
  std::filesystem::remove("saves/saveauto.sav");
  ASSERT_EQ(chmod("saves", 01777), 0);
  BackgroundRun copy({"a.sfc"}, kPlaysUntilQuit);
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  write_file_bytes("saves/saveauto.sav.theirs", theirs);
  ASSERT_EQ(lchown("saves/saveauto.sav.theirs", 12345, 12345), 0);
  std::filesystem::rename("saves/saveauto.sav.theirs", "saves/saveauto.sav");
  EXPECT_EQ(copy.quit(), 4);
  const std::string err = program_file_text("first.err");
  EXPECT_NE(err.find("[Save not written] This session's autosave was not written: " + cwd +
                     "/saves/saveauto.sav could not be written (it was put there during play, and is kept as it "
                     "is). The progress since the last save that was written is lost. The autosave there now is "
                     "another user's, and is kept as it is: no session resumes it or writes over it, so keep your "
                     "saves in a folder of your own to keep the autosave."),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("passed-over"), std::string::npos) << err;
  EXPECT_EQ(first_byte("saves/save.srm"), 3) << err;
  EXPECT_EQ(read_file_bytes("saves/saveauto.sav"), theirs) << err;
}

}  // namespace session_saves
