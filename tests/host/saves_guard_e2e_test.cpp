// End to end, on what guards the saves a user keeps: the brinmoor
// executable, copied into a fresh directory with a self-made ROM whose
// folder "saves" is marked as its own, run without a window.
// - A battery save that cannot be read is said before play, on screen, with
//   what is played instead, and kept as it is; a published save keeps only
//   the permission bits of the one it replaces.
// - A second copy of the program on the same saves folder does not start,
//   and shows nothing but that; a copy that was killed leaves nothing that
//   keeps the next one out. Claims of the folder are taken one at a time; a
//   folder that cannot be locked is said on screen.
// - Start-up removes the temporary files that a save (or a settings write)
//   cut short left beside the saves (and config.ini), and nothing else
//   (nothing through a link); a battery save killed once its temporary file
//   was whole is finished, the first one too. Nothing at a temporary name
//   freezes a save or leads it elsewhere.
// - A battery save that is read-only, or that cannot reach its place, is
//   said before play and kept as it is.
// - A start that outwaits another's claim is not taken for a second copy.
// - At exit the battery save is written before config.ini.
// - A --resume-state file that is refused ends the run with exit code 5.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_lock.h"
#include "support/background_run.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace saves_guard {

std::vector<uint8_t> pattern(size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = (uint8_t)(i * 13 + seed);
  return bytes;
}

// The game (ROM A) with 8 KiB of battery RAM; "saves" is marked as its own,
// as a run of this build leaves it.
struct SavesGuard : ::testing::Test {
  TempDir dir;
  std::string cwd;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "a.sfc");
    std::filesystem::create_directory("saves");
    std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
    cwd = std::filesystem::current_path().string();
  }
  // ROM A becomes one that adds one to the first byte of battery RAM at every
  // start, so that a battery save tells which start wrote it.
  void count_starts() {
    std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream("saves/rom.sha256") << file_sha256_hex("a.sfc") << "\n";
  }
};

// The program ends with SIGKILL just before the rename onto that name, as a
// kill at that moment would end it.
std::vector<std::string> killed_at_rename(const char *name, std::vector<std::string> env) {
  env.push_back(std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB);
  env.push_back(std::string("KILL_AT_RENAME=") + name);
  return env;
}

// What the box said is no new loss at the end: the write it said would not
// be made is not tried, no second box comes, the run ends as a normal end,
// and the log says the battery save was not written.
void expect_told_once(const ProgramRun &r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("[Save not written]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit: battery save not written, as said before play: "), std::string::npos) << r.err;
}

TEST_F(SavesGuard, ABatterySaveThatCannotBeReadIsSaidBeforePlayAndKept) {
  // A folder, a FIFO or a file without read permission where the save should
  // be, with a whole backup or none; each box says what it is and what puts
  // it right.
  struct Case {
    const char *what;
    void (*make)(const char *path);
    const char *why;   // after "cannot be read"
    const char *kept;  // after "will not be written: "
  } cases[] = {
      {"a folder", [](const char *path) { std::filesystem::create_directory(path); }, ": it is a folder, not a file.",
       "the folder is kept as it is. Close the game and move that folder out of the saves folder (or rename it) to "
       "save again."},
      {"a FIFO", [](const char *path) { ASSERT_EQ(mkfifo(path, 0644), 0); },
       ": it is not a file but a FIFO, a device or a socket.",
       "it is kept as it is. Close the game and move it out of the saves folder to save again."},
      {"no permission",
       [](const char *path) {
         write_file_bytes(path, std::vector<uint8_t>(0x2000, 0xC3));
         ASSERT_EQ(chmod(path, 0), 0);
       },
       " (Permission denied).",
       "the unreadable one is kept as it is. Close the game and make that file readable (or move it away) to save "
       "again."},
  };
  const std::vector<uint8_t> backup(0x2000, 0xBB);
  for (const Case &c : cases) {
    for (bool with_backup : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (with_backup ? ", with a backup" : ", without a backup"));
      std::filesystem::remove_all("saves/save.srm");
      std::filesystem::remove("saves/save.srm.bak");
      c.make("saves/save.srm");
      if (with_backup) write_file_bytes("saves/save.srm.bak", backup);
      const auto type = std::filesystem::symlink_status("saves/save.srm").type();
      ProgramRun r = program_run_headless_as_player(
          {"a.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
      // The session's battery save was not written, as the box said it would not be.
      expect_told_once(r);
      const std::string played = with_backup ? "The game plays its backup " + cwd + "/saves/save.srm.bak instead"
                                             : std::string("The game starts with an empty battery save instead");
      const size_t told = r.err.find("[Battery save cannot be read] The battery save " + cwd +
                                     "/saves/save.srm cannot be read" + c.why + " " + played +
                                     ", but this session's battery save will not be written: " + c.kept + "\n");
      const size_t play = r.err.find("entering main loop");
      ASSERT_NE(told, std::string::npos) << r.err;
      ASSERT_NE(play, std::string::npos) << r.err;
      EXPECT_LT(told, play);
      EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
      // Both files stay as they were: the unreadable one is not moved over
      // the backup, nor replaced.
      EXPECT_EQ(std::filesystem::symlink_status("saves/save.srm").type(), type);
      if (type == std::filesystem::file_type::regular) {
        EXPECT_EQ(std::filesystem::status("saves/save.srm").permissions(), std::filesystem::perms::none);
        chmod("saves/save.srm", 0600);
        EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(0x2000, 0xC3));
      }
      if (with_backup) {
        EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), backup);
      } else {
        EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));
      }
      EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
    }
  }

  // A readable save says nothing of the kind.
  std::filesystem::remove_all("saves/save.srm");
  write_file_bytes("saves/save.srm", pattern(0x2000, 1));
  ProgramRun fine = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
  EXPECT_EQ(fine.err.find("Battery save cannot be read"), std::string::npos) << fine.err;
}

// A battery save the player made read-only is theirs to keep: a box and the
// screen say before play that this session's will not be written, and it is
// neither replaced nor moved, run after run, with no second box at the end.
// A save the program replaces hands on only its permission bits: a
// superuser's run makes no set-user-ID file.
TEST_F(SavesGuard, AReadOnlyBatterySaveIsKeptAndSaidBeforePlay) {
  count_starts();
  const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm",
                                        "HALVEX_SCREENSHOT_FRAME=5"};
  write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x40));
  write_file_bytes("saves/save.srm.bak", std::vector<uint8_t>(0x2000, 0x30));
  ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
  for (int run = 0; run < 2; run++) {
    ProgramRun r = program_run_headless_as_player({"a.sfc"}, env);
    expect_told_once(r);
    const size_t box = r.err.find("[Battery save is read-only] The battery save " + cwd +
                                  "/saves/save.srm is read-only. The game plays it, but this session's battery save "
                                  "will not be written: the read-only file is kept as it is. Make it writable to save "
                                  "again.");
    ASSERT_NE(box, std::string::npos) << r.err;
    EXPECT_LT(box, r.err.find("entering main loop"));
    EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
    struct stat st = {};
    ASSERT_EQ(stat("saves/save.srm", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(0x2000, 0x40));
    EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), std::vector<uint8_t>(0x2000, 0x30));
    EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
  }

  // An autosave that fails for a reason no box gave (here its rename) is a
  // loss the player hears of at the end, and the exit code says it.
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  std::vector<std::string> failing = env;
  failing.push_back(std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB);
  failing.push_back("FAIL_AT_RENAME=saveauto.sav");
  ProgramRun lost = program_run_headless({"a.sfc"}, failing);
  EXPECT_EQ(lost.exit_code, 4) << lost.err;
  EXPECT_NE(lost.err.find("[Save not written] This session's autosave was not written: " + cwd +
                          "/saves/saveauto.sav could not be written (Input/output error)."),
            std::string::npos)
      << lost.err;
  EXPECT_FALSE(std::filesystem::exists("saves/saveauto.sav"));
  std::filesystem::remove("config.ini");

  // Writable again, set-user-ID and set-group-ID among its bits, under a
  // superuser's run when there is one: the new save keeps only the
  // permission bits.
  ASSERT_EQ(chmod("saves/save.srm", 06755), 0);
  ProgramRun r = program_run_headless({"a.sfc"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Battery save is read-only"), std::string::npos) << r.err;
  struct stat st = {};
  ASSERT_EQ(stat("saves/save.srm", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x41);
}

// The backup is the program's own rotation of the previous save. A read-only
// file under its name (the player's copy, or what the previous build left of
// a save the player had made read-only: that file moved to the backup's name
// and a new writable save beside it) is kept as it is, and every run's
// battery save is still written: the previous save is replaced in one
// rename, without a backup. The screen and the log say so; no box.
TEST_F(SavesGuard, AReadOnlyBackupIsKeptAndTheBatterySaveStillWritten) {
  count_starts();
  const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm",
                                        "HALVEX_SCREENSHOT_FRAME=5"};
  struct Shape {
    const char *what;
    void (*make)(void);
  } shapes[] = {
      {"a copy of the save made read-only",
       [] {
         ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
         ASSERT_EQ(first.exit_code, 0) << first.err;
         std::filesystem::copy_file("saves/save.srm", "saves/save.srm.bak");
         ASSERT_EQ(chmod("saves/save.srm.bak", 0444), 0);
       }},
      {"the previous build's leftover",
       [] {
         write_file_bytes("saves/save.srm.bak", std::vector<uint8_t>(0x2000, 0x30));
         ASSERT_EQ(chmod("saves/save.srm.bak", 0444), 0);
         write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x40));
         ASSERT_EQ(chmod("saves/save.srm", 0644), 0);
       }},
  };
  for (const Shape &shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::filesystem::remove("saves/save.srm");
    std::filesystem::remove("saves/save.srm.bak");
    shape.make();
    const std::vector<uint8_t> backup = read_file_bytes("saves/save.srm.bak");
    for (int run = 0; run < 2; run++) {
      const uint8_t count = read_file_bytes("saves/save.srm")[0];
      ProgramRun r = program_run_headless_as_player({"a.sfc"}, env);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      for (const char *never : {"[Battery save", "[Save not written]"})
        EXPECT_EQ(r.err.find(never), std::string::npos) << never << "\n" << r.err;
      EXPECT_EQ(program_text_count(r.err, "battery save backup " + cwd +
                                              "/saves/save.srm.bak is read-only: kept as it is; the battery save is "
                                              "replaced without a backup"),
                1u)
          << r.err;
      EXPECT_NE(r.err.find("osd shows: Old battery backup is read-only: kept as it is"), std::string::npos) << r.err;
      EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(count + 1));
      struct stat st = {};
      ASSERT_EQ(stat("saves/save.srm.bak", &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0444u);
      EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), backup);
      ASSERT_EQ(stat("saves/save.srm", &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
    }
  }

  // Killed at the one rename, the run leaves the previous save whole under
  // its name and the session's whole beside it; the next run finishes that
  // one the same way, without a backup, and plays on from it.
  const std::vector<uint8_t> before = read_file_bytes("saves/save.srm"), backup = read_file_bytes("saves/save.srm.bak");
  ProgramRun killed = program_run_headless({"a.sfc"}, killed_at_rename("save.srm", {"HALVEX_RUN_FRAMES=5"}));
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), before);
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), backup);
  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("[saves] saves/save.srm.tmp is a whole battery save cut short before it replaced "
                          "saves/save.srm: finished it; the save it replaced is not kept, as saves/save.srm.bak is "
                          "the player's"),
            std::string::npos)
      << next.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(before[0] + 2));
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), backup);
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));

  if (geteuid() != 0) return;  // only the superuser can make another user's file
  // Another user's backup in a shared folder (sticky, as /tmp is), which no
  // rename may replace, is kept the same way.
  ASSERT_EQ(chmod("saves/save.srm.bak", 0644), 0);
  ASSERT_EQ(chmod("saves", 01777), 0);
  const uint8_t count = read_file_bytes("saves/save.srm")[0];
  ProgramRun shared = program_run_headless_as_player({"a.sfc"}, env, {"saves", "saves/save.srm.bak"});
  ASSERT_EQ(shared.exit_code, 0) << shared.err;
  EXPECT_NE(shared.err.find("battery save backup " + cwd + "/saves/save.srm.bak is another user's: kept as it is"),
            std::string::npos)
      << shared.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(count + 1));
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), backup);
}

// A battery save that cannot reach its place is said before play, like one
// that cannot be read: a link into a folder that is not there (a drive not
// mounted) starts empty and writes nothing, so that nothing takes the place
// of the save kept there once the folder is back; in a shared folder
// (sticky, as /tmp is) another user's save is played and not replaced.
TEST_F(SavesGuard, ABatterySaveThatCannotReachItsPlaceIsSaidBeforePlay) {
  count_starts();
  const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm",
                                        "HALVEX_SCREENSHOT_FRAME=5"};
  std::filesystem::create_symlink("../stick/brinmoor/save.srm", "saves/save.srm");
  ProgramRun r = program_run_headless_as_player({"a.sfc"}, env);
  expect_told_once(r);
  const size_t box = r.err.find("[Battery save cannot be reached] The battery save " + cwd +
                                "/saves/save.srm is a link into " + cwd +
                                "/stick/brinmoor, a folder that is not there (a drive that is not mounted, a folder "
                                "not synced yet?). The game starts with an empty battery save, but this session's "
                                "battery save will not be written: nothing takes the place of the save kept there.");
  ASSERT_NE(box, std::string::npos) << r.err;
  EXPECT_LT(box, r.err.find("entering main loop"));
  EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save.srm"));
  EXPECT_FALSE(std::filesystem::exists("stick"));

  // The folder back, its save is played and written as any other.
  std::filesystem::create_directories("stick/brinmoor");
  write_file_bytes("stick/brinmoor/save.srm", std::vector<uint8_t>(0x2000, 0x50));
  ProgramRun back = program_run_headless_as_player({"a.sfc"}, env);
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.err.find("[Battery save"), std::string::npos) << back.err;
  EXPECT_EQ(read_file_bytes("stick/brinmoor/save.srm")[0], 0x51);
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save.srm"));

  if (geteuid() != 0) return;  // only the superuser can make another user's file
  std::filesystem::remove("saves/save.srm");
  std::filesystem::remove("saves/save.srm.bak");
  write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x60));
  ASSERT_EQ(chmod("saves", 01777), 0);
  ProgramRun shared = program_run_headless_as_player({"a.sfc"}, env, {"saves", "saves/save.srm"});
  expect_told_once(shared);
  const size_t told = shared.err.find("[Battery save is another user's] The battery save " + cwd +
                                      "/saves/save.srm belongs to another user, and its folder lets only a file's "
                                      "owner replace it. The game plays it, but this session's battery save will not "
                                      "be written");
  ASSERT_NE(told, std::string::npos) << shared.err;
  EXPECT_LT(told, shared.err.find("entering main loop"));
  EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(0x2000, 0x60));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));
  // The superuser's own run, which the folder would let replace it, takes
  // another user's save for its own no more than a player's run does.
  ProgramRun superuser = program_run_headless({"a.sfc"}, env);
  expect_told_once(superuser);
  EXPECT_NE(superuser.err.find("[Battery save is another user's] The battery save " + cwd + "/saves/save.srm belongs "
                               "to another user"),
            std::string::npos)
      << superuser.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(0x2000, 0x60));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));
}

// Nothing at a temporary name freezes the game or follows a link: a FIFO
// (which a plain open waits on for ever) or a link there is cleared when
// the battery save or a slot is written; a folder of the player's there is
// kept, and said before play.
TEST_F(SavesGuard, NothingAtATemporaryNameFreezesTheGameOrLeadsElsewhere) {
  count_starts();
  std::ofstream("slot.script") << "wait 3\nsavestate 0\nwait 2\nquit\n";
  std::filesystem::create_directory("elsewhere");
  write_file_bytes("elsewhere/victim", pattern(50, 11));
  struct Case {
    const char *what;
    void (*make)(const char *path);
  } cases[] = {
      {"a FIFO", [](const char *path) { ASSERT_EQ(mkfifo(path, 0644), 0); }},
      {"a link", [](const char *path) { std::filesystem::create_symlink("../elsewhere/victim", path); }},
  };
  uint8_t count = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("saves/save1.sav");
    for (const char *tmp : {"saves/save.srm.tmp", "saves/save1.sav.tmp"}) c.make(tmp);
    ProgramRun r = program_run_headless({"--script", "slot.script", "a.sfc"}, {"HALVEX_RUN_FRAMES=600"}, 20);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], ++count);
    EXPECT_TRUE(std::filesystem::is_regular_file("saves/save1.sav"));
    for (const char *tmp : {"saves/save.srm.tmp", "saves/save1.sav.tmp"})
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp))) << tmp;
    EXPECT_EQ(read_file_bytes("elsewhere/victim"), pattern(50, 11));
  }

  std::filesystem::create_directory("saves/save.srm.tmp");
  write_file_bytes("saves/save.srm.tmp/mine", pattern(10, 1));
  ProgramRun kept = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"}, 20);
  expect_told_once(kept);
  const size_t told = kept.err.find("[Battery save cannot be written] The battery save " + cwd +
                                    "/saves/save.srm cannot be written (saves/save.srm.tmp: Is a directory). The "
                                    "game plays it, but this session's battery save will not be written");
  ASSERT_NE(told, std::string::npos) << kept.err;
  EXPECT_LT(told, kept.err.find("entering main loop"));
  EXPECT_EQ(read_file_bytes("saves/save.srm.tmp/mine"), pattern(10, 1));
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], count);
}

// A folder of the player's at the name of the probe that start-up writes in
// the saves folder (or at its temporary name) is no sign of a folder that
// cannot be written: the probe takes another name, no box says the saves
// are lost, and the battery save is written.
TEST_F(SavesGuard, AFolderAtTheProbesNameIsNoUnwritableSavesFolder) {
  count_starts();
  uint8_t count = 0;
  for (const char *name : {"saves/.write-probe", "saves/.write-probe.tmp"}) {
    SCOPED_TRACE(name);
    std::filesystem::create_directory(name);
    write_file_bytes(std::string(name) + "/mine", pattern(10, 1));
    ProgramRun r = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("Saves cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], ++count);
    EXPECT_EQ(read_file_bytes(std::string(name) + "/mine"), pattern(10, 1));
    std::filesystem::remove_all(name);
    for (const char *left : {"saves/.write-probe-1", "saves/.write-probe-1.tmp"})
      EXPECT_FALSE(std::filesystem::exists(left)) << left;
  }
}

// A battery save shorter than battery RAM (a copy cut off, another
// program's) is said before play with what is played, and is not rotated
// into the backup, where the next save would replace it: it moves to a name
// of its own when the session's save is written, even when a kill cuts that
// write short, and stays there run after run.
TEST_F(SavesGuard, AShortBatterySaveIsSaidBeforePlayAndKeptApart) {
  count_starts();
  const std::vector<uint8_t> cut = pattern(100, 3), backup(0x2000, 0x30);
  write_file_bytes("saves/save.srm", cut);
  write_file_bytes("saves/save.srm.bak", backup);
  const std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm",
                                        "HALVEX_SCREENSHOT_FRAME=5"};
  ProgramRun r = program_run_headless({"a.sfc"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t box = r.err.find("[Battery save is short] The battery save " + cwd +
                                "/saves/save.srm holds 100 bytes, fewer than the game's battery RAM of 8192 (a copy "
                                "cut off, or a save of another program?). The game plays " + cwd +
                                "/saves/save.srm.bak instead. The short file is kept: when this session's battery "
                                "save is written, it moves to " + cwd + "/saves/save.srm.short rather than to the "
                                "backup.");
  ASSERT_NE(box, std::string::npos) << r.err;
  EXPECT_LT(box, r.err.find("entering main loop"));
  EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x31);
  EXPECT_EQ(read_file_bytes("saves/save.srm.short"), cut);
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), backup);
  // Later runs rotate as ever, and the short file stays.
  for (uint8_t count = 0x32; count < 0x34; count++) {
    ProgramRun later = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(later.exit_code, 0) << later.err;
    EXPECT_EQ(later.err.find("[Battery save is short]"), std::string::npos) << later.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], count);
    EXPECT_EQ(read_file_bytes("saves/save.srm.bak")[0], (uint8_t)(count - 1));
    EXPECT_EQ(read_file_bytes("saves/save.srm.short"), cut);
  }

  // Another short file, with no backup: it is played as far as it goes, and
  // takes the next free name. Killed between the two renames of the save,
  // the run leaves the short file apart and its own save whole, which the
  // next start finishes.
  const std::vector<uint8_t> other = pattern(200, 9);
  write_file_bytes("saves/save.srm", other);
  std::filesystem::remove("saves/save.srm.bak");
  ProgramRun killed = program_run_headless({"a.sfc"}, killed_at_rename("save.srm", env));
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  EXPECT_NE(killed.err.find("[Battery save is short] The battery save " + cwd +
                            "/saves/save.srm holds 200 bytes, fewer than the game's battery RAM of 8192 (a copy cut "
                            "off, or a save of another program?). The game plays the 200 bytes it holds, the rest of "
                            "battery RAM empty. The short file is kept: when this session's battery save is written, "
                            "it moves to " + cwd + "/saves/save.srm.short-2 rather than to the backup."),
            std::string::npos)
      << killed.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm.short-2"), other);
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm"));
  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err.find("[Battery save is short]"), std::string::npos) << next.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(other[0] + 2));
  EXPECT_EQ(read_file_bytes("saves/save.srm.short-2"), other);
  EXPECT_EQ(read_file_bytes("saves/save.srm.short"), cut);
}

// A start that waited its whole turn for another start's claim (a stalled
// disk; here the test holds the claim and the folder, and shortens the
// wait) finds "saves" locked without a marker: not a second copy of the
// program, and not this ROM's to take while that start may take it.
TEST_F(SavesGuard, AStartThatOutwaitsAnotherClaimIsNotCalledASecondCopy) {
  std::filesystem::remove("saves/rom.sha256");
  int claim_lock = -1, saves_lock = -1;
  ASSERT_EQ(platform_lock_dir(".", &claim_lock), kLockTaken);
  ASSERT_EQ(platform_lock_dir("saves", &saves_lock), kLockTaken);
  ProgramRun r = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5", "HALVEX_CLAIM_WAIT_MS=300"}, 40);
  platform_unlock_dir(saves_lock);
  platform_unlock_dir(claim_lock);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("[Saves being set up] Another start of Brinmoor is still setting up the saves in " + cwd +
                       "/saves, and has been for a long while (a slow or stalled disk?). This one does not start"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Already running"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("entering main loop"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty("saves"));

  // Once the other start is done, this one starts.
  ProgramRun later = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  EXPECT_EQ(later.exit_code, 0) << later.err;
}

// A copy of the program running in the background, killed when the test
// ends whatever happens.
using Background = BackgroundRun;

TEST_F(SavesGuard, ASecondCopyOnOneSavesFolderDoesNotStartUntilTheFirstIsGone) {
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "b.sfc");
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  const std::vector<uint8_t> save = pattern(0x2000, 5);
  write_file_bytes("saves/save.srm", save);
  // The first copy plays until it is killed; its first picture says it is
  // past start-up, and so holds the folder.
  Background first({"a.sfc"}, {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                               "HALVEX_SCREENSHOT_FRAME=2"});
  ASSERT_TRUE(first.wait_for("first.ppm")) << program_file_text("first.err");

  ProgramRun second = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find("[Already running] Brinmoor is already running with the saves in " + cwd +
                            "/saves. Two copies would overwrite each other's battery save and savestates, so this "
                            "one does not start: close the other one first."),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("entering main loop"), std::string::npos) << second.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), save);
  EXPECT_FALSE(std::filesystem::exists("saves/saveauto.sav"));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));

  // Another ROM saves in a folder of its own and runs beside the first.
  ProgramRun other = program_run_headless({"b.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  EXPECT_EQ(other.exit_code, 0) << other.err;
  EXPECT_TRUE(std::filesystem::exists("saves/" + file_sha256_hex("b.sfc") + "/save.srm"));

  // Killed, the first copy leaves its saves whole and the folder free.
  EXPECT_EQ(first.kill_now(), SIGKILL);
  EXPECT_EQ(read_file_bytes("saves/save.srm"), save);
  ProgramRun third = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(third.err.find("Already running"), std::string::npos) << third.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), save);
  EXPECT_TRUE(std::filesystem::exists("saves/saveauto.sav"));
}

// A second copy learns that it is one before it shows or opens anything:
// no ROM box, no box about the folder, no window, no sound device.
TEST_F(SavesGuard, ARefusedSecondCopyShowsOnlyThatItIsAlreadyRunning) {
  // A file that gets the ROM warning, beside a battery save it leaves alone.
  std::vector<uint8_t> noise = pattern(1 << 20, 0);
  uint32_t x = 88172645u;
  for (uint8_t &b : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = (uint8_t)(x >> 24);
  }
  write_file_bytes("noise.sfc", noise);
  write_file_bytes("saves/save.srm", pattern(0x2000, 5));
  const std::string own = "saves/" + file_sha256_hex("noise.sfc");
  Background first({"noise.sfc"}, {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                                   "HALVEX_SCREENSHOT_FRAME=2"});
  ASSERT_TRUE(first.wait_for("first.ppm")) << program_file_text("first.err");
  const std::string first_err = program_file_text("first.err");
  EXPECT_NE(first_err.find("[Maybe not a SNES ROM] "), std::string::npos) << first_err;
  EXPECT_NE(first_err.find("[Saves kept apart] "), std::string::npos) << first_err;
  const auto marker = read_file_bytes(own + "/rom.sha256");

  ProgramRun second = program_run_headless({"noise.sfc"}, {"HALVEX_RUN_FRAMES=30"});
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_NE(second.err.find("[Already running] Brinmoor is already running with the saves in " + cwd + "/" + own +
                            ". Two copies"),
            std::string::npos)
      << second.err;
  for (const char *never : {"[Maybe not a SNES ROM]", "[Saves kept apart]", "SDL init ok", "window created",
                            "audio device opened", "entering main loop"})
    EXPECT_EQ(second.err.find(never), std::string::npos) << never << "\n" << second.err;
  EXPECT_EQ(read_file_bytes(own + "/rom.sha256"), marker);
  EXPECT_FALSE(std::filesystem::exists("saves/rom.sha256.tmp"));
}

// Two ROMs started together on a folder nobody owns yet: the claims are
// taken one at a time, so exactly one ROM gets "saves" and the other a
// folder of its own. While another start claims (here the test holds the
// claim's lock), neither reads nor writes a marker.
TEST_F(SavesGuard, TwoRomsStartedTogetherClaimTheFolderOneAfterTheOther) {
  std::filesystem::remove_all("saves");
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "b.sfc");
  const std::string hex_a = file_sha256_hex("a.sfc"), hex_b = file_sha256_hex("b.sfc");
  int claim_lock = -1;
  ASSERT_EQ(platform_lock_dir(".", &claim_lock), kLockTaken);
  const std::vector<std::string> env = program_env_with(program_headless_env(), {"HALVEX_RUN_FRAMES=5"});
  const pid_t a = program_start({"a.sfc"}, env, "a.out", "a.err", 120);
  const pid_t b = program_start({"b.sfc"}, env, "b.out", "b.err", 120);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(std::filesystem::exists("saves/rom.sha256"));
  EXPECT_EQ(waitpid(a, nullptr, WNOHANG), 0);
  EXPECT_EQ(waitpid(b, nullptr, WNOHANG), 0);
  platform_unlock_dir(claim_lock);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program_file_text(pid == a ? "a.err" : "b.err");
  }
  const std::string owner = program_file_text("saves/rom.sha256");
  ASSERT_TRUE(owner == hex_a + "\n" || owner == hex_b + "\n") << owner;
  const std::string other = owner == hex_a + "\n" ? hex_b : hex_a;
  EXPECT_EQ(program_file_text("saves/" + other + "/rom.sha256"), other + "\n");
  EXPECT_FALSE(std::filesystem::exists("saves/" + (other == hex_a ? hex_b : hex_a)));
}

// Where the file system takes no locks (some network mounts), a second copy
// would go unnoticed: the player reads that on screen, and the game plays.
TEST_F(SavesGuard, WithoutLocksTheScreenSaysASecondCopyWouldGoUnnoticed) {
  for (bool locks : {true, false}) {
    SCOPED_TRACE(locks ? "locks" : "no locks");
    std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"};
    if (!locks) {
      env.push_back(std::string("LD_PRELOAD=") + HALVEX_NO_FLOCK_PRELOAD);
      const char *options = std::getenv("ASAN_OPTIONS");
      env.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (options ? std::string(":") + options : ""));
    }
    ProgramRun r = program_run_headless({"a.sfc"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const bool said = r.err.find("[saves] saves cannot be locked; a second copy of the program on it would not be "
                                 "noticed") != std::string::npos;
    EXPECT_EQ(said, !locks) << r.err;
    EXPECT_EQ(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50), !locks);
  }
}

TEST_F(SavesGuard, StartUpRemovesWhatASaveCutShortLeftAndNothingElse) {
  std::ofstream("saves/slot-numbering.txt") << "slot files numbered as players see them: save1.sav is slot 1\n";
  write_file_bytes("saves/save.srm", pattern(0x2000, 9));
  write_file_bytes("saves/save3.sav", pattern(300, 3));
  // Left by publishes a kill cut short: ours, in either slot numbering.
  const char *ours[] = {"saves/save3.sav.tmp",       "saves/save3.sav.thumb.tmp", "saves/savequick.sav.tmp",
                        "saves/saveauto.sav.tmp",    "saves/save0.sav.tmp",       "saves/save20.sav.tmp",
                        "saves/save.srm.tmp",        "saves/rom.sha256.tmp",      "saves/slot-numbering.txt.tmp"};
  for (const char *path : ours) write_file_bytes(path, pattern(100, 7));
  // The player's own files, whatever their names.
  const char *theirs[] = {"saves/notes.tmp", "saves/save3.tmp", "saves/save21.sav.tmp", "saves/my.sav.tmp",
                          "saves/save3.sav.bak.tmp", "elsewhere/victim"};
  std::filesystem::create_directory("elsewhere");
  for (const char *path : theirs) write_file_bytes(path, pattern(50, 11));
  std::filesystem::create_directory("saves/save1.sav.tmp");
  // A slot kept elsewhere through a link has its temporary name there, in a
  // folder that is not the program's to clean (the slot's own publish is
  // what uses that name); a link in place of a temporary file is left too,
  // and what it leads to. The file the slot's link leads to carries no tag
  // of this ROM, so nothing is written through the link, not even a tag.
  write_file_bytes("elsewhere/real.sav", pattern(300, 5));
  write_file_bytes("elsewhere/real.sav.tmp", pattern(50, 11));
  std::filesystem::create_symlink("../elsewhere/real.sav", "saves/save5.sav");
  std::filesystem::create_symlink("../elsewhere/victim", "saves/save4.sav.tmp");

  ProgramRun r = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char *path : ours) {
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_NE(r.err.find(std::string("[saves] removed ") + path + ", left by a save that was cut short"),
              std::string::npos)
        << r.err;
  }
  for (const char *path : theirs) EXPECT_EQ(read_file_bytes(path), pattern(50, 11)) << path;
  EXPECT_TRUE(std::filesystem::is_directory("saves/save1.sav.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save4.sav.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save5.sav"));
  EXPECT_EQ(read_file_bytes("elsewhere/real.sav"), pattern(300, 5));
  // The slot keeps its bytes; the owner's tag after them marks it as
  // numbered as players see it.
  std::vector<uint8_t> slot = read_file_bytes("saves/save3.sav");
  ASSERT_EQ(slot.size(), 300u + 44u);
  slot.resize(300);
  EXPECT_EQ(slot, pattern(300, 3));
  EXPECT_EQ(read_file_bytes("saves/save.srm"), pattern(0x2000, 9));
  EXPECT_EQ(program_text_count(r.err, "[saves] removed"), std::size(ours)) << r.err;
}

// The battery save kept elsewhere through a link: its temporary file there
// is not the sweep's, whatever its name.
TEST_F(SavesGuard, TheSweepFollowsNoLinkOutOfTheSaves) {
  std::filesystem::create_directory("elsewhere");
  write_file_bytes("elsewhere/real.srm", pattern(0x2000, 1));
  write_file_bytes("elsewhere/real.srm.tmp", pattern(0x2000, 2));
  std::filesystem::create_symlink("../elsewhere/real.srm", "saves/save.srm");
  // Killed as start-up probes the folder (after the sweep and the read, and
  // before anything writes the battery save), the run shows what the sweep
  // left.
  ProgramRun r = program_run_headless({"a.sfc"}, killed_at_rename(".write-probe", {"HALVEX_RUN_FRAMES=5"}));
  ASSERT_EQ(r.exit_code, 128 + SIGKILL) << r.err;
  EXPECT_EQ(r.err.find("[saves] removed"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink("saves/save.srm"));
  EXPECT_EQ(read_file_bytes("elsewhere/real.srm.tmp"), pattern(0x2000, 2));
  EXPECT_EQ(read_file_bytes("elsewhere/real.srm"), pattern(0x2000, 1));
}

// Killed between the two renames of its publish, the battery save is whole
// twice: the new one in save.srm.tmp, the previous one as save.srm.bak. The
// next start finishes the publish rather than going back to the older save.
TEST_F(SavesGuard, ABatterySaveCutShortBetweenItsRenamesIsFinished) {
  const std::vector<uint8_t> previous = pattern(0x2000, 1), newer = pattern(0x2000, 2);
  write_file_bytes("saves/save.srm.bak", previous);
  write_file_bytes("saves/save.srm.tmp", newer);
  ProgramRun r = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[saves] saves/save.srm was cut short before it was moved into place; finished it"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), newer);
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));

  // A short temporary file is no whole save: it goes, and the backup is read.
  std::filesystem::remove("saves/save.srm");
  std::filesystem::remove("saves/save.srm.bak");
  write_file_bytes("saves/save.srm.bak", previous);
  write_file_bytes("saves/save.srm.tmp", pattern(100, 2));
  ProgramRun again = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
  EXPECT_EQ(read_file_bytes("saves/save.srm"), previous);
}

// Killed at the end's first rename (the save before about to become the
// backup), the session's battery save is whole in save.srm.tmp beside the
// save it was to replace. The next start finishes it, the save before
// becoming save.srm.bak, and plays on from the session. A temporary file
// that is not whole (shorter than battery RAM, or still the byte longer that
// its write keeps until all of it is on the disk) goes, and the save before
// is played.
TEST_F(SavesGuard, AWholeBatterySaveKilledBeforeItReplacedTheSaveIsFinished) {
  count_starts();
  ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const uint8_t before = read_file_bytes("saves/save.srm")[0];
  ProgramRun killed = program_run_headless({"a.sfc"}, killed_at_rename("save.srm.bak", {"HALVEX_RUN_FRAMES=5"}));
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], before);
  const std::vector<uint8_t> session = read_file_bytes("saves/save.srm.tmp");
  ASSERT_EQ(session.size(), 0x2000u);
  ASSERT_EQ(session[0], (uint8_t)(before + 1));

  const std::vector<uint8_t> previous = read_file_bytes("saves/save.srm");

  // Killed again as start-up probes the folder, after the sweep and the read:
  // what the sweep made of the two files shows.
  ProgramRun next = program_run_headless({"a.sfc"}, killed_at_rename(".write-probe", {"HALVEX_RUN_FRAMES=5"}));
  ASSERT_EQ(next.exit_code, 128 + SIGKILL) << next.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), session);
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), previous);
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));

  // The same two files again, and a start played to its end: the log says
  // what became of them, and the session plays on.
  write_file_bytes("saves/save.srm", previous);
  write_file_bytes("saves/save.srm.tmp", session);
  ProgramRun plays = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(plays.exit_code, 0) << plays.err;
  EXPECT_NE(plays.err.find("[saves] saves/save.srm.tmp is a whole battery save cut short before it replaced "
                           "saves/save.srm: finished it; the save it replaced is now saves/save.srm.bak\n"),
            std::string::npos)
      << plays.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(session[0] + 1));
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), session);

  for (size_t size : {size_t{100}, size_t{0x2001}}) {
    SCOPED_TRACE(size);
    const uint8_t last = read_file_bytes("saves/save.srm")[0];
    write_file_bytes("saves/save.srm.tmp", std::vector<uint8_t>(size, 0x77));
    ProgramRun swept = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(swept.exit_code, 0) << swept.err;
    EXPECT_NE(swept.err.find("[saves] removed saves/save.srm.tmp, left by a save that was cut short"),
              std::string::npos)
        << swept.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(last + 1));
    EXPECT_EQ(read_file_bytes("saves/save.srm.bak")[0], last);
  }
}

// A whole save.srm.tmp that the start does not finish is kept under a name
// of its own, and said: beside a save.srm put there after it (a sync
// between runs, a save restored by hand), the temporary file dated before
// it; beside a read-only save.srm. Neither file's bytes leave the disk at
// that start, nor at the end of the session after it (before, the newer save
// went to save.srm.bak and that session's end rotated it away; the one
// beside a read-only save was removed as "cut short").
TEST_F(SavesGuard, AWholeBatterySaveTheStartDoesNotFinishIsKept) {
  count_starts();
  struct Case {
    const char *what;
    bool read_only;
    const char *which;  // what the log says of save.srm
  } cases[] = {
      {"save.srm put there after it", false, "was put there after it"},
      {"save.srm read-only", true, "is read-only"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *leftover : {"saves/save.srm", "saves/save.srm.bak", "saves/save.srm.tmp", "saves/save.srm.unfinished"})
      std::filesystem::remove(leftover);
    std::vector<uint8_t> unfinished(0x2000, 0), newer(0x2000, 0);
    unfinished[0] = 0x01;
    newer[0] = 0x07;
    write_file_bytes("saves/save.srm.tmp", unfinished);
    std::filesystem::last_write_time("saves/save.srm.tmp",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    write_file_bytes("saves/save.srm", newer);
    if (c.read_only) {
      ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
    }
    // Killed as the start moves it to its name: it is still whole where it
    // was, and the next start does the same.
    ProgramRun killed = program_run_headless({"a.sfc"}, killed_at_rename("save.srm.unfinished", {"HALVEX_RUN_FRAMES=5"}));
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm.tmp"), unfinished);
    EXPECT_EQ(read_file_bytes("saves/save.srm"), newer);
    ProgramRun r = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[saves] saves/save.srm.tmp is a whole battery save cut short before it replaced "
                         "saves/save.srm, which " +
                         std::string(c.which) + ": saves/save.srm is played, and the unfinished one is kept as saves/save.srm.unfinished\n"),
              std::string::npos)
        << r.err;
    // The log's note of what is said on screen is the screen's words alone:
    // why is on the line above.
    EXPECT_NE(r.err.find("on screen: Unfinished battery save kept as save.srm.unfinished\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file_bytes("saves/save.srm.unfinished"), unfinished);
    EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
    if (c.read_only) {
      // The read-only save is the player's to keep.
      EXPECT_EQ(read_file_bytes("saves/save.srm"), newer);
    } else {
      // The newer save is played (its start adds one) and kept as the backup.
      EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x08);
      EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), newer);
    }
    chmod("saves/save.srm", 0644);
  }
}

// A whole save.srm.tmp that the player cannot read (another user's in a
// shared folder, or one without read rights) cannot be finished: the game
// could not read it in place either. Renaming it needs no read, so it is
// kept as save.srm.unfinished and said, beside an older save.srm and where
// nothing stands at save.srm alike; the game plays what it would play
// without it, and the session's battery save is written as usual. Before,
// the start left it where it was, unsaid, and the end's write of
// save.srm.tmp removed it.
TEST_F(SavesGuard, AWholeBatterySaveThePlayerCannotReadIsKept) {
  count_starts();
  struct Case {
    const char *what;
    bool older_save;
    const char *said;  // the sweep's line after "[saves] saves/save.srm.tmp is a whole battery save cut short "
  } cases[] = {
      {"beside an older save.srm", true,
       "before it replaced saves/save.srm, but this run cannot read it: saves/save.srm is played, and the unfinished "
       "one is kept as saves/save.srm.unfinished\n"},
      {"nothing at save.srm", false,
       "before it was moved into place, but this run cannot read it: it is kept as saves/save.srm.unfinished\n"},
  };
  std::vector<uint8_t> unfinished(0x2000, 0), older(0x2000, 0);
  unfinished[0] = 0x31;
  older[0] = 0x07;
  // The test reads the kept file back whoever it runs as.
  const auto kept_bytes = [] {
    chmod("saves/save.srm.unfinished", 0600);
    return read_file_bytes("saves/save.srm.unfinished");
  };
  // The files as a kill left them. Handing the folder to the player changes
  // every file's change time, so the temporary file is dated ahead of it:
  // save.srm stays the older one, which a readable one would be finished over.
  const auto lay = [&](const Case &c) {
    for (const char *leftover : {"saves/save.srm", "saves/save.srm.bak", "saves/save.srm.tmp", "saves/save.srm.unfinished"})
      std::filesystem::remove(leftover);
    if (c.older_save) write_file_bytes("saves/save.srm", older);
    write_file_bytes("saves/save.srm.tmp", unfinished);
    ASSERT_EQ(chmod("saves/save.srm.tmp", 0), 0);
    std::filesystem::last_write_time("saves/save.srm.tmp",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Killed as start-up probes the folder, after the sweep and the read:
    // what the start made of the files shows.
    lay(c);
    ProgramRun started = program_run_headless_as_player({"a.sfc"}, killed_at_rename(".write-probe", {"HALVEX_RUN_FRAMES=5"}));
    ASSERT_EQ(started.exit_code, 128 + SIGKILL) << started.err;
    EXPECT_EQ(kept_bytes(), unfinished);
    EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
    EXPECT_EQ(std::filesystem::exists("saves/save.srm"), c.older_save);

    // Played to its end.
    lay(c);
    ProgramRun r = program_run_headless_as_player({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("[saves] saves/save.srm.tmp is a whole battery save cut short ") + c.said),
              std::string::npos)
        << r.err;
    // What the screen shows, and the log's note of it, in the same words.
    for (const char *note : {"on screen: ", "osd shows: "})
      EXPECT_NE(r.err.find(std::string(note) + "Unfinished battery save kept as save.srm.unfinished\n"),
                std::string::npos)
          << r.err;
    EXPECT_EQ(kept_bytes(), unfinished);
    EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
    // The older save is played (its start adds one) and becomes the backup;
    // with none, the game starts with an empty battery save.
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], c.older_save ? 0x08 : 0x01);
    EXPECT_EQ(std::filesystem::exists("saves/save.srm.bak"), c.older_save);
    if (c.older_save) {
      EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), older);
    }
  }
}

// Killed as the session's battery save is first pushed to the disk, where a
// power cut would leave what never reached it (zeros, on some file systems),
// the temporary file is still a byte longer than battery RAM: the next start
// takes it for a write cut short, removes it and plays the save before.
TEST_F(SavesGuard, ABatterySaveKilledBeforeItReachedTheDiskIsNeverFinished) {
  count_starts();
  ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::vector<uint8_t> before = read_file_bytes("saves/save.srm");
  std::vector<std::string> env = {"HALVEX_RUN_FRAMES=5", std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                                  "KILL_AT_FSYNC=save.srm.tmp"};
  ProgramRun killed = program_run_headless({"a.sfc"}, env);
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm"), before);
  EXPECT_EQ(read_file_bytes("saves/save.srm.tmp").size(), 0x2001u);
  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("[saves] removed saves/save.srm.tmp, left by a save that was cut short"), std::string::npos)
      << next.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(before[0] + 1));
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), before);
}

// The very first battery save has no previous one: killed before its rename,
// it is whole in save.srm.tmp alone, and the next start plays on from it.
TEST_F(SavesGuard, AKillDuringTheFirstBatterySaveLosesNothing) {
  count_starts();
  ProgramRun first = program_run_headless({"a.sfc"}, killed_at_rename("save.srm", {"HALVEX_RUN_FRAMES=5"}));
  ASSERT_EQ(first.exit_code, 128 + SIGKILL) << first.err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm"));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.bak"));
  const std::vector<uint8_t> killed = read_file_bytes("saves/save.srm.tmp");
  ASSERT_EQ(killed.size(), 0x2000u);

  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("[saves] saves/save.srm was cut short before it was moved into place; finished it"),
            std::string::npos)
      << next.err;
  // The second start read the first one's save: its own counts one more.
  EXPECT_EQ(read_file_bytes("saves/save.srm.bak"), killed);
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(killed[0] + 1));
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm.tmp"));
}

// At exit the session's saves reach the disk before the settings: a kill
// while config.ini is written costs the setting changed, not the progress.
TEST_F(SavesGuard, AKillWhileTheSettingsAreWrittenAtExitKeepsTheSessionsBatterySave) {
  count_starts();
  ProgramRun first = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const uint8_t count = read_file_bytes("saves/save.srm")[0];
  const std::string settings = program_file_text("config.ini");
  ASSERT_FALSE(settings.empty());

  // The volume turned down during the session makes config.ini due at exit.
  ProgramRun killed = program_run_headless(
      {"a.sfc"}, killed_at_rename("config.ini", {"HALVEX_RUN_FRAMES=5", "HALVEX_VOLUME_DEMO=2"}));
  ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
  ASSERT_NE(killed.err.find("entering main loop"), std::string::npos) << killed.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm")[0], (uint8_t)(count + 1));
  EXPECT_EQ(program_file_text("config.ini"), settings);

  // What the kill left beside config.ini goes at the next start, as the
  // saves' temporary files do; a link there is no leftover of ours.
  ASSERT_TRUE(std::filesystem::is_regular_file("config.ini.tmp"));
  ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find("[config.ini] removed config.ini.tmp, left by a settings write that was cut short"),
            std::string::npos)
      << next.err;
  EXPECT_FALSE(std::filesystem::exists("config.ini.tmp"));
  EXPECT_EQ(program_file_text("config.ini"), settings);
  write_file_bytes("kept", pattern(10, 2));
  std::filesystem::create_symlink("kept", "config.ini.tmp");
  ProgramRun linked = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_EQ(linked.err.find("[config.ini] removed"), std::string::npos) << linked.err;
  EXPECT_EQ(read_file_bytes("kept"), pattern(10, 2));
}

TEST_F(SavesGuard, ARefusedResumeStateEndsWithExitCodeFive) {
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  // A state of this ROM: the autosave of a first run.
  ProgramRun made = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::filesystem::copy_file("saves/saveauto.sav", "mine.state");
  // A state of another ROM, and a file that is no state.
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "b.sfc");
  ProgramRun made_b = program_run_headless({"b.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(made_b.exit_code, 0) << made_b.err;
  std::filesystem::copy_file("saves/" + file_sha256_hex("b.sfc") + "/saveauto.sav", "theirs.state");
  std::ofstream("junk.state") << "not a savestate";

  struct Case {
    const char *file;
    int exit_code;
    const char *why;  // on standard error; null when it loads
  } cases[] = {
      {"mine.state", 0, nullptr},
      {"theirs.state", 5, "a state made by another ROM"},
      {"junk.state", 5, "not sealed for this game's state layout, or damaged"},
      {"missing.state", 5, "the file cannot be opened"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    ProgramRun r =
        program_run_headless({"--resume-state", c.file, "a.sfc"},
                             {"HALVEX_RUN_FRAMES=5", "HALVEX_SCREENSHOT=shot.ppm", "HALVEX_SCREENSHOT_FRAME=5"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string path = cwd + "/" + c.file;
    if (c.why) {
      EXPECT_NE(r.err.find("Unable to load snapshot " + path + ": " + c.why), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("resume state FAILED to load (kept): " + path), std::string::npos) << r.err;
      EXPECT_TRUE(program_osd_panel_shown(program_file_text("shot.ppm"), 100, 50));
    } else {
      EXPECT_NE(r.err.find("resume state loaded: " + path), std::string::npos) << r.err;
    }
  }
  // The files stay: only the program's own relaunch file is consumed.
  EXPECT_TRUE(std::filesystem::exists("theirs.state"));
  EXPECT_TRUE(std::filesystem::exists("mine.state"));
}


// The copy plays from its first picture on, past every box before play,
// until quit() ends it as closing its window does.
const std::vector<std::string> kPlaysUntilQuit = {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=first.ppm",
                                                  "HALVEX_SCREENSHOT_FRAME=2"};

// A battery save that fails at the end for a reason nothing said before
// play (something done to the saves folder during play) is said in a box
// with the file that could not be written, the reason and what to do, and
// the exit code says it; the save and what stood in the way stay as they
// are.
TEST_F(SavesGuard, ASaveLostAtTheEndNamesTheFileTheReasonAndWhatToDo) {
  // The session changes battery RAM: it has a battery save to write.
  count_starts();
  struct Case {
    const char *what;
    void (*during_play)(void);
    std::string said;  // after the save's folder
  } cases[] = {
      {"a folder at its temporary name", [] { std::filesystem::create_directories("saves/save.srm.tmp/x"); },
       "/save.srm.tmp could not be written (a folder is in the way). The progress since the last save that was "
       "written is lost. Move that folder away (or rename it) so that the next session's saves can be written.\n"},
      {"the save made read-only", [] { ASSERT_EQ(chmod("saves/save.srm", 0444), 0); },
       "/save.srm could not be written (read-only). The progress since the last save that was written is lost. "
       "Make that file writable so that the next session's saves can be written.\n"},
      {"a folder at its backup's name", [] { std::filesystem::create_directories("saves/save.srm.bak/x"); },
       "/save.srm.bak could not be written (a folder is in the way). The progress since the last save that was "
       "written is lost. Move that folder away (or rename it) so that the next session's saves can be written.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *leftover : {"saves/save.srm.tmp", "saves/save.srm.bak", "saves/save.srm"})
      std::filesystem::remove_all(leftover);
    write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x40));
    Background copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    c.during_play();
    EXPECT_EQ(copy.quit(), 4);
    std::filesystem::remove("first.ppm");
    const std::string err = program_file_text("first.err");
    EXPECT_NE(err.find("[Save not written] This session's battery save was not written: " + cwd + "/saves" + c.said),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file_bytes("saves/save.srm"), std::vector<uint8_t>(0x2000, 0x40));
    const bool at_backup = c.said.find(".bak") != std::string::npos;
    EXPECT_EQ(std::filesystem::is_directory("saves/save.srm.tmp/x"), c.said.find("folder") != std::string::npos && !at_backup);
    // The log names the step that failed, as the box names its file.
    if (at_backup) {
      EXPECT_NE(err.find("Unable to rotate saves/save.srm to saves/save.srm.bak\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find("Unable to write"), std::string::npos) << err;
    }
  }
}

// The log's notes are printed as the crash report's ring keeps them, their
// first 191 characters, but the end's line on a lost battery save reaches
// its reason whatever the length of the path: here the ROM and the battery
// save (saves/save.srm a link to it) lie 300 characters deep.
TEST_F(SavesGuard, TheEndsLineOnALostSaveReadsToItsEndWhereNotesAreCut) {
  count_starts();
  std::string deep = cwd;
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file("a.sfc", deep + "/a.sfc");
  write_file_bytes(deep + "/save.srm", std::vector<uint8_t>(0x2000, 0x40));
  std::filesystem::create_symlink(deep + "/save.srm", "saves/save.srm");
  Background copy({deep + "/a.sfc"}, kPlaysUntilQuit);
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  ASSERT_EQ(chmod((deep + "/save.srm").c_str(), 0444), 0);
  EXPECT_EQ(copy.quit(), 4);
  const std::string err = program_file_text("first.err");
  EXPECT_NE(err.find("] exit: battery save not written: " + deep + "/save.srm: read-only\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find(("rom resolved: " + deep + "/a.sfc").substr(0, 191) + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("rom resolved: " + deep + "/a.sfc"), std::string::npos) << err;
}

// What a box before play said stands in the way of the battery save is
// looked at again at the end: gone (the save made writable, the missing
// folder back with no save in it, a folder where "saves" was a file), the
// save is written as usual, and a failure then (a folder put at its
// temporary name) is a lost save like any other; still there (a save in the
// folder that came back, which this run never read), nothing takes its
// place and the run ends as a normal end.
TEST_F(SavesGuard, ASaveSaidBeforePlayNotToBeWrittenIsWrittenOnceItsObstacleIsGone) {
  count_starts();
  struct Case {
    const char *what;
    const char *box;  // the box before play
    void (*before)(void);
    void (*during_play)(void);
    int exit_code;
    const char *save;  // the battery save's real file
    int first_byte;    // what it holds at the end
  } cases[] = {
      {"read-only, made writable", "[Battery save is read-only]",
       [] {
         write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x40));
         ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
       },
       [] { ASSERT_EQ(chmod("saves/save.srm", 0644), 0); }, 0, "saves/save.srm", 0x41},
      {"read-only, made writable, the write failing", "[Battery save is read-only]",
       [] {
         write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x40));
         ASSERT_EQ(chmod("saves/save.srm", 0444), 0);
       },
       [] {
         ASSERT_EQ(chmod("saves/save.srm", 0644), 0);
         std::filesystem::create_directories("saves/save.srm.tmp/x");
       },
       4, "saves/save.srm", 0x40},
      {"a link into a folder that comes back empty", "[Battery save cannot be reached]",
       [] { std::filesystem::create_symlink("../stick/save.srm", "saves/save.srm"); },
       [] { std::filesystem::create_directory("stick"); }, 0, "stick/save.srm", 0x01},
      {"a link into a folder that comes back with a save", "[Battery save cannot be reached]",
       [] { std::filesystem::create_symlink("../stick/save.srm", "saves/save.srm"); },
       [] {
         std::filesystem::create_directory("stick");
         write_file_bytes("stick/save.srm", std::vector<uint8_t>(0x2000, 0x60));
       },
       0, "stick/save.srm", 0x60},
      // Last: the fixture's saves folder goes.
      {"a file where the saves folder would be, a folder by the end", "[Saves cannot be written]",
       [] {
         std::filesystem::remove_all("saves");
         std::ofstream("saves") << "a file where the save folder would be";
       },
       [] {
         std::filesystem::remove("saves");
         std::filesystem::create_directory("saves");
       },
       0, "saves/save.srm", 0x01},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *leftover : {"saves/save.srm", "saves/save.srm.bak", "saves/save.srm.tmp", "stick", "first.ppm"})
      std::filesystem::remove_all(leftover);
    c.before();
    Background copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    const std::string told = program_file_text("first.err");
    EXPECT_NE(told.find(c.box), std::string::npos) << told;
    c.during_play();
    EXPECT_EQ(copy.quit(), c.exit_code);
    const std::string err = program_file_text("first.err");
    const std::vector<uint8_t> save = read_file_bytes(c.save);
    ASSERT_EQ(save.size(), 0x2000u) << err;
    EXPECT_EQ(save[0], c.first_byte) << err;
    const bool still_in_the_way = c.first_byte == 0x60;
    EXPECT_EQ(err.find("exit: battery save not written, as said before play: ") != std::string::npos,
              still_in_the_way)
        << err;
    // The log names what stands in the way now: the save found there.
    if (still_in_the_way) {
      EXPECT_NE(err.find("exit: battery save not written, as said before play: Battery save cannot be reached "
                         "(saves/../stick); saves/../stick/save.srm is there now, and this run never read it\n"),
                std::string::npos)
          << err;
    }
    EXPECT_EQ(err.find("[Save not written]") != std::string::npos, c.exit_code == 4) << err;
  }
}

// Every file in a folder and beneath it, with its bytes.
std::map<std::string, std::vector<uint8_t>> files_in(const std::string &folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().string()] = read_file_bytes(entry.path().string());
  return files;
}

// "saves" is a link into a folder that is not there at start (a drive or a
// synced folder not mounted yet), so the box before play says the session's
// saves will be lost; during play the folder comes back. The session's saves
// then go where the next start of this ROM looks, and only where nothing
// stands: this ROM's folder holding saves this run never read keeps every
// file byte for byte, the run ends as a normal end and the log says why
// nothing was written; another ROM's folder keeps every file too, and the
// saves go to this ROM's own folder beneath it.
TEST_F(SavesGuard, ASavesFolderBroughtBackDuringPlayGetsNothingThisRunNeverRead) {
  count_starts();
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  const std::string mine = file_sha256_hex("a.sfc"), theirs(64, 'b');
  std::filesystem::remove_all("saves");
  std::filesystem::create_symlink("drive/saves", "saves");
  const std::string own = "drive/saves/" + mine;
  struct Case {
    const char *what;
    const std::string *marker;  // null: none
    bool holds_saves;
    std::string written_in;     // where the session's saves go ("": nowhere)
  } cases[] = {
      {"this ROM's folder with its saves", &mine, true, ""},
      {"another ROM's folder with its saves", &theirs, true, own},
      {"another ROM's empty folder", &theirs, false, own},
      {"this ROM's empty folder", &mine, false, "drive/saves"},
      {"an empty folder", nullptr, false, "drive/saves"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("drive");
    std::filesystem::remove("first.ppm");
    Background copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    EXPECT_NE(program_file_text("first.err").find("[Saves cannot be written]"), std::string::npos);
    std::filesystem::create_directories("drive/saves");
    if (c.marker) std::ofstream("drive/saves/rom.sha256") << *c.marker << "\n";
    if (c.holds_saves) {
      write_file_bytes("drive/saves/save.srm", std::vector<uint8_t>(0x2000, 0x60));
      std::ofstream("drive/saves/saveauto.sav") << "the player's autosave";
    }
    const auto before = files_in("drive/saves");
    EXPECT_EQ(copy.quit(), 0);
    const std::string err = program_file_text("first.err");
    EXPECT_EQ(err.find("[Save not written]"), std::string::npos) << err;
    if (!c.written_in.empty()) {
      const std::vector<uint8_t> save = read_file_bytes(c.written_in + "/save.srm");
      ASSERT_EQ(save.size(), 0x2000u) << err;
      EXPECT_EQ(save[0], 0x01);
      EXPECT_TRUE(std::filesystem::exists(c.written_in + "/saveauto.sav")) << err;
      EXPECT_EQ(program_file_text(c.written_in + "/rom.sha256"), mine + "\n");
      EXPECT_EQ(err.find("not written, as said before play"), std::string::npos) << err;
      if (c.written_in == own) {
        auto after = files_in("drive/saves");
        std::erase_if(after, [&](const auto &file) { return file.first.rfind(own + "/", 0) == 0; });
        EXPECT_EQ(after, before);
      }
      continue;
    }
    EXPECT_EQ(files_in("drive/saves"), before);
    // The autosave holds the battery RAM, and falls with the battery save.
    for (const char *what : {"autosave", "battery save"}) {
      const std::string said = std::string("exit: ") + what +
                               " not written, as said before play: saves cannot be written (saves: ";
      const size_t line = err.find(said);
      ASSERT_NE(line, std::string::npos) << err;
      const std::string rest = err.substr(line, err.find('\n', line) - line);
      EXPECT_NE(rest.find("); saves/save.srm is there now, and this run never read it"), std::string::npos) << rest;
    }
  }
}

// saves/ removed or moved away during play: the session's saves make it
// again as a first start makes it, marked for this ROM, and the next start
// of the ROM plays on from them rather than from an empty battery save in a
// folder of its own.
TEST_F(SavesGuard, ASavesFolderRemovedDuringPlayIsMadeAgainWhereTheNextStartLooks) {
  count_starts();
  const std::string mine = file_sha256_hex("a.sfc");
  struct Case {
    const char *what;
    bool beneath_anothers;  // the ROM saves in a folder of its own beneath another ROM's
    bool moved;             // moved away rather than removed
  } cases[] = {
      {"removed", false, false},
      {"moved away", false, true},
      {"removed with the other ROM's folder it was in", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *leftover : {"saves", "saves_old", "first.ppm"}) std::filesystem::remove_all(leftover);
    std::filesystem::create_directory("saves");
    std::ofstream("saves/rom.sha256") << (c.beneath_anothers ? std::string(64, 'b') : mine) << "\n";
    if (c.beneath_anothers) {
      std::filesystem::create_directory("saves/" + mine);
      std::ofstream("saves/" + mine + "/rom.sha256") << mine << "\n";
    }
    Background copy({"a.sfc"}, kPlaysUntilQuit);
    ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
    if (c.moved) {
      std::filesystem::rename("saves", "saves_old");
    } else {
      std::filesystem::remove_all("saves");
    }
    EXPECT_EQ(copy.quit(), 0);
    const std::string err = program_file_text("first.err");
    EXPECT_EQ(program_file_text("saves/rom.sha256"), mine + "\n") << err;
    EXPECT_TRUE(std::filesystem::exists("saves/slot-numbering.txt"));
    ASSERT_EQ(read_file_bytes("saves/save.srm").size(), 0x2000u) << err;
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x01);

    ProgramRun next = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.err.find("belongs to another ROM"), std::string::npos) << next.err;
    EXPECT_FALSE(std::filesystem::exists("saves/" + mine));
    EXPECT_EQ(read_file_bytes("saves/save.srm")[0], 0x02);
  }
}

// A session that nothing warned before play, whose saves folder another
// running copy of the program holds by its end (it made the folder again
// after this one's was moved away, and plays on it): the session's battery
// save does not go there, and its loss is said as any other, with the
// folder, the reason and what to do.
TEST_F(SavesGuard, ASavesFolderAnotherCopyHoldsByTheEndGetsNothingAndTheLossIsSaid) {
  Background copy({"a.sfc"}, kPlaysUntilQuit);
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  std::filesystem::rename("saves", "saves_mine");
  Background second({"a.sfc"},
                    {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=second.ppm", "HALVEX_SCREENSHOT_FRAME=2"},
                    "second.out", "second.err");
  ASSERT_TRUE(second.wait_for("second.ppm")) << program_file_text("second.err");
  const auto before = files_in("saves");
  EXPECT_EQ(copy.quit(), 4);
  const std::string err = program_file_text("first.err");
  EXPECT_NE(err.find("exit: battery save not written: saves: another running copy of the program is using it\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[Save not written] This session's battery save was not written: " + cwd +
                     "/saves could not be written (another running copy of the program is using it). The progress "
                     "since the last save that was written is lost. Close the other copy of the game first so that "
                     "the next session's saves can be written.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(files_in("saves"), before);
  EXPECT_EQ(second.quit(), 0) << program_file_text("second.err");
}

// A saves folder another running copy holds by the end costs nothing when
// it is another ROM's (here another ROM started on the saves/ made again
// after this one's moved away): this ROM's battery save goes to its own
// folder beneath it, as a start facing that folder would choose, and the
// other copy's folder keeps what it holds.
TEST_F(SavesGuard, AnotherRomsFolderAnotherCopyHoldsByTheEndSendsTheSavesBeneathIt) {
  count_starts();
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "b.sfc");
  Background copy({"a.sfc"}, kPlaysUntilQuit);
  ASSERT_TRUE(copy.wait_for("first.ppm")) << program_file_text("first.err");
  std::filesystem::rename("saves", "saves_mine");
  Background second({"b.sfc"},
                    {"HALVEX_RUN_FRAMES=1000000", "HALVEX_SCREENSHOT=second.ppm", "HALVEX_SCREENSHOT_FRAME=2"},
                    "second.out", "second.err");
  ASSERT_TRUE(second.wait_for("second.ppm")) << program_file_text("second.err");
  ASSERT_EQ(program_file_text("saves/rom.sha256"), file_sha256_hex("b.sfc") + "\n");
  EXPECT_EQ(copy.quit(), 0);
  const std::string err = program_file_text("first.err");
  const std::string own = "saves/" + file_sha256_hex("a.sfc");
  EXPECT_EQ(err.find("[Save not written]"), std::string::npos) << err;
  const std::vector<uint8_t> save = read_file_bytes(own + "/save.srm");
  ASSERT_FALSE(save.empty()) << err;
  EXPECT_EQ(save[0], 1) << err;
  EXPECT_FALSE(std::filesystem::exists("saves/save.srm")) << err;
  EXPECT_EQ(second.quit(), 0) << program_file_text("second.err");
}

}  // namespace saves_guard
