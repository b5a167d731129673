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
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

ProgramRun run_brinmoor() {
  std::vector<std::string> env = program_headless_env();
  env.push_back("HALVEX_RUN_FRAMES=10");
  return program_run({"--config", "config.ini", "game.sfc"}, env);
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
    const ProgramRun r = run_brinmoor();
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
