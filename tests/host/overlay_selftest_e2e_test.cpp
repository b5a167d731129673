// The browser and self-test pad drills through the executable: the browser
// saves and loads through its own buttons in the real main loop, and the
// virtual pad opens and closes both overlays on every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

ProgramRun run(const std::vector<std::string> &env, const char *rom = "showcase.sfc") {
  return program_run_headless({rom}, env);
}

// The trace line of a frame without its frame number: work RAM CRC and
// registers.
std::string traced_state(const std::string &path, int frame) {
  std::stringstream s(program_file_text(path));
  std::string prefix = std::to_string(frame) + ",";
  for (std::string line; std::getline(s, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "";
}

struct OverlayDrills : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
    std::filesystem::copy_file(test_rom_path("showcase_hirom"), "showcase.sfc");
    // A program whose work RAM moves on every frame.
    std::filesystem::copy_file(test_rom_path("mode7_spin_program_lorom"), "spin.sfc");
  }
};

TEST_F(OverlayDrills, TheBrowserSavesAndLoadsThroughItsButtons) {
  ProgramRun save = run({"HALVEX_RUN_FRAMES=40", "HALVEX_OVERLAY_SELFTEST=30", "HALVEX_OVERLAY_SELFTEST_SAVEONLY=1",
                         "HALVEX_STATE_TRACE=save.csv"},
                        "spin.sfc");
  ASSERT_EQ(save.exit_code, 0) << save.err;
  for (const char *line : {"[overlay_selftest] opening save-state browser at frame 30\n",
                           "[overlay_selftest] pad X (save) only\n",
                           "[overlay_selftest] pumped 30 present passes, closed: ok\n"})
    EXPECT_NE(save.err.find(line), std::string::npos) << line << save.err;
  // The browser's first slot is slot 1, with its picture beside it.
  EXPECT_TRUE(std::filesystem::exists("saves/save1.sav"));
  EXPECT_EQ(std::filesystem::file_size("saves/save1.sav.thumb"), 57356u);

  // A later run loads it at frame 5: its frame 6 continues from frame 30.
  ProgramRun load =
      run({"HALVEX_RUN_FRAMES=8", "HALVEX_OVERLAY_SELFTEST_LOADAT=5", "HALVEX_STATE_TRACE=load.csv"}, "spin.sfc");
  ASSERT_EQ(load.exit_code, 0) << load.err;
  EXPECT_NE(load.err.find("[overlay_selftest] loading the state saved earlier, at frame 5\n"), std::string::npos)
      << load.err;
  EXPECT_NE(load.err.find("[overlay_selftest] load issued\n"), std::string::npos) << load.err;
  std::string expected = traced_state("save.csv", 31);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(traced_state("load.csv", 6), expected);
  EXPECT_NE(traced_state("load.csv", 5), expected);

  // Save and load in one visit: the load closes the browser.
  ProgramRun both = run({"HALVEX_RUN_FRAMES=25", "HALVEX_OVERLAY_SELFTEST=20", "HALVEX_OVERLAY_SELFTEST_SAVELOAD=1"});
  ASSERT_EQ(both.exit_code, 0) << both.err;
  for (const char *line : {"[overlay_selftest] pad X (save)...\n", "[overlay_selftest] pad A (load)...\n",
                           "[overlay_selftest] after load, menu is closed\n",
                           "[overlay_selftest] pumped 30 present passes, closed: ok\n"})
    EXPECT_NE(both.err.find(line), std::string::npos) << line << both.err;
}

// The pad's chords are held until the frame after they reached the host has
// run, so however the pacing falls both overlays open; a few paced runs in a
// row show it.
TEST_F(OverlayDrills, TheSelfTestPadOpensBothOverlaysOnEveryRun) {
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    ProgramRun r = run({"HALVEX_RUN_FRAMES=160", "HALVEX_OVERLAY_SELFTEST_PAD=30"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[overlay_selftest_pad] virtual gamepad attached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("FAIL"), std::string::npos) << r.err;
  }
}

}  // namespace
