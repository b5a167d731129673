// End to end: the brinmoor executable with a configuration in a temporary
// directory (so the mods root is mods/preloaded there), SDL's dummy drivers
// and a fixed number of frames, against the mods root's three start-up
// outcomes: no packages, a broken manifest, and an enabled package whose
// target the self-made ROM is not.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/rom_digests.h"
#include "support/mod_fixtures.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct RunResult {
  int exit_code = -1;
  std::string err;
};

RunResult run_brinmoor() {
  const std::string home = "HOME=" + std::filesystem::current_path().string();
  const char *envp[] = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HALVEX_NO_DIALOGS=1",
                        "HALVEX_RUN_FRAMES=10", home.c_str(), nullptr};
  const char *argv[] = {"./brinmoor", "--config", "config.ini", "game.sfc", nullptr};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("run.out", "w", stdout) || !std::freopen("run.err", "w", stderr)) _exit(126);
    alarm(60);
    execve("./brinmoor", const_cast<char **>(argv), const_cast<char **>(envp));
    _exit(127);
  }
  RunResult r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.err = slurp("run.err");
  return r;
}

std::string manifest(bool enabled) {
  return std::string("format_version = 1\nid = \"music\"\nversion = \"1.0.0\"\nname = \"Music\"\n") +
         "[[target]]\ngame_id = \"brinmoor-usa\"\nrom_sha256 = \"" BRINMOOR_ROM_SHA256 "\"\n"
         "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = " +
         (enabled ? "true" : "false") + "\n";
}

TEST(ModsEndToEnd, StartUpWithoutPackagesWithABrokenManifestAndWithAWrongRom) {
  struct Case {
    const char *name;
    const char *manifest;  // null: no package directory
    bool enabled;
    int exit_code;
    const char *err;  // expected in standard error
    const char *absent;
  } cases[] = {
      {"no packages", nullptr, false, 0, "exit: RUN_FRAMES reached after 10 frames", "mods: "},
      {"broken manifest", "nonsense\n", false, 0, "mods: unavailable: ", "mods: plan rejected"},
      {"package off, another dump", "", false, 0, "exit: RUN_FRAMES reached after 10 frames", "mods: "},
      {"package on, another dump", "", true, 1,
       "mods: plan rejected: The selected ROM does not match this mod catalog target.\n", "SnesInit: ok"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "game.sfc");
    if (c.manifest)
      mod_fixture_write("mods/preloaded/packages/music/1.0.0/manifest.toml", c.manifest[0] ? c.manifest : manifest(c.enabled));
    const RunResult r = run_brinmoor();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
    if (c.exit_code == 0) {
      EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 10 frames"), std::string::npos);
    }
    // A successful initialisation under the temp directory made the packages folder.
    if (!c.manifest) {
      EXPECT_TRUE(std::filesystem::is_directory("mods/preloaded/packages"));
    }
  }
}

}  // namespace
