#include "support/fresh_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

static const char kChildVariable[] = "HALVEX_TEST_FRESH_PROCESS";

bool in_fresh_process(void) {
  const char *v = getenv(kChildVariable);
  return v && *v == '1';
}

void expect_passes_in_fresh_process(void) {
  const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string log = (std::filesystem::temp_directory_path() /
                     ("halvex-fresh-" + std::to_string(getpid()) + ".log")).string();
  // The child starts in a folder of its own: what the program writes at
  // exit into the working directory (its run report) stays out of the
  // directory the tests were started from.
  std::string home = (std::filesystem::temp_directory_path() /
                      ("halvex-fresh-" + std::to_string(getpid()) + ".d")).string();
  std::filesystem::create_directories(home);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(home.c_str()) != 0) _exit(126);
    setenv(kChildVariable, "1", 1);
    // The child runs the one test it is named, whichever shard the parent
    // runs: it would otherwise inherit the shard's split and run none.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    if (!std::freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(126);
    alarm(600);
    execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::ifstream f(log);
  std::stringstream text;
  text << f.rdbuf();
  std::filesystem::remove(log);
  std::filesystem::remove_all(home);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
  // A child that ran no test (a wrong filter) passes too; make sure it ran.
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}
