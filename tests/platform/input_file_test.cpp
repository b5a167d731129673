// Opening input files: only regular files open, and nothing else (a FIFO
// above all, which a plain open waits on for ever) makes the open wait.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/input_file.h"
#include "support/temp_dir.h"

namespace {

TEST(InputFile, OnlyRegularFilesOpenAndNothingWaits) {
  TempDir dir;
  std::ofstream("plain.txt") << "hello";
  std::filesystem::create_directory("folder");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::filesystem::create_symlink("plain.txt", "link-to-plain");
  std::filesystem::create_symlink("pipe", "link-to-pipe");
  struct Case {
    const char *path;
    PlatformInputStatus status;
  } cases[] = {
      {"plain.txt", kInputOpened},     {"link-to-plain", kInputOpened}, {"missing.txt", kInputMissing},
      {"folder/missing", kInputMissing}, {"plain.txt/x", kInputMissing}, {"", kInputMissing},
      {"folder", kInputNotRegular},    {"pipe", kInputNotRegular},      {"link-to-pipe", kInputNotRegular},
      {"/dev/null", kInputNotRegular},
  };
  // An open that waits (a FIFO opened plainly waits for a writer for ever)
  // is ended by the alarm, which fails the test however busy the machine.
  alarm(120);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    PlatformInputStatus status = kInputCannotOpen;
    FILE *f = platform_open_input(c.path, "r", &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(platform_input_status(c.path), c.status);
    EXPECT_EQ(f != nullptr, c.status == kInputOpened);
    if (f) {
      char text[8] = {};
      EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);  // an ordinary, blocking stream
      EXPECT_STREQ(text, "hello");
      std::fclose(f);
    }
  }
  alarm(0);
  EXPECT_STREQ(platform_input_status_text(kInputNotRegular), "not a regular file");
}

TEST(InputFile, EveryPathToAFileGivesOneIdentity) {
  TempDir dir;
  std::filesystem::create_directory("sub");
  std::ofstream("sub/a.ini") << "12345";
  std::ofstream("b.ini") << "1";
  std::filesystem::create_symlink("sub/a.ini", "alias.ini");
  PlatformFileInfo a, via_dots, via_link, b;
  ASSERT_TRUE(platform_file_info("sub/a.ini", &a));
  ASSERT_TRUE(platform_file_info("sub/../sub/./a.ini", &via_dots));
  ASSERT_TRUE(platform_file_info("alias.ini", &via_link));
  ASSERT_TRUE(platform_file_info("b.ini", &b));
  EXPECT_TRUE(platform_same_file(a, via_dots));
  EXPECT_TRUE(platform_same_file(a, via_link));
  EXPECT_FALSE(platform_same_file(a, b));
  EXPECT_EQ(a.size, 5u);
  EXPECT_FALSE(platform_file_info("missing.ini", &b));
}

}  // namespace
