// Every test writes only into its own temporary folder. The program keeps
// rom.cfg beside its executable, which for a test that runs the desktop
// program in-process is the test program's own folder: such a test runs it
// through desktop_run (support/desktop_run.h), which points rom.cfg into the
// test's temporary folder (rom_cache_set_path). This
// environment fails the run of any test that left the file beside the test
// program created, replaced or removed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/exe_paths.h"

namespace {

struct RomCfgBesideTests : ::testing::Environment {
  std::string path;
  bool existed = false;
  struct stat before = {};

  void SetUp() override {
    char beside[1024];
    if (halvex_exe_dir_path("rom.cfg", beside, sizeof beside)) path = beside;
    existed = !path.empty() && stat(path.c_str(), &before) == 0;
  }

  void TearDown() override {
    if (path.empty()) return;
    struct stat after = {};
    const bool exists = stat(path.c_str(), &after) == 0;
    const bool same = exists == existed && (!exists || (after.st_ino == before.st_ino &&
                                                        after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                                                        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec));
    if (!same) ADD_FAILURE() << "a test wrote " << path << ", beside the test program";
  }
};

::testing::Environment *const s_rom_cfg_guard = ::testing::AddGlobalTestEnvironment(new RomCfgBesideTests);

}  // namespace
