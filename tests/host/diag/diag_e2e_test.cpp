// End to end: the brinmoor executable on a self-made ROM, driven by a script
// that exits 0 or fails with 3, dumping its state, and the crash drill that
// leaves a post-mortem report after a fault and after Die.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_lite.h"
#include "support/rom_image.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

std::string slurp(const std::string &path) { return program_file_text(path); }

using ChildRun = ProgramRun;

struct DiagRun : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
  }
  JsonValue report() {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(json_parse(slurp("last_run_report.json"), &v, &error)) << error;
    return v;
  }
  std::vector<std::string> files_starting(const std::string &prefix) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(DiagRun, ScriptPressesPokesChecksDumpsAndQuitsWithZero) {
  std::filesystem::create_directory("dumps");
  std::ofstream("ok.txt") << "wait 5\npress start 2\npoke 1F000 5A\nuntil 1F000 == 5A 10\nsavestate 2\n"
                             "loadstate 2\ndump here\nquit\n";
  ChildRun r = program_run_headless({"--script", "ok.txt", "showcase.sfc"}, {"HALVEX_DUMP_DIR=dumps"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("script: loaded 7 entries from '"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("until 1F000 ok after 0 frames"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dump here ok"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("exit: script quit"), std::string::npos) << r.err;
  // A script counts slots from 0: its slot 2 is the player's slot 3.
  EXPECT_TRUE(std::filesystem::exists("saves/save3.sav"));
  struct File {
    const char *suffix;
    uintmax_t size;
  } files[] = {{".fb.bgrx", 224 * 1024}, {".fb.bmp", 172086},  {".wram.bin", 131072},
               {".vram.bin", 65536},     {".cgram.bin", 512}, {".oam.bin", 544}};
  for (const File &f : files) {
    std::string path = std::string("dumps/here") + f.suffix;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(std::filesystem::file_size(path), f.size) << path;
  }
  for (const char *suffix : {".regs.json", ".info.json"}) {
    JsonValue v;
    std::string error;
    EXPECT_TRUE(json_parse(slurp(std::string("dumps/here") + suffix), &v, &error)) << suffix << error;
  }
  for (const char *suffix : {".ppuw.tsv", ".dma.tsv", ".apu.tsv"})
    EXPECT_EQ(slurp(std::string("dumps/here") + suffix).rfind("# frame\t", 0), 0u) << suffix;
  EXPECT_EQ(report()["reason"].text, "atexit");
}

TEST_F(DiagRun, AnUntilThatTimesOutExitsWithThree) {
  std::ofstream("bad.txt") << "until 1F001 == 77 5\npress a 100\n";
  ChildRun r = program_run_headless({"--script", "bad.txt", "showcase.sfc"}, {});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("until 1F001 timed out after 5 frames"), std::string::npos) << r.err;
}

// A script that cannot be read fails the run as a failed script does, before
// any window; a frame-dump folder that cannot be made is said, and the run
// goes on without the dump.
TEST_F(DiagRun, AMissingScriptExitsWithThreeAndAMissingDumpFolderIsReported) {
  ChildRun missing = program_run_headless({"--script", "nowhere.txt", "showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  EXPECT_EQ(missing.exit_code, 3) << missing.err;
  EXPECT_NE(missing.err.find("script: cannot open '"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("window created"), std::string::npos) << missing.err;

  ChildRun dump = program_run_headless({"--framedump", "no/such/folder", "showcase.sfc"}, {"HALVEX_RUN_FRAMES=2"});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_NE(dump.err.find("/no/such/folder': No such file or directory; frame dump off"), std::string::npos)
      << dump.err;
  EXPECT_FALSE(std::filesystem::exists("no"));
}

TEST_F(DiagRun, AFaultLeavesAReportWithTheAccessSymbolsAndThreads) {
  ChildRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_CRASH_TEST=1"});
  EXPECT_EQ(r.exit_code, 128 + 11) << r.err;
  EXPECT_NE(r.err.find("access violation: write"), std::string::npos) << r.err;
  EXPECT_EQ(std::system("python3 -m json.tool last_run_report.json > /dev/null"), 0);
  JsonValue v = report();
  EXPECT_EQ(v["reason"].text, "seh");
  EXPECT_EQ(v["seh"]["access"].text, "write");
  EXPECT_EQ(v["seh"]["fault_addr"].number, 0);
  EXPECT_EQ(v["seh"]["code"].number, 3221225477.0);
  const JsonValue &threads = v["threads"];
  ASSERT_GE(threads.items.size(), 1u);
  // The faulting thread comes first (the main thread) and its walk starts
  // at the drill, named.
  bool named_main = false, drill_frame = false;
  for (const JsonValue &t : threads.items) {
    if (t["name"].text == "brinmoor") named_main = true;
    for (const JsonValue &f : t["frames"].items)
      if (f["name"].text.find("host_report_crash_test_tick") != std::string::npos) drill_frame = true;
  }
  EXPECT_TRUE(named_main);
  EXPECT_TRUE(drill_frame);
  EXPECT_EQ(v["wram"]["GameMode_0100"].items.size(), 16u);
  EXPECT_EQ(v["wram"]["init_sig_7F8000"].items.size(), 4u);
  EXPECT_EQ(files_starting("crash_report_").size(), 1u);
  EXPECT_EQ(files_starting("crash_minidump_").size(), 1u);
}

TEST_F(DiagRun, DieLeavesAnAtexitReportWithTheFatalMessageAndACopy) {
  ChildRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_CRASH_TEST=die"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  JsonValue v = report();
  EXPECT_EQ(v["reason"].text, "atexit");
  EXPECT_EQ(v["seh"].kind, JsonValue::Null);
  EXPECT_EQ(v["fatal"].text, "HALVEX_CRASH_TEST=die drill");
  EXPECT_EQ(files_starting("crash_report_").size(), 1u);
  EXPECT_EQ(files_starting("crash_minidump_").size(), 0u);
  bool crumb = false;
  for (const JsonValue &e : v["breadcrumbs"]["events"].items)
    crumb = crumb || e["msg"].text == "HALVEX_CRASH_TEST firing (mode=die)";
  EXPECT_TRUE(crumb);
}

// Four copies of the program in one folder (four ROMs) ending together:
// each is stopped just before its report's rename, then all go on at once.
// Each report lands whole through a temporary file of its own, the one left
// is valid JSON, and nothing is left beside it (before, the four wrote one
// temporary file: three renames failed with "cannot write
// last_run_report.json", and a report could end in another's tail).
TEST_F(DiagRun, CopiesEndingTogetherLeaveAWholeReport) {
  const char *roms[] = {"showcase_hirom", "cpu_selfcheck_hirom", "boot_counter_hirom", "frame_program_hirom"};
  std::vector<pid_t> copies;
  for (int i = 0; i < 4; i++) {
    const std::string rom = std::to_string(i) + ".sfc";
    if (i) std::filesystem::copy_file(test_rom_path(roms[i]), rom);
    else std::filesystem::copy_file("showcase.sfc", rom);
    const std::string out = std::to_string(i) + ".out", err = std::to_string(i) + ".err";
    copies.push_back(program_start(
        {rom}, program_env_with(program_headless_env(),
                                {"HALVEX_RUN_FRAMES=3", std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB,
                                 "KILL_AT_RENAME=last_run_report.json", "KILL_AT_RENAME_SIGNAL=STOP"}),
        out.c_str(), err.c_str(), 60));
    ASSERT_GT(copies.back(), 0);
  }
  int status = 0;
  for (pid_t copy : copies) {
    ASSERT_EQ(waitpid(copy, &status, WUNTRACED), copy);
    ASSERT_TRUE(WIFSTOPPED(status));
  }
  for (pid_t copy : copies) kill(copy, SIGCONT);
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(waitpid(copies[i], &status, 0), copies[i]);
    const std::string err = slurp(std::to_string(i) + ".err");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_EQ(err.find("[post_mortem] cannot write"), std::string::npos) << err;
  }
  EXPECT_EQ(report()["reason"].text, "atexit");
  EXPECT_EQ(files_starting("last_run_report.json").size(), 1u);
}

// An older build wrote its report through last_run_report.json.tmp, which
// a kill at its end left for good (no copy of this build writes that name,
// so no start-up or exit cleared it). An orderly report clears it once
// nothing has written it for a while, and says so. One written a moment ago
// may be an older copy's report in progress beside this one, and stays; so
// do a link at that name (and the file it leads to) and a folder there.
TEST_F(DiagRun, AnOlderBuildsLeftoverReportFileIsCleared) {
  namespace fs = std::filesystem;
  const char *const kShared = "last_run_report.json.tmp";
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  enum Kind { kFile, kLink, kFolder };
  struct Case {
    const char *name;
    Kind kind;
    bool old;
    bool cleared;
  } cases[] = {
      {"a file left an hour ago", kFile, true, true},
      {"a file written a moment ago", kFile, false, false},
      {"a link to a file left an hour ago", kLink, true, false},
      {"a folder", kFolder, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(kShared);
    fs::remove_all("elsewhere");
    fs::create_directory("elsewhere");
    std::ofstream("elsewhere/report") << "{\"reason\": \"atex";
    if (c.kind == kFile) std::ofstream(kShared) << "{\"reason\": \"atex";
    if (c.kind == kLink) fs::create_symlink("elsewhere/report", kShared);
    if (c.kind == kFolder) {
      fs::create_directory(kShared);
      std::ofstream(std::string(kShared) + "/notes") << "mine";
    }
    fs::last_write_time("elsewhere/report", hour_ago);
    if (c.old && c.kind != kLink) fs::last_write_time(kShared, hour_ago);
    ChildRun r = program_run_headless({"showcase.sfc"}, {"HALVEX_RUN_FRAMES=3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(report()["reason"].text, "atexit");
    EXPECT_EQ(program_text_count(r.err, "[post_mortem] removed last_run_report.json.tmp, left by a report that was "
                                        "cut short\n"),
              c.cleared ? 1u : 0u)
        << r.err;
    EXPECT_EQ(fs::exists(fs::symlink_status(kShared)), !c.cleared);
    EXPECT_EQ(slurp("elsewhere/report"), "{\"reason\": \"atex");
    if (c.kind == kLink) {
      EXPECT_TRUE(fs::is_symlink(kShared));
    }
    if (c.kind == kFolder) {
      EXPECT_EQ(slurp(std::string(kShared) + "/notes"), "mine");
    }
  }
}

}  // namespace
