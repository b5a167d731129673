// The on-screen display with fixed clocks: the frame-rate counter, the
// status line, messages and their expiry, the volume bar and their images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/overlay/osd.h"
#include "host/render/osd_compose.h"
#include "support/png_writer.h"

namespace {

uint32_t g_ms = 1000;
uint64_t g_counter = 1;
uint32_t ticks(void) { return g_ms; }
uint64_t counter(void) { return g_counter; }
uint64_t frequency(void) { return 6000; }

struct OsdTest : ::testing::Test {
  void SetUp() override {
    static const OsdClock clock = {ticks, counter, frequency};
    snes_osd_set_clock(&clock);
    snes_osd_reset();
    g_ms = 1000;
    g_counter = 1;
  }
  void TearDown() override {
    snes_osd_reset();
    snes_osd_set_clock(nullptr);
  }
  // Frame ticks 100 counter units apart: 60 per second.
  static void frames(int n) {
    for (int i = 0; i < n; i++) {
      g_counter += 100;
      snes_osd_note_frame();
    }
  }
  static std::string image_size() {
    int w = -1, h = -1;
    const uint32_t *p = nullptr;
    if (!snes_osd_image(&p, &w, &h)) return p == nullptr && w == 0 && h == 0 ? "none" : "bad";
    return std::to_string(w) + "x" + std::to_string(h);
  }
};

TEST_F(OsdTest, FrameRateFillsItsRingAndFeedsTheStatusLine) {
  snes_osd_toggle_fps();
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  frames(1);  // the first tick only sets the reference
  EXPECT_EQ(snes_osd_fps(), 0.0f);
  frames(10);
  EXPECT_FLOAT_EQ(snes_osd_fps(), 60.0f);
  EXPECT_EQ(image_size(), "104x24");  // "60 FPS": 6 x 16 + 8
  snes_osd_set_turbo(true);
  EXPECT_EQ(image_size(), "216x24");  // "60 FPS  TURBO"
  snes_osd_toggle_fps();
  EXPECT_EQ(image_size(), "88x24");  // "TURBO"
  snes_osd_set_turbo(false);
  EXPECT_EQ(image_size(), "none");
  frames(100);
  EXPECT_FALSE(snes_osd_fps_visible());
}

TEST_F(OsdTest, MessagesLiveForTheirTimeAndAreCut) {
  snes_osd_push("Slot 3 saved", 0);
  EXPECT_EQ(image_size(), "200x24");
  snes_osd_push("", 5000);
  snes_osd_push(nullptr, 5000);
  EXPECT_EQ(image_size(), "200x24");  // unchanged
  g_ms += 1999;
  EXPECT_EQ(image_size(), "200x24");
  g_ms += 1;
  EXPECT_EQ(image_size(), "none");
  EXPECT_TRUE(snes_osd_needs_present());  // once more, to clear it
  snes_osd_present_done();
  EXPECT_FALSE(snes_osd_needs_present());
  snes_osd_push(std::string(80, 'x').c_str(), 100);
  EXPECT_EQ(image_size(), std::to_string(16 * 63 + 8) + "x24");
  // Status and message together: two rows, the width of the longer text.
  snes_osd_set_turbo(true);
  snes_osd_push("Quick state loaded", 1000);
  EXPECT_EQ(image_size(), std::to_string(16 * 18 + 8) + "x42");
  // Wrap-around of the millisecond counter is harmless.
  snes_osd_set_turbo(false);
  g_ms = 0xFFFFFF00u;
  snes_osd_push("WRAP", 1000);
  g_ms += 0x200;
  EXPECT_EQ(image_size(), "72x24");
  g_ms += 1000;
  EXPECT_EQ(image_size(), "none");
}

// Notices raised together are each seen in turn; a pushed message still
// replaces what is shown, and the notices wait behind it.
TEST_F(OsdTest, NoticesWaitTheirTurn) {
  snes_osd_push_notice("Shader not loaded: bad.glsl", 3000);
  snes_osd_push_notice("0:3(1): error: syntax error", 3000);
  snes_osd_push_notice("", 3000);  // nothing
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");
  snes_osd_push("Slot 1 saved", 1000);
  EXPECT_STREQ(snes_osd_message(), "Slot 1 saved");
  g_ms += 1000;
  EXPECT_EQ(image_size(), std::to_string(16 * 27 + 8) + "x24");  // the error line, at once
  EXPECT_STREQ(snes_osd_message(), "0:3(1): error: syntax error");
  g_ms += 2999;
  EXPECT_STREQ(snes_osd_message(), "0:3(1): error: syntax error");
  g_ms += 1;
  EXPECT_EQ(image_size(), "none");
  // One shown and eight waiting at most; a tenth is dropped.
  for (const char *text : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) snes_osd_push_notice(text, 10);
  std::string seen;
  for (int i = 0; i < 12; i++, g_ms += 10) {
    snes_osd_image(nullptr, nullptr, nullptr);
    seen += snes_osd_message();
  }
  EXPECT_EQ(seen, "abcdefghi");
}

TEST_F(OsdTest, ALongNoticeIsSaidInPartsThatFitThePicture) {
  snes_osd_push_notice("bad.glsl: 0:7(35): error: `undeclared_name' undeclared", 10);
  snes_osd_push_notice("OpenGL is not hardware accelerated: HD mode 7 will be slow", 10);
  snes_osd_push_notice("Shader not loaded: /home/player/games/brinmoor/shaders/scanlines.preset", 10);
  std::vector<std::string> seen;
  for (int i = 0; i < 10; i++, g_ms += 10) {
    snes_osd_image(nullptr, nullptr, nullptr);
    if (*snes_osd_message()) seen.push_back(snes_osd_message());
  }
  // A path without blanks parts after its folders' slashes.
  const std::vector<std::string> expected = {"bad.glsl: 0:7(35): error:", "`undeclared_name' undeclared",
                                             "OpenGL is not hardware", "accelerated: HD mode 7 will be",
                                             "slow", "Shader not loaded:", "/home/player/games/brinmoor/",
                                             "shaders/scanlines.preset"};
  EXPECT_EQ(seen, expected);
  for (const std::string &line : seen) EXPECT_LE(line.size(), 31u) << line;
}

std::vector<uint32_t> volume_picture(int percent) {
  snes_osd_note_volume(percent);
  const uint32_t *p = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(snes_osd_volume_image(&p, &w, &h), 1);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 160);
  return std::vector<uint32_t>(p, p + 60 * 160);
}

TEST_F(OsdTest, VolumeBarLevelsAndExpiry) {
  struct Case {
    int percent, white_rows;
  } cases[] = {{150, 128}, {-5, 0}, {1, 2}, {50, 64}, {0, 0}};
  for (const Case &k : cases) {
    std::vector<uint32_t> img = volume_picture(k.percent);
    int rows = 0;
    for (int y = 4; y < 132; y++) rows += img[(size_t)y * 60 + 30] == 0xFFFFFFFFu;
    EXPECT_EQ(rows, k.white_rows) << k.percent;
    if (k.white_rows) {
      EXPECT_EQ(img[131 * 60 + 22], 0xFFFFFFFFu) << k.percent;
    }
    EXPECT_EQ(img[36 * 60 + 20], 0xFFC0C0C0u);
    EXPECT_EQ(img[0], 0xC0202020u);
  }
  g_ms += 1499;
  EXPECT_EQ(snes_osd_volume_image(nullptr, nullptr, nullptr), 1);
  g_ms += 1;
  EXPECT_EQ(snes_osd_volume_image(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(snes_osd_needs_present());
}

// The paused picture is redrawn only when the revision moves, so every change
// a player can see moves it, and waiting with nothing changing does not.
TEST_F(OsdTest, RevisionMovesWithWhatIsShown) {
  uint32_t r = snes_osd_revision();
  g_ms += 5000;
  EXPECT_EQ(snes_osd_revision(), r) << "nothing shown, nothing changes";
  struct Step {
    const char *what;
    void (*act)(void);
    bool moves;
  } steps[] = {
      {"a message", [] { snes_osd_push("Slot 1 saved", 2000); }, true},
      {"time within it", [] { g_ms += 1999; }, false},
      {"its end", [] { g_ms += 1; }, true},
      {"the volume bar", [] { snes_osd_note_volume(40); }, true},
      {"another level", [] { snes_osd_note_volume(45); }, true},
      {"time within it", [] { g_ms += 1499; }, false},
      {"its end", [] { g_ms += 1; }, true},
      {"a notice", [] { snes_osd_push("Paused", 60000); }, true},
      {"the notice dropped", [] { snes_osd_drop_message("Paused"); }, true},
      {"another text dropped", [] { snes_osd_drop_message("Paused"); }, false},
      {"the turbo marker", [] { snes_osd_set_turbo(true); }, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    uint32_t now = snes_osd_revision();
    EXPECT_EQ(now != r, step.moves);
    r = now;
  }
}

// The status line with a message, and the volume bar at 100 % (its label's
// outer columns cut) and at 37 %, laid side by side on one picture.
TEST_F(OsdTest, ImagesGolden) {
  snes_osd_set_turbo(true);
  snes_osd_toggle_fps();
  frames(12);
  snes_osd_push("Slot 3 saved - abc{}~", 0);
  const uint32_t *p = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_osd_image(&p, &w, &h), 1);
  const int W = w + 2 * 60 + 8, H = 160;
  std::vector<uint32_t> pic((size_t)W * H, 0xFF000000u);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pic[(size_t)y * W + x] = p[y * w + x];
  int col = w + 4;
  for (int percent : {100, 37}) {
    std::vector<uint32_t> v = volume_picture(percent);
    for (int y = 0; y < 160; y++)
      for (int x = 0; x < 60; x++) pic[(size_t)y * W + col + x] = v[(size_t)y * 60 + x];
    col += 62;
  }
  EXPECT_EQ(png_golden_check("host/golden/osd_images.png", pic.data(), W, H, W, false), "");
}

TEST_F(OsdTest, ComposeLaysTheImagesOverTheTargetAtHalfSize) {
  snes_osd_push("HI", 0);
  snes_osd_note_volume(100);
  std::vector<uint32_t> target(256 * 224, 0xFF000000u);
  ComposeOsd(target.data(), 256 * 4, 256, 224, 2);
  // The message image (40 x 24) halves to 20 x 12 at (2, 2).
  EXPECT_EQ(target[2 * 256 + 2], 0xFF202020u);
  EXPECT_EQ(target[1 * 256 + 1], 0xFF000000u);
  EXPECT_EQ(target[2 * 256 + 22], 0xFF000000u);
  EXPECT_EQ(target[14 * 256 + 2], 0xFF000000u);
  // The bar (30 x 80) sits at x = 256 - 2 - 30, centred vertically; its
  // translucent background blends over black.
  int x = 256 - 2 - 30, y = (224 - 80) / 2;
  EXPECT_EQ(target[(size_t)y * 256 + x], 0xFF000000u | (0x20u * 0xC0 / 255) * 0x010101u);
  EXPECT_EQ(target[(size_t)y * 256 + x - 1], 0xFF000000u);
}

}  // namespace
