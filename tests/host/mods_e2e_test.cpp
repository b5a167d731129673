// End to end: the brinmoor executable with a configuration in a temporary
// directory (so the mods root is mods/preloaded there), SDL's dummy drivers
// and a fixed number of frames. The build knows no digest of the game's
// dump, so no package can name it as its target: the mod runtime is
// unavailable and the game starts whatever the mods root holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/mod_fixtures.h"
#include "support/rom_image.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

ProgramRun run_brinmoor() {
  return program_run_headless({"--config", "config.ini", "game.sfc"}, {"HALVEX_RUN_FRAMES=10"});
}

std::string manifest(bool enabled) {
  return std::string("format_version = 1\nid = \"music\"\nversion = \"1.0.0\"\nname = \"Music\"\n") +
         "[[target]]\ngame_id = \"brinmoor-usa\"\n"
         "rom_sha256 = \"0000000000000000000000000000000000000000000000000000000000000000\"\n"
         "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = " +
         (enabled ? "true" : "false") + "\n";
}

TEST(ModsEndToEnd, WithoutAKnownDigestModsAreUnavailableAndTheGameStarts) {
  struct Case {
    const char *name;
    const char *manifest;  // null: no package directory
    bool enabled;
  } cases[] = {
      {"no packages", nullptr, false},
      {"broken manifest", "nonsense\n", false},
      {"package off", "", false},
      {"package on", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "game.sfc");
    if (c.manifest)
      mod_fixture_write("mods/preloaded/packages/music/1.0.0/manifest.toml", c.manifest[0] ? c.manifest : manifest(c.enabled));
    const ProgramRun r = run_brinmoor();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("mods: unavailable: invalid SNES mod target identity\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("mods: plan rejected"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 10 frames"), std::string::npos) << r.err;
    // No digest is printed as the dump the game needs: the only one named is
    // the running ROM's own (its saves folder says which ROM owns it).
    const std::string own = "SHA-256 " + file_sha256_hex("game.sfc");
    for (const std::string &text : {r.err, r.out})
      for (size_t at = text.find("SHA-256"); at != std::string::npos; at = text.find("SHA-256", at + 1))
        EXPECT_EQ(text.compare(at, own.size(), own), 0) << text.substr(at, 80);
  }
}

}  // namespace
