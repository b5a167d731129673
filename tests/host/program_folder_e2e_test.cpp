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
// - There keybinds.ini and rom.cfg follow config.ini: a rebinding there
//   takes effect and the last ROM plays without being named again; what
//   the program's folder holds of them is read, never written, and nothing
//   the run did not read is written over.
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
  void TearDown() override { chmod(home.c_str(), 0755); }
  // The program started from the folder `from`, the ROM by its full path;
  // as the player ("nobody") when as_player and the test is the superuser.
  ProgramRun run_from(const std::string &from, bool as_player = false) const {
    return run_with(from, {home + "/a.sfc"}, {}, as_player);
  }
  // The same with these arguments and further settings.
  ProgramRun run_with(const std::string &from, const std::vector<std::string> &args,
                      const std::vector<std::string> &extra_env, bool as_player = true) const {
    std::vector<std::string> settings = {"HALVEX_RUN_FRAMES=5", "HOME=" + home + "/" + from};
    settings.insert(settings.end(), extra_env.begin(), extra_env.end());
    const std::vector<std::string> env = program_env_with(program_headless_env(), settings);
    const std::string exe = home + "/brinmoor";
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
      std::vector<char *> argv = {const_cast<char *>(exe.c_str())};
      for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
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
  // The program's folder refuses the player from here on, and the player's
  // folders (made by the test) are theirs: as the superuser the folder
  // stays the superuser's and the player runs the program; otherwise it is
  // made read-only.
  void lock_program_folder(const std::vector<std::string> &players) const {
    if (geteuid() != 0) {
      // The run's output files are made first: a read-only folder takes no
      // new ones.
      std::ofstream("run.out").close();
      std::ofstream("run.err").close();
      ASSERT_EQ(chmod(".", 0555), 0);
      return;
    }
    ASSERT_EQ(chmod(".", 0755), 0);
    for (const std::string &folder : players) {
      ASSERT_EQ(chown(folder.c_str(), kPlayer, kPlayer), 0);
      for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        ASSERT_EQ(lchown(entry.path().c_str(), kPlayer, kPlayer), 0) << entry.path();
    }
  }
};

// The save-state browser's picture at a start in `from` (the self-test pad
// opens it): its row of keys names the keys keybinds.ini binds.
std::string browser_picture(const ProgramFolder &f, const std::string &from) {
  const std::string dump = f.home + "/" + from + "/menu.ppm";
  std::filesystem::remove(dump);
  ProgramRun r = f.run_with(from, {}, {"HALVEX_RUN_FRAMES=60", "HALVEX_OVERLAY_SELFTEST_PAD=30",
                                       "HALVEX_OVERLAY_DUMP=" + dump});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return program_file_text(dump);
}

const char *const kRebinding = "[player1]\na = J\nx = K\nup = W\ndown = S\n";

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
// are not played, naming both folders and what the player can do: copy
// them into the saves folder there. The box comes at the first start there;
// later starts say it in a notice and a line of the log while those saves
// are not played, also once the saves folder there holds a session's save
// of its own (before, that save silenced it for good), and the remedy then
// says that a copy replaces it. Once they are copied, nothing is said, also
// after the copies have been played on; saves beside the program that
// changed since are said again.
TEST_F(ProgramFolder, AProgramFolderThatCannotBeWrittenSaysWhereTheSavesAreOnce) {
  ProgramRun first = run_from(".");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Sessions beside the program left it a battery save that no first
  // session elsewhere makes.
  std::vector<uint8_t> save = read_file_bytes("saves/save.srm");
  save.at(0) = 5;
  write_file_bytes("saves/save.srm", save);
  // The settings beside the program are not what the player would be told
  // of: without a config.ini of the player's above it, the working
  // directory keeps its own.
  std::filesystem::remove("config.ini");
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chown("elsewhere", kPlayer, kPlayer), 0);
  }
  // The program's folder refuses the player while the program runs.
  const auto run_as_player = [&] {
    if (geteuid() != 0) {
      EXPECT_EQ(chmod(".", 0555), 0);
    }
    ProgramRun r = run_from("elsewhere", true);
    chmod(".", 0755);
    return r;
  };
  const std::string here = home + "/elsewhere";
  const std::string why = "Brinmoor cannot write in its own folder " + home +
                          ", so it keeps its settings and saves in " + here + ", and the saves in " + home +
                          "/saves are not played. ";
  const std::string told = why + "To play on from them, close the game, copy the files in " + home +
                           "/saves into " + here + "/saves and start it again.";
  const std::string told_over = why + "To play on from them instead of the saves in " + here +
                                "/saves, close the game, copy the files in " + home + "/saves into " + here +
                                "/saves (those of the same names there are replaced) and start it again.";
  const std::string notice = "osd shows: Saves kept in the current folder, not beside the program";
  ProgramRun r = run_as_player();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[Launcher] Executable directory '" + home + "/' is not writable"), std::string::npos)
      << r.err;
  const size_t box = r.err.find("[Saves kept in the current folder] " + told + "\n");
  ASSERT_NE(box, std::string::npos) << r.err;
  EXPECT_LT(box, r.err.find("entering main loop"));
  EXPECT_TRUE(std::filesystem::exists("elsewhere/config.ini"));
  EXPECT_EQ(read_file_bytes("elsewhere/saves/save.srm").at(0), 1);
  EXPECT_EQ(starts(), 5);

  // A later start, the saves folder there holding the first session's own
  // battery save: the saves beside the program are still not played, and a
  // line and a notice say so, with what a copy replaces.
  ProgramRun later = run_as_player();
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(later.err.find("[Saves kept in the current folder]"), std::string::npos) << later.err;
  EXPECT_NE(later.err.find("[saves] " + told_over + "\n"), std::string::npos) << later.err;
  EXPECT_EQ(program_text_count(later.err, notice), 1u) << later.err;
  EXPECT_EQ(read_file_bytes("elsewhere/saves/save.srm").at(0), 2);

  // The same where that folder holds no save (its sessions' lost).
  for (const char *gone : {"elsewhere/saves/save.srm", "elsewhere/saves/save.srm.bak"}) std::filesystem::remove(gone);
  ProgramRun empty = run_as_player();
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_NE(empty.err.find("[saves] " + told + "\n"), std::string::npos) << empty.err;
  EXPECT_EQ(program_text_count(empty.err, notice), 1u) << empty.err;

  // The player copies the saves beside the program there, as told: they are
  // played, and nothing is said of the folder they came from, neither then
  // nor once the copies have been played on and differ from them.
  save.at(0) = 7;
  write_file_bytes("saves/save.srm", save);
  std::filesystem::copy("saves", "elsewhere/saves",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  if (geteuid() == 0) {
    for (const auto &entry : std::filesystem::recursive_directory_iterator("elsewhere/saves"))
      ASSERT_EQ(lchown(entry.path().c_str(), kPlayer, kPlayer), 0) << entry.path();
  }
  for (int played = 8; played <= 10; played++) {
    SCOPED_TRACE(played);
    ProgramRun copied = run_as_player();
    EXPECT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(read_file_bytes("elsewhere/saves/save.srm").at(0), played);
    for (const std::string &unsaid : {std::string("[Saves kept in the current folder]"),
                                      std::string("[saves] Brinmoor cannot write"), notice})
      EXPECT_EQ(copied.err.find(unsaid), std::string::npos) << unsaid << copied.err;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file("elsewhere/saves/program-saves-copied.sha256"));

  // Saves beside the program played there since (by whoever may write
  // there) are not the ones copied: said again.
  save.at(0) = 30;
  write_file_bytes("saves/save.srm", save);
  ProgramRun changed = run_as_player();
  EXPECT_EQ(changed.exit_code, 0) << changed.err;
  EXPECT_NE(changed.err.find("[saves] " + told_over + "\n"), std::string::npos) << changed.err;

  // Without saves beside the program there is nothing to miss.
  std::filesystem::remove_all("saves");
  std::filesystem::remove_all("elsewhere/saves");
  ProgramRun none = run_as_player();
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(none.err.find("[Saves kept in the current folder]"), std::string::npos) << none.err;
}

// Only a ROM whose saves the program's folder holds is told of them, and
// the remedy names the folder they are in (the program's saves folder, or
// the ROM's own folder inside it, named by its SHA-256) and the one this
// run saves in, so that a copy never carries another ROM's rom.sha256 into
// this ROM's folder. Before, every ROM was told of the program's saves
// folder, whoever's it was, and told to copy all of it.
TEST_F(ProgramFolder, OnlyARomWhoseSavesTheProgramFolderHoldsIsToldOfThem) {
  std::filesystem::copy_file(test_rom_path("cpu_selfcheck_hirom"), "b.sfc");
  std::filesystem::copy_file(test_rom_path("showcase_hirom"), "c.sfc");
  const std::string a_hex = file_sha256_hex("a.sfc"), b_hex = file_sha256_hex("b.sfc");
  // Beside the program: b's saves folder, and a's own folder inside it,
  // with a's autosave (a state tagged as a's).
  std::ofstream("config.ini") << "[General]\nAutosave = 1\n";
  for (const char *rom : {"b.sfc", "a.sfc"}) {
    ProgramRun made = run_with(".", {home + "/" + rom}, {}, false);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  ASSERT_EQ(program_file_text("saves/rom.sha256"), b_hex + "\n");
  ASSERT_TRUE(std::filesystem::exists("saves/" + a_hex + "/save.srm"));
  std::filesystem::remove("config.ini");
  lock_program_folder({"elsewhere"});
  const std::string here = home + "/elsewhere";
  const auto box_for = [&](const std::string &rom) {
    ProgramRun r = run_with("elsewhere", {home + "/" + rom}, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t at = r.err.find("[Saves kept in the current folder] ");
    return at == std::string::npos ? std::string() : r.err.substr(at, r.err.find('\n', at) - at);
  };
  const auto told = [&](const std::string &from, const std::string &into) {
    return "[Saves kept in the current folder] Brinmoor cannot write in its own folder " + home +
           ", so it keeps its settings and saves in " + here + ", and the saves in " + from +
           " are not played. To play on from them, close the game, copy the files in " + from + " into " + into +
           " and start it again.";
  };
  // c has no saves there: its start (the first there) says nothing, and its
  // saves folder there becomes c's.
  EXPECT_EQ(box_for("c.sfc"), "");
  EXPECT_EQ(box_for("a.sfc"), told(home + "/saves/" + a_hex, here + "/saves/" + a_hex));
  EXPECT_EQ(box_for("b.sfc"), told(home + "/saves", here + "/saves/" + b_hex));

  // An older build's folder (no rom.sha256): a's when a state in it is
  // tagged as a's, and then no other ROM's.
  std::filesystem::remove_all("elsewhere/saves");
  const std::vector<uint8_t> a_state = read_file_bytes("saves/" + a_hex + "/saveauto.sav");
  ASSERT_FALSE(a_state.empty());
  std::filesystem::remove_all("saves");
  std::filesystem::create_directory("saves");
  write_file_bytes("saves/save.srm", std::vector<uint8_t>(0x2000, 0x5A));
  write_file_bytes("saves/save3.sav", a_state);
  EXPECT_EQ(box_for("b.sfc"), "");
  EXPECT_EQ(box_for("a.sfc"), told(home + "/saves", here + "/saves/" + a_hex));
  // Without that state, the battery save alone names no ROM of these.
  std::filesystem::remove("saves/save3.sav");
  std::filesystem::remove_all("elsewhere/saves");
  EXPECT_EQ(box_for("a.sfc"), "");
}

// A system-wide install: the program's folder cannot be written, and a
// player starts it from a folder of their own. keybinds.ini and rom.cfg are
// kept beside config.ini there (before, keybinds.ini was neither read nor
// written and rom.cfg was only looked for beside the program, so every
// start without a ROM asked for one and the keys could not be rebound).
TEST_F(ProgramFolder, AProgramFolderThatCannotBeWrittenKeepsKeybindsAndRomCfgBesideConfigIni) {
  std::filesystem::create_directories("elsewhere/cfg");
  std::ofstream("elsewhere/cfg/config.ini") << "[Sound]\nEnableAudio = 0\n";
  // A program in a folder that takes files, for the browser's picture there.
  std::filesystem::create_directory("writable");
  std::filesystem::copy_file("brinmoor", "writable/brinmoor");
  std::filesystem::copy_file("a.sfc", "writable/a.sfc");
  std::ofstream("writable/rom.cfg") << home << "/writable/a.sfc\n";
  lock_program_folder({"elsewhere"});
  const std::string here = home + "/elsewhere", rom = home + "/a.sfc";
  ProgramRun first = run_with("elsewhere", {rom}, {});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(std::filesystem::exists("elsewhere/config.ini"));
  EXPECT_NE(first.out.find("[Keybinds] Wrote " + here + "/keybinds.ini\n"), std::string::npos) << first.out;
  EXPECT_EQ(program_file_text("elsewhere/rom.cfg"), rom + "\n");
  for (const char *never : {"config.ini", "keybinds.ini", "rom.cfg", "saves"})
    EXPECT_FALSE(std::filesystem::exists(never)) << never;

  // The next start without a ROM plays the one remembered there.
  ProgramRun second = run_with("elsewhere", {}, {});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find("rom resolved: " + rom + "\n"), std::string::npos) << second.err;
  EXPECT_EQ(read_file_bytes("elsewhere/saves/save.srm").at(0), 2);

  // A rebinding there takes effect: the browser names the keys it binds, as
  // it does beside a program whose folder takes them, and not the defaults.
  std::ofstream("elsewhere/keybinds.ini") << kRebinding;
  const std::string bound = browser_picture(*this, "elsewhere");
  std::ofstream("writable/keybinds.ini") << kRebinding;
  const auto picture_beside_writable_program = [&] {
    std::filesystem::current_path("writable");
    const std::string dump = home + "/writable/menu.ppm";
    ProgramRun r = program_run_headless({}, {"HALVEX_RUN_FRAMES=60", "HALVEX_OVERLAY_SELFTEST_PAD=30",
                                             "HALVEX_OVERLAY_DUMP=" + dump});
    std::filesystem::current_path(home);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return program_file_text(dump);
  };
  const std::string reference = picture_beside_writable_program();
  std::filesystem::remove("writable/keybinds.ini");
  const std::string defaults = picture_beside_writable_program();
  ASSERT_FALSE(bound.empty());
  EXPECT_TRUE(bound == reference) << "the rebinding beside config.ini is not the one in force";
  EXPECT_FALSE(bound == defaults);

  // With a settings file of its own (--config), the working directory does
  // not move, and the two follow that file's folder.
  ProgramRun own = run_with("elsewhere", {"--config", "cfg/config.ini", rom}, {});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  EXPECT_NE(own.out.find("[Keybinds] Wrote " + here + "/cfg/keybinds.ini\n"), std::string::npos) << own.out;
  EXPECT_EQ(program_file_text("elsewhere/cfg/rom.cfg"), rom + "\n");
}

// The same with a settings file of its own (--config) in a folder whose
// path is some 600 characters long: keybinds.ini is written beside it, as
// rom.cfg is, and a later start from another folder finds both there (before,
// its path was held in 512 bytes, and keybinds.ini went to the working
// directory, where no later start from elsewhere looked).
TEST_F(ProgramFolder, KeybindsIniFollowsAConfigFileInAFolderOfALongPath) {
  std::string deep = "elsewhere";
  for (char c : {'k', 'l', 'm'}) deep += "/" + std::string(190, c);
  std::filesystem::create_directories(deep);
  std::filesystem::create_directory("another");
  std::ofstream(deep + "/config.ini") << "[Sound]\nEnableAudio = 0\n";
  lock_program_folder({"elsewhere", "another"});
  const std::string folder = home + "/" + deep, config = folder + "/config.ini", rom = home + "/a.sfc";
  ASSERT_GT(folder.size(), 580u);
  ProgramRun first = run_with("elsewhere", {"--config", config, rom}, {});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.out.find("[Keybinds] Wrote " + folder + "/keybinds.ini\n"), std::string::npos) << first.out;
  EXPECT_EQ(program_file_text(folder + "/rom.cfg"), rom + "\n");
  for (const char *never : {"elsewhere/keybinds.ini", "keybinds.ini"}) EXPECT_FALSE(std::filesystem::exists(never)) << never;

  // The player rebinds there; a start from another folder, without a ROM,
  // reads that rebinding and plays the ROM remembered beside it.
  std::ofstream(folder + "/keybinds.ini") << kRebinding;
  ProgramRun later = run_with("another", {"--config", config}, {});
  ASSERT_EQ(later.exit_code, 0) << later.err;
  EXPECT_NE(later.out.find("[Keybinds] Loaded " + folder + "/keybinds.ini\n"), std::string::npos) << later.out;
  EXPECT_NE(later.err.find("rom resolved: " + rom + "\n"), std::string::npos) << later.err;
  EXPECT_EQ(program_file_text(folder + "/keybinds.ini"), kRebinding);
  EXPECT_FALSE(std::filesystem::exists("another/keybinds.ini"));
}

// The program's folder holds a keybinds.ini and a rom.cfg (an install that
// ships them, or files from before it became read-only): while config.ini's
// folder has none, they are read, and what they hold is written beside
// config.ini; they stay as they are. A rom.cfg with a note after its path
// gets the new ROM's path in its first line, and keeps the note.
TEST_F(ProgramFolder, WhatTheProgramFolderHoldsIsReadAndNothingUnreadIsWrittenOver) {
  const std::string rom = home + "/a.sfc";
  std::ofstream("keybinds.ini") << kRebinding;
  std::ofstream("rom.cfg") << rom << "\n";
  const std::string shipped_keys = program_file_text("keybinds.ini"), shipped_rom = program_file_text("rom.cfg");
  std::filesystem::create_directory("elsewhere");
  std::filesystem::create_directory("another");
  const std::string note = "# the copy on the NAS: /games/other.sfc\n";
  std::ofstream("another/rom.cfg") << "/games/other.sfc\n" << note;
  std::ofstream("another/keybinds.ini") << "[player1]\na = Q\n";
  lock_program_folder({"elsewhere", "another"});

  ProgramRun r = run_with("elsewhere", {}, {});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("rom resolved: " + rom + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(program_file_text("elsewhere/rom.cfg"), rom + "\n");
  EXPECT_NE(r.out.find("[Keybinds] Loaded " + home + "/keybinds.ini\n"), std::string::npos) << r.out;
  const std::string copied = program_file_text("elsewhere/keybinds.ini");
  for (const char *line : {"a       = J\n", "x       = K\n", "up      = W\n", "down    = S\n"})
    EXPECT_NE(copied.find(line), std::string::npos) << line << copied;
  EXPECT_EQ(program_file_text("keybinds.ini"), shipped_keys);
  EXPECT_EQ(program_file_text("rom.cfg"), shipped_rom);
  // What was copied is the player's from now on.
  ProgramRun next = run_with("elsewhere", {}, {});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.out.find("[Keybinds] Loaded " + home + "/elsewhere/keybinds.ini\n"), std::string::npos) << next.out;

  ProgramRun kept = run_with("another", {rom}, {});
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(program_file_text("another/rom.cfg"), rom + "\n" + note);
  EXPECT_EQ(kept.err.find("another/rom.cfg"), std::string::npos) << kept.err;
  EXPECT_NE(kept.out.find("[Keybinds] Loaded " + home + "/another/keybinds.ini\n"), std::string::npos) << kept.out;
  EXPECT_EQ(program_file_text("another/keybinds.ini"), "[player1]\na = Q\n");
}

}  // namespace program_folder
