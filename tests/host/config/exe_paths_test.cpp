// The executable's paths and the working-directory anchor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/exe_paths.h"
#include "platform/exe_paths_internal.h"
#include "support/temp_dir.h"

namespace {

// Returns the working directory, or an empty string when getcwd fails (for example when the path
// needs more than the 4096-byte buffer); the tests compare the helpers' absolute results against
// it.
std::string cwd() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Each case expects success (1) and the name with one trailing ".exe" removed in any letter case;
// both '/' and '\\' count as separators, "/opt/game/.exe" keeps ".exe" because removing it would
// leave nothing, and "plain.exe.bak" is untouched because the suffix must end the name.
TEST(ExePaths, BasenameDropsExeInAnyCaseButNeverTheWholeName) {
  struct Case {
    const char *path, *name;
  } cases[] = {{"/opt/game/Brinmoor.EXE", "Brinmoor"}, {"C:\\Games\\brinmoor.Exe", "brinmoor"},
               {"/opt/game/brinmoor", "brinmoor"},     {"/opt/game/.exe", ".exe"},
               {"plain.exe.bak", "plain.exe.bak"}};
  for (const Case &c : cases) {
    char out[64];
    ASSERT_EQ(exe_paths_basename_of(c.path, out, sizeof out), 1) << c.path;
    EXPECT_STREQ(out, c.name);
  }
  // "brinmoor" is 8 characters and needs 9 bytes with its terminator, so an 8-byte buffer fails;
  // "/x/" has an empty last component and also returns 0.
  char small[8];
  EXPECT_EQ(exe_paths_basename_of("/x/brinmoor", small, sizeof small), 0);
  EXPECT_EQ(exe_paths_basename_of("/x/", small, sizeof small), 0);
}

// The running test binary supplies the path, so the expected values are derived from it: the
// directory is everything up to and including the last '/', and the base name is everything after
// it.
TEST(ExePaths, DirectoryOfTheRunningExecutable) {
  char exe[1024], dir_path[1024], base[256];
  ASSERT_EQ(halvex_exe_path(exe, sizeof exe), 1);
  ASSERT_EQ(halvex_exe_dir_path("rom.cfg", dir_path, sizeof dir_path), 1);
  std::string e = exe;
  EXPECT_EQ(std::string(dir_path), e.substr(0, e.rfind('/') + 1) + "rom.cfg");
  ASSERT_EQ(halvex_exe_basename(base, sizeof base), 1);
  EXPECT_EQ(std::string(base), e.substr(e.rfind('/') + 1));
  // The formatted length must stay below the size.
  size_t need = std::strlen(dir_path);
  EXPECT_EQ(halvex_exe_dir_path("rom.cfg", dir_path, need), 0);
  EXPECT_EQ(halvex_exe_dir_path("rom.cfg", dir_path, need + 1), 1);
  EXPECT_EQ(halvex_exe_dir_path(nullptr, dir_path, sizeof dir_path), 0);
}

// A bare name, or one starting with the current-directory dot in either separator style (even with
// a subdirectory after it), gives false; a parent-relative or absolute path gives true and the
// directory with its trailing separator.
TEST(ExePaths, UnknownDirectories) {
  char dir[64];
  EXPECT_FALSE(exe_paths_dir_of("brinmoor", dir, sizeof dir));  // no separator: "./"
  EXPECT_FALSE(exe_paths_dir_of("./brinmoor", dir, sizeof dir));
  EXPECT_FALSE(exe_paths_dir_of(".\\sub\\brinmoor", dir, sizeof dir));
  EXPECT_TRUE(exe_paths_dir_of("../brinmoor", dir, sizeof dir));
  EXPECT_STREQ(dir, "../");
  EXPECT_TRUE(exe_paths_dir_of("/opt/g/brinmoor", dir, sizeof dir));
  EXPECT_STREQ(dir, "/opt/g/");
}

// Neither a, b nor c.ini exists in the fresh temporary directory, so "a/./b/../c.ini" becoming cwd
// + "/a/c.ini" shows the "." and ".." steps are resolved on the text, not on the disk.
TEST(ExePaths, AbspathLimits) {
  TempDir t;
  char out[1024];
  EXPECT_EQ(halvex_abspath("", out, sizeof out), 0);
  EXPECT_EQ(halvex_abspath(nullptr, out, sizeof out), 0);
  ASSERT_EQ(halvex_abspath("a/./b/../c.ini", out, sizeof out), 1);
  std::string want = cwd() + "/a/c.ini";
  EXPECT_EQ(std::string(out), want);
  EXPECT_EQ(halvex_abspath("a/c.ini", out, want.size() + 1), 1);  // exactly size - 1 fits
  EXPECT_EQ(halvex_abspath("a/c.ini", out, want.size()), 0);
  // 1100 characters plus the working directory cannot fit the 1024-byte out, so the call returns
  // 0.
  std::string huge(1100, 'x');
  EXPECT_EQ(halvex_abspath(huge.c_str(), out, sizeof out), 0);  // does not fit out
  // Any path the system opens can be made absolute; a longer one cannot.
  char wide[8192];
  ASSERT_EQ(halvex_abspath(huge.c_str(), wide, sizeof wide), 1);
  EXPECT_EQ(std::string(wide), cwd() + "/" + huge);
  // Five thousand characters plus the working directory still fit in 8192 bytes, so this refusal
  // comes from a length limit below the buffer size, not from the buffer.
  EXPECT_EQ(halvex_abspath(std::string(5000, 'x').c_str(), wide, sizeof wide), 0);
}

// The trailing '/' of home is kept in the log line but dropped by getcwd, hence the appended "/"
// in the comparison; the probe file used to test writability must be gone afterwards.
TEST(ExePaths, AnchorMovesIntoAWritableDirectoryAndLeavesNoProbe) {
  TempDir t;
  mkdir("home", 0700);
  std::string home = t.path + "/home/";
  testing::internal::CaptureStderr();
  EXPECT_EQ(exe_paths_anchor_to(home.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Config/saves anchored to '" + home + "'.\n");
  EXPECT_EQ(cwd() + "/", home);
  EXPECT_NE(access(".halvex_write_probe", F_OK), 0);
}

TEST(ExePaths, AnchorRefusesAnUnwritableDirectoryAndNeverFollowsALink) {
  TempDir t;
  std::string before = cwd();
  testing::internal::CaptureStderr();
  EXPECT_EQ(exe_paths_anchor_to("/nonexistent-halvex-dir/"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Executable directory '/nonexistent-halvex-dir/' is not writable; config and saves stay in "
            "the current directory.\n");
  EXPECT_EQ(cwd(), before);

  // A link planted under the probe's name (or left there) is removed, never
  // followed: its target is not created.
  mkdir("exe", 0700);
  // The link points at a path that does not exist yet, so any write through the link would create
  // victim.
  ASSERT_EQ(symlink((t.path + "/victim").c_str(), "exe/.halvex_write_probe"), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(exe_paths_anchor_to((t.path + "/exe/").c_str()), 1);
  // Ends the capture; the message itself is not checked here.
  testing::internal::GetCapturedStderr();
  EXPECT_NE(access((t.path + "/victim").c_str(), F_OK), 0);
  EXPECT_EQ(cwd(), t.path + "/exe");
  // symlink_status inspects the entry itself, so a dangling link left under the probe name would
  // still count as existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(".halvex_write_probe")));
}

}  // namespace
