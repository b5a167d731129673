// End to end, on where the settings and saves live: the brinmoor executable,
// copied into a fresh directory with a self-made ROM, started from another
// working directory as a player starts it from a menu or a shell.
// - Whatever a start cut short (a kill, a power cut) left at the name of the
//   probe beside the program is cleared, never followed, and the settings
//   and saves stay beside the program; a folder of the player's there leaves
//   the folder's own rights to judge.
// - A program folder that really cannot be written keeps the settings and
//   saves in the working directory, and when the program's folder holds
//   saves, a box says so before play.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace program_folder {

constexpr uid_t kPlayer = 65534;  // "nobody", as program_run_headless_as_player runs

struct ProgramFolder : ::testing::Test {
  TempDir dir;
  std::string home;  // the program's folder
  void SetUp() override {
    home = std::filesystem::current_path().string();
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    // A ROM that adds one to the first byte of battery RAM at every start.
    std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), "a.sfc");
    std::filesystem::create_directory("elsewhere");
  }
  // The program started from the folder `from`, the ROM by its full path;
  // as the player ("nobody") when as_player and the test is the superuser.
  ProgramRun run_from(const std::string &from, bool as_player = false) const {
    const std::vector<std::string> env =
        program_env_with(program_headless_env(), {"HALVEX_RUN_FRAMES=5", "HOME=" + home + "/" + from});
    const std::string exe = home + "/brinmoor", rom = home + "/a.sfc";
    const std::string out = home + "/run.out", err = home + "/run.err";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // The output files are opened before the player's rights are taken.
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
      if (as_player && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kPlayer) != 0 || setuid(kPlayer) != 0))
        _exit(126);
      if (chdir(from.c_str()) != 0) _exit(126);
      alarm(60);
      std::vector<char *> argv = {const_cast<char *>(exe.c_str()), const_cast<char *>(rom.c_str()), nullptr};
      std::vector<std::string> envs = env;
      std::vector<char *> envp;
      for (std::string &e : envs) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    ProgramRun r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = program_file_text(out);
    r.err = program_file_text(err);
    return r;
  }
  uint8_t starts() const { return read_file_bytes(home + "/saves/save.srm").at(0); }
};

TEST_F(ProgramFolder, WhatAStartCutShortLeftAtTheProbesNameMovesNothing) {
  // The first start, from the program's folder, makes its settings and saves.
  ProgramRun first = run_from(".");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_TRUE(std::filesystem::exists("config.ini"));
  ASSERT_TRUE(std::filesystem::exists("keybinds.ini"));
  ASSERT_EQ(starts(), 1);
  std::filesystem::create_directory("target");
  write_file_bytes("target/victim", std::vector<uint8_t>(10, 0x5A));

  const char *probe = ".halvex_write_probe";
  struct Leftover {
    const char *what;
    void (*make)(const char *path);
    bool stays;  // a folder of the player's is not cleared
  } leftovers[] = {
      {"an empty file", [](const char *path) { write_file_bytes(path, {}); }, false},
      {"a file with bytes", [](const char *path) { write_file_bytes(path, std::vector<uint8_t>(300, 7)); }, false},
      {"a FIFO", [](const char *path) { ASSERT_EQ(mkfifo(path, 0644), 0); }, false},
      {"a link to a file elsewhere", [](const char *path) { std::filesystem::create_symlink("target/victim", path); },
       false},
      {"a link to nowhere", [](const char *path) { std::filesystem::create_symlink("target/made", path); }, false},
      {"an empty folder", [](const char *path) { std::filesystem::create_directory(path); }, false},
      {"a folder with files in it",
       [](const char *path) {
         std::filesystem::create_directory(path);
         write_file_bytes(std::string(path) + "/mine", std::vector<uint8_t>(5, 1));
       },
       true},
  };
  uint8_t count = starts();
  for (const Leftover &l : leftovers) {
    SCOPED_TRACE(l.what);
    l.make(probe);
    ProgramRun r = run_from("elsewhere");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[Launcher] Config/saves anchored to '" + home + "/'."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("is not writable"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[Saves kept in the current folder]"), std::string::npos) << r.err;
    // Nothing of the settings or saves went to the working directory; the
    // battery save beside the program was played and written.
    for (const char *never : {"elsewhere/config.ini", "elsewhere/keybinds.ini", "elsewhere/saves"})
      EXPECT_FALSE(std::filesystem::exists(never)) << never;
    EXPECT_EQ(starts(), ++count);
    // A link is removed, never followed: what it leads to stays as it was,
    // and nothing is made where one leads nowhere.
    EXPECT_EQ(read_file_bytes("target/victim"), std::vector<uint8_t>(10, 0x5A));
    EXPECT_FALSE(std::filesystem::exists("target/made"));
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(probe)), l.stays);
    if (l.stays) {
      EXPECT_EQ(read_file_bytes(std::string(probe) + "/mine"), std::vector<uint8_t>(5, 1));
      std::filesystem::remove_all(probe);
    }
  }
}

// The program's folder refuses the player (the superuser's folder, or one
// made read-only): the settings and saves stay in the working directory, as
// they must, and a box says before play that the saves beside the program
// are not played, naming both folders and the way back to them.
TEST_F(ProgramFolder, AProgramFolderThatCannotBeWrittenSaysWhereTheSavesAre) {
  ProgramRun first = run_from(".");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // The settings beside the program are not what the player would be told
  // of: without a config.ini of the player's above it, the working
  // directory keeps its own.
  std::filesystem::remove("config.ini");
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chown("elsewhere", kPlayer, kPlayer), 0);
  } else {
    ASSERT_EQ(chmod(".", 0555), 0);
  }
  const std::string here = home + "/elsewhere";
  ProgramRun r = run_from("elsewhere", true);
  chmod(".", 0755);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[Launcher] Executable directory '" + home + "/' is not writable"), std::string::npos)
      << r.err;
  const size_t box = r.err.find("[Saves kept in the current folder] Brinmoor cannot write in its own folder " + home +
                                ", so its settings and saves are kept in " + here + " this time, and the saves in " +
                                home + "/saves are not played. Close the game and make " + home +
                                " writable for you (or move its config.ini and saves folder into " + here +
                                ") to play with them.");
  ASSERT_NE(box, std::string::npos) << r.err;
  EXPECT_LT(box, r.err.find("entering main loop"));
  EXPECT_TRUE(std::filesystem::exists("elsewhere/config.ini"));
  EXPECT_EQ(read_file_bytes("elsewhere/saves/save.srm").at(0), 1);
  EXPECT_EQ(starts(), 1);

  // Without saves beside the program there is nothing to miss.
  std::filesystem::remove_all("saves");
  std::filesystem::remove_all("elsewhere/saves");
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(".", 0555), 0);
  }
  ProgramRun none = run_from("elsewhere", true);
  chmod(".", 0755);
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.err.find("[Saves kept in the current folder]"), std::string::npos) << none.err;
}

}  // namespace program_folder
