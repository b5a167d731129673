// The browser and self-test pad drills through the executable: the browser
// saves and loads through its own buttons in the real main loop, and the
// virtual pad opens and closes both overlays on every run.
#include <gtest/gtest.h>

#include <chrono>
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

// The browser's picture (HALVEX_OVERLAY_DUMP) at a point of the panel, as
// 0xRRGGBB; the panel fills the dump, 512 x 448, one to one.
uint32_t dumped_pixel(const std::string &ppm, int x, int y) {
  std::istringstream head(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  head >> magic >> w >> h >> max;
  const size_t start = (size_t)head.tellg() + 1;
  if (magic != "P6" || w != 512 || h != 448 || ppm.size() < start + (size_t)w * h * 3) return 0xFFFFFFFFu;
  const unsigned char *p = (const unsigned char *)ppm.data() + start + ((size_t)y * w + x) * 3;
  return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// Slot 1 saved through the browser at frame 30, or later in the game at
// frame 70; killed_at names the rename a kill cuts the save short at.
ProgramRun save_slot1(bool later, const char *killed_at = nullptr) {
  std::vector<std::string> env = {later ? "HALVEX_RUN_FRAMES=80" : "HALVEX_RUN_FRAMES=40",
                                  later ? "HALVEX_OVERLAY_SELFTEST=70" : "HALVEX_OVERLAY_SELFTEST=30",
                                  "HALVEX_OVERLAY_SELFTEST_SAVEONLY=1"};
  if (killed_at) {
    env.push_back(std::string("LD_PRELOAD=") + HALVEX_KILL_AT_RENAME_LIB);
    env.push_back(std::string("KILL_AT_RENAME=") + killed_at);
  }
  return run(env, "spin.sfc");
}

// The browser opened at a start, its panel dumped to menu.ppm; whether slot
// 1 shows a picture there rather than the empty picture box.
ProgramRun open_browser(void) {
  return run({"HALVEX_RUN_FRAMES=10", "HALVEX_OVERLAY_SELFTEST=5", "HALVEX_OVERLAY_DUMP=menu.ppm"}, "spin.sfc");
}
bool slot1_picture_shown(void) { return dumped_pixel(program_file_text("menu.ppm"), 115, 60) != 0x242A35u; }

// Neither a picture's temporary file nor a picture set aside is left.
void expect_no_picture_aside(void) {
  for (const auto &entry : std::filesystem::directory_iterator("saves"))
    EXPECT_EQ(entry.path().filename().string().rfind("save1.sav.thumb.", 0), std::string::npos) << entry.path();
}

// A slot's new state and the picture of the state before it never meet in
// the browser: killed between the state's publish and its picture's (here
// with the old picture's time ahead of the new state's, as a clock set back
// since it was written leaves it), the save leaves the slot without a
// picture, and the next start sweeps the old one away.
TEST_F(OverlayDrills, AStateNeverMeetsThePictureOfAnEarlierOne) {
  ASSERT_EQ(save_slot1(false).exit_code, 0);
  const std::vector<uint8_t> old_picture = read_file_bytes("saves/save1.sav.thumb");
  ASSERT_EQ(old_picture.size(), 57356u);
  const auto ahead = std::filesystem::last_write_time("saves/save1.sav.thumb") + std::chrono::hours(1);
  std::filesystem::last_write_time("saves/save1.sav.thumb", ahead);
  const std::vector<uint8_t> old_state = read_file_bytes("saves/save1.sav");

  // Later in the game, slot 1 saved again, and killed at its picture.
  ASSERT_EQ(save_slot1(true, "save1.sav.thumb").exit_code, 128 + 9);
  ASSERT_NE(read_file_bytes("saves/save1.sav"), old_state);
  EXPECT_FALSE(std::filesystem::exists("saves/save1.sav.thumb"));

  // The browser opened at the next start shows slot 1 saved, without a
  // picture: the empty picture box, the old picture gone from the folder.
  ProgramRun browse = open_browser();
  ASSERT_EQ(browse.exit_code, 0) << browse.err;
  EXPECT_FALSE(slot1_picture_shown());
  EXPECT_FALSE(std::filesystem::exists("saves/save1.sav.thumb"));
  expect_no_picture_aside();

  // Saved again to the end, the slot has its picture.
  ASSERT_EQ(save_slot1(false).exit_code, 0);
  ProgramRun again = open_browser();
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(slot1_picture_shown());
}

// A save killed after the slot's picture went aside and before the new
// state took the slot's name: the earlier state stays, and the next start
// puts its picture back beside it, tied to it as it went aside (before, the
// start swept the picture away, and the slot kept its state without a
// picture for good). Nothing set aside is left.
TEST_F(OverlayDrills, AKillBeforeTheNewStateLeavesTheOldStateItsPicture) {
  ASSERT_EQ(save_slot1(false).exit_code, 0);
  const std::vector<uint8_t> old_picture = read_file_bytes("saves/save1.sav.thumb");
  ASSERT_EQ(old_picture.size(), 57356u);
  const std::vector<uint8_t> old_state = read_file_bytes("saves/save1.sav");

  ASSERT_EQ(save_slot1(true, "save1.sav").exit_code, 128 + 9);
  ASSERT_EQ(read_file_bytes("saves/save1.sav"), old_state);
  EXPECT_FALSE(std::filesystem::exists("saves/save1.sav.thumb"));

  ProgramRun browse = open_browser();
  ASSERT_EQ(browse.exit_code, 0) << browse.err;
  EXPECT_NE(browse.err.find("[saves] saves/save1.sav.thumb is back beside saves/save1.sav"), std::string::npos)
      << browse.err;
  EXPECT_EQ(read_file_bytes("saves/save1.sav.thumb"), old_picture);
  EXPECT_TRUE(slot1_picture_shown());
  expect_no_picture_aside();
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
