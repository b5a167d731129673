// Rewind on a busy self-made program: the ring's depth and interval rules,
// the browser's refusals and steps, committing an older snapshot, and the
// filmstrip picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/timeline/rewind.h"
#include "support/game_harness.h"
#include "support/png_writer.h"
#include "support/rom_image.h"

namespace {

struct RewindTest : ::testing::Test {
  GameHarness h;
  void SetUp() override {
    ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("busy_program_hirom")), &kGameInfo));
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(true, 60, 6);
    for (const char *name : {"HALVEX_REWIND", "HALVEX_REWIND_DEPTH", "HALVEX_REWIND_INTERVAL"}) unsetenv(name);
    testing::internal::GetCapturedStderr();
  }
  // One emulated frame as the host notes it, with a picture of one colour.
  void frame(uint32_t colour = 0x00406080u) {
    h.frame();
    std::vector<uint32_t> pic(256 * 224, colour);
    snes_rewind_note_framebuffer(pic.data(), 256 * 4, 256, 224);
    snes_rewind_note_frame();
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }
};

TEST_F(RewindTest, DepthAndIntervalFollowTheHostAndTheEnvironment) {
  struct Case {
    int host_depth, host_interval;
    const char *env_rewind, *env_depth, *env_interval;
    int depth, interval;  // 0: disabled
  } cases[] = {
      {0, 0, nullptr, nullptr, nullptr, 60, 6},   {30, 10, nullptr, nullptr, nullptr, 30, 10},
      {0, 0, nullptr, "2", nullptr, 4, 6},        {0, 0, nullptr, "500", nullptr, 240, 6},
      {0, 0, nullptr, "5", "1", 5, 1},            {0, 0, nullptr, nullptr, "0", 60, 1},
      {0, 0, nullptr, nullptr, "100", 60, 60},    {0, 0, "0", nullptr, nullptr, 0, 0},
      {0, 0, "00", nullptr, nullptr, 0, 0},
      {0, 0, "off", nullptr, nullptr, 0, 0},     {0, 0, "1", "x", nullptr, 60, 6},
  };
  for (const Case &k : cases) {
    snes_rewind_shutdown();
    snes_rewind_set_defaults(true, 60, 6);
    snes_rewind_set_defaults(true, k.host_depth, k.host_interval);  // 0 keeps the previous value
    const char *values[] = {k.env_rewind, k.env_depth, k.env_interval};
    const char *names[] = {"HALVEX_REWIND", "HALVEX_REWIND_DEPTH", "HALVEX_REWIND_INTERVAL"};
    for (int i = 0; i < 3; i++) {
      if (values[i]) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    snes_rewind_configure();
    std::string label = std::to_string(k.host_depth) + "/" + (k.env_depth ? k.env_depth : "-") + "/" +
                        (k.env_interval ? k.env_interval : "-") + "/" + (k.env_rewind ? k.env_rewind : "-");
    EXPECT_EQ(snes_rewind_enabled(), k.depth != 0) << label;
    if (k.depth) {
      EXPECT_EQ(snes_rewind_depth(), k.depth) << label;
      EXPECT_EQ(snes_rewind_interval(), k.interval) << label;
    }
  }
  // Switched off by the host: configure leaves it disabled.
  snes_rewind_shutdown();
  for (const char *name : {"HALVEX_REWIND", "HALVEX_REWIND_DEPTH", "HALVEX_REWIND_INTERVAL"}) unsetenv(name);
  snes_rewind_set_defaults(false, 0, 0);
  snes_rewind_configure();
  EXPECT_FALSE(snes_rewind_enabled());
}

TEST_F(RewindTest, SnapshotsEveryIntervalUpToTheDepth) {
  snes_rewind_set_defaults(true, 8, 6);
  snes_rewind_configure();
  frames(5);
  EXPECT_EQ(snes_rewind_count(), 0);
  EXPECT_FALSE(snes_rewind_open());
  frame();
  EXPECT_EQ(snes_rewind_count(), 1);
  EXPECT_FALSE(snes_rewind_open());  // one snapshot is not enough
  frames(6);
  EXPECT_EQ(snes_rewind_count(), 2);
  frames(6 * 10);
  EXPECT_EQ(snes_rewind_count(), 8);
  // While the browser is open no snapshots are taken.
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  frames(12);
  EXPECT_EQ(snes_rewind_selection(), 1);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 0.1f);
  for (int i = 0; i < 100; i++) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_selection(), 7);
  for (int i = 0; i < 100; i++) snes_rewind_step(1);
  EXPECT_EQ(snes_rewind_selection(), 0);
  snes_rewind_close();
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[snes_rewind] 8 snapshots every 6 frames (0.8s of history)"),
            std::string::npos);
  testing::internal::CaptureStderr();
}

TEST_F(RewindTest, CommittingAnOlderSnapshotResumesFromItAndKeepsTheRing) {
  snes_rewind_set_defaults(true, 8, 6);
  snes_rewind_configure();
  std::vector<uint32_t> at_snapshot;
  for (int s = 0; s < 5; s++) {
    frames(6);
    at_snapshot.push_back(h.ram_crc());
  }
  ASSERT_EQ(snes_rewind_count(), 5);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_step(-1);  // the third newest
  snes_rewind_commit();
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(snes_rewind_count(), 3);
  EXPECT_EQ(h.ram_crc(), at_snapshot[2]);
  // The next snapshot comes 6 frames later and sits after the loaded one.
  frames(5);
  EXPECT_EQ(snes_rewind_count(), 3);
  frame();
  EXPECT_EQ(snes_rewind_count(), 4);
  // Stepping back one from the newest finds the committed state again.
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(h.ram_crc(), at_snapshot[2]);
  EXPECT_EQ(snes_rewind_count(), 3);
}

// Four snapshots with pictures of four colours, the second newest selected.
TEST_F(RewindTest, FilmstripGolden) {
  snes_rewind_set_defaults(true, 4, 6);
  snes_rewind_configure();
  const uint32_t colours[] = {0xC03020u, 0x30A040u, 0x2060C0u, 0xD0B020u, 0x808080u};
  for (uint32_t c : colours) {
    for (int i = 0; i < 6; i++) frame(c);
  }
  ASSERT_EQ(snes_rewind_count(), 4);
  const uint32_t *p = nullptr;
  int w = 0, hgt = 0;
  EXPECT_FALSE(snes_rewind_overlay_image(&p, &w, &hgt));
  EXPECT_EQ(p, nullptr);
  ASSERT_TRUE(snes_rewind_open());
  snes_rewind_step(-1);
  ASSERT_TRUE(snes_rewind_overlay_image(&p, &w, &hgt));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(hgt, 176);
  // Older to the left: cells 2-5 hold the four, the newest at the right;
  // cells 0 and 1 stay empty.
  auto cell = [&](int j) { return p[(42 + 30) * 512 + 12 + 78 * j + 30]; };
  EXPECT_EQ(cell(5), 0xFF808080u);
  EXPECT_EQ(cell(4), 0xFFD0B020u);
  EXPECT_EQ(cell(2), 0xFF30A040u);
  EXPECT_EQ(cell(1), 0xE0101014u);
  EXPECT_EQ(cell(0), 0xE0101014u);
  EXPECT_EQ(png_golden_check("host/golden/rewind_filmstrip.png", p, w, hgt, w, false), "");
}

}  // namespace
