// The on-screen display with fixed clocks: the frame-rate counter, the
// status line, messages and their expiry, the volume bar and their images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "host/render/osd_compose.h"
#include "support/png_writer.h"
#include "support/program_run.h"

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

// The notices seen, one a step of `step_ms`, each from the picture that
// first shows it.
std::vector<std::string> notices_seen(int steps, uint32_t step_ms) {
  std::vector<std::string> seen;
  for (int i = 0; i < steps; i++, g_ms += step_ms) {
    snes_osd_image(nullptr, nullptr, nullptr);
    if (*snes_osd_message() && (seen.empty() || seen.back() != snes_osd_message())) seen.push_back(snes_osd_message());
  }
  return seen;
}

// Notices raised together are each seen in turn, however many; a pushed
// message still takes the screen, and the notice it replaced comes back
// whole after it. A notice's time runs from the first picture that shows it.
TEST_F(OsdTest, NoticesWaitTheirTurnAndNoneIsDropped) {
  snes_osd_push_notice("Shader not loaded: bad.glsl", 3000);
  snes_osd_push_notice("0:3(1): error: syntax error", 3000);
  snes_osd_push_notice("", 3000);  // nothing
  snes_osd_push_notice("Shader not loaded: bad.glsl", 3000);  // said once
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");
  g_ms += 60000;  // no picture yet (a slow start): its time has not begun
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");
  EXPECT_EQ(image_size(), std::to_string(16 * 27 + 8) + "x24");
  g_ms += 1000;
  snes_osd_push("Slot 1 saved", 1000);
  EXPECT_STREQ(snes_osd_message(), "Slot 1 saved");
  g_ms += 1000;
  EXPECT_EQ(image_size(), std::to_string(16 * 27 + 8) + "x24");  // the notice again, at once
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");
  g_ms += 2999;
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");
  g_ms += 1;
  EXPECT_EQ(image_size(), std::to_string(16 * 27 + 8) + "x24");
  EXPECT_STREQ(snes_osd_message(), "0:3(1): error: syntax error");
  g_ms += 3000;
  EXPECT_EQ(image_size(), "none");
  // Forty at once: every one is seen, in the order said.
  std::vector<std::string> said;
  for (int i = 0; i < 40; i++) {
    said.push_back("notice " + std::to_string(i));
    snes_osd_push_notice(said.back().c_str(), 10);
  }
  EXPECT_EQ(notices_seen(45, 10), said);
}

// The answer to a key shows at once and whole, the next answer in its place;
// a notice it covers comes back whole afterwards, and is noted only once.
TEST_F(OsdTest, AKeysAnswerShowsAtOnceInPlaceOfTheLastAndTheNoticeItCoversComesBack) {
  snes_osd_push_notice("Shader not loaded: bad.glsl", 3000);
  EXPECT_EQ(image_size(), std::to_string(16 * 27 + 8) + "x24");
  g_ms += 1000;
  const std::string first = "Screenshot saved: screenshots/screenshot_20250101_120000.bmp";
  const std::string second = "Screenshot not saved: screenshots/screenshot_20250101_120001.bmp (Not a directory)";
  snes_osd_push_key_result(first.c_str(), 5000);
  EXPECT_EQ(snes_osd_message(), first);
  g_ms += 500;
  snes_osd_push_key_result(second.c_str(), 5000);
  EXPECT_EQ(snes_osd_message(), second);  // whole: longer than a message's 63 characters
  g_ms += 4999;
  EXPECT_EQ(snes_osd_message(), second);
  g_ms += 1;
  EXPECT_EQ(image_size(), std::to_string(16 * 27 + 8) + "x24");
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");  // all of its time again
  g_ms += 2999;
  EXPECT_STREQ(snes_osd_message(), "Shader not loaded: bad.glsl");
  g_ms += 1;
  EXPECT_EQ(image_size(), "none");
}

// Warnings about saves come first: one said after others takes the screen
// at once (the notice it replaced waits first among the others), and waits
// only behind another warning about saves.
TEST_F(OsdTest, WarningsAboutSavesComeBeforeTheOthers) {
  snes_osd_push_notice("Software OpenGL: HD mode 7 off", 10);
  snes_osd_push_notice("Shader not loaded: x.preset", 10);
  snes_osd_push_notice("Battery save cannot be read", 10, kOsdNoticeSaves);
  snes_osd_push_notice("Saves cannot be written", 10, kOsdNoticeSaves);
  snes_osd_push_notice("Resume state not loaded: damaged", 10);
  const std::vector<std::string> expected = {"Battery save cannot be read", "Saves cannot be written",
                                             "Software OpenGL: HD mode 7 off", "Shader not loaded: x.preset",
                                             "Resume state not loaded: damaged"};
  EXPECT_EQ(notices_seen(8, 10), expected);
}

// A notice of a state (a shader preset used or not) takes the place of
// what was said of the same subject before: at once when that is on screen,
// in its turn when it waits. A window dragged back and forth across a
// preset's limit leaves the newest state alone, never a line of notices.
TEST_F(OsdTest, ANoticeOfAStateTakesThePlaceOfTheOneBeforeIt) {
  snes_osd_push_notice_about("shader", "Shader loaded: big.preset", 5000);
  EXPECT_STREQ(snes_osd_message(), "Shader loaded: big.preset");
  snes_osd_image(nullptr, nullptr, nullptr);
  g_ms += 1000;
  snes_osd_push_notice_about("shader", "Shader not used at this size", 5000);
  EXPECT_STREQ(snes_osd_message(), "Shader not used at this size");  // at once
  snes_osd_push_notice_about("shader", "Shader not used at this size", 5000);  // said once
  snes_osd_push_notice("Resume state not loaded", 5000);
  // Dragged back and forth behind another notice: the newest state waits
  // in the place of the one before it.
  snes_osd_push("Slot 1 saved", 1000);
  for (int crossing = 0; crossing < 10; crossing++)
    snes_osd_push_notice_about(
        "shader", crossing % 2 ? "Shader not used at this size" : "Shader used again: big.preset", 5000);
  snes_osd_push_notice_about("other", "Another subject waits its own turn", 5000);
  const std::vector<std::string> expected = {"Slot 1 saved", "Shader not used at this size", "Resume state not loaded",
                                             "Another subject waits its own turn"};
  EXPECT_EQ(notices_seen(30, 1000), expected);
  EXPECT_STREQ(snes_osd_message(), "");

  // Said again later, the same words are a change of their own.
  snes_osd_push_notice_about("shader", "Shader used again: big.preset", 3000);
  EXPECT_STREQ(snes_osd_message(), "Shader used again: big.preset");
  // One shown in parts goes whole: no part of it comes back.
  snes_osd_set_text_area(10, 6);
  snes_osd_push_notice_about("shader", "one two three four five six seven eight", 30000);
  snes_osd_image(nullptr, nullptr, nullptr);
  EXPECT_STREQ(snes_osd_message(), "one two\nthree four\nfive six");
  snes_osd_set_text_area(64, 24);
  snes_osd_push_notice_about("shader", "Shader used again: big.preset", 3000);
  EXPECT_EQ(notices_seen(10, 1000), std::vector<std::string>({"Shader used again: big.preset"}));
}

// The message's lines in the room the picture gives: each drawn line is
// compared with the same text drawn as a message of its own.
std::vector<std::string> drawn_lines(const char *text, int columns, int rows, std::vector<std::string> guesses) {
  snes_osd_reset();
  snes_osd_set_text_area(columns, rows);
  snes_osd_push_notice(text, 10);
  const uint32_t *p = nullptr;
  int w = 0, h = 0;
  if (!snes_osd_image(&p, &w, &h)) return {};
  const std::vector<uint32_t> image(p, p + (size_t)w * h);
  std::vector<std::string> lines;
  for (int y = 0; y + 24 <= h; y += 18) {
    std::string line = "(unknown)";
    for (const std::string &guess : guesses) {
      snes_osd_reset();
      snes_osd_push(guess.c_str(), 10);
      const uint32_t *q = nullptr;
      int gw = 0, gh = 0;
      snes_osd_image(&q, &gw, &gh);
      bool same = gw <= w;
      for (int row = 2; same && row < 22; row++)  // its glyphs, not its neighbours
        for (int x = 0; same && x < w; x++)
          same = image[(size_t)(y + row) * w + x] == (x < gw ? q[row * gw + x] : 0xFF202020u);
      if (same) line = guess;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(OsdTest, ANoticeTakesTheLinesItNeedsInThePicturesWidth) {
  const char *deep = "Shader not loaded: /home/player/games/brinmoor/shaders/scanlines.preset";
  struct Case {
    const char *name;
    const char *text;
    int columns, rows;
    std::vector<std::string> lines;
  } cases[] = {
      {"a path that fits a line reads as one piece", "Shader not loaded: /games/shaders/scanline.preset", 31, 24,
       {"Shader not loaded:", "/games/shaders/scanline.preset"}},
      {"a longer path breaks after its folders", deep, 31, 24,
       {"Shader not loaded:", "/home/player/games/brinmoor/", "shaders/scanlines.preset"}},
      {"a wide picture holds it on one more line", deep, 64, 24,
       {"Shader not loaded:", "/home/player/games/brinmoor/shaders/scanlines.preset"}},
      {"the text's own breaks stay", "Battery save cannot be read.\nStarting empty", 31, 24,
       {"Battery save cannot be read.", "Starting empty"}},
      {"empty lines part two blocks by one, and none is kept at either end",
       "\nBattery save cannot be read.\n\n\nStarting empty\n", 31, 24,
       {"Battery save cannot be read.", " ", "Starting empty"}},
      {"a text longer than a part shows its first part, uncut", "one two three four five six seven eight", 10, 6,
       {"one two", "three four", "five six"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawn_lines(c.text, c.columns, c.rows, c.lines), c.lines);
  }
}

// A text that needs more lines than half the picture is never cut: it is
// shown in parts, one after the other, each its own turn of at least 4 s
// and none taller than half the picture; the run's notes have it whole,
// once. A message meanwhile sends the part shown back, whole, and a notice
// said meanwhile waits until the last part has been shown.
TEST_F(OsdTest, ATextLongerThanHalfThePictureIsShownWholeInParts) {
  std::string text = "Saves kept apart\n";
  for (int i = 0; i < 90; i++) text += "word" + std::to_string(i) + (i % 30 == 29 ? ".\n" : " ");
  text += "Start /home/player/games/collections/super-nintendo/brinmoor/brinmoor-1.0.2/rom.sfc to play on.";
  std::vector<std::string> wrapped;
  const std::string flat = message_box_wrap(text.c_str(), 31);
  for (size_t start = 0, end; start <= flat.size(); start = end + 1) {
    end = flat.find('\n', start);
    if (end == std::string::npos) end = flat.size();
    if (end > start) wrapped.push_back(flat.substr(start, end - start));
  }
  ASSERT_GT(wrapped.size(), 24u);  // more than the whole picture holds
  snes_osd_set_text_area(31, 24);
  testing::internal::CaptureStderr();
  snes_osd_push_notice(text.c_str(), 30000, kOsdNoticeSaves);
  snes_osd_push_notice("Shader not loaded: x.preset", 3000);
  std::vector<std::string> parts;
  std::vector<uint32_t> shown_ms;
  std::string last;
  for (int step = 0; step < 800; step++, g_ms += 100) {
    if (step == 30) snes_osd_push("Slot 1 saved", 1000);  // the first part steps aside and comes back whole
    int w = 0, h = 0;
    snes_osd_image(nullptr, &w, &h);
    EXPECT_LE(h / 2, 224 / 2);
    const std::string now = snes_osd_message();
    if (!now.empty() && now != "Slot 1 saved") {
      if (now != last) {
        parts.push_back(now);
        shown_ms.push_back(0);
      }
      shown_ms.back() += 100;
    }
    last = now;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_GE(parts.size(), 4u);
  EXPECT_EQ(parts.back(), "Shader not loaded: x.preset");
  parts.pop_back();
  shown_ms.pop_back();
  EXPECT_EQ(parts[0], parts[1]) << "the part the message covered comes back whole";
  parts.erase(parts.begin());
  std::vector<std::string> lines;
  for (const std::string &part : parts) {
    size_t n = 0;
    for (size_t start = 0, end; start <= part.size(); start = end + 1, n++) {
      end = part.find('\n', start);
      if (end == std::string::npos) end = part.size();
      lines.push_back(part.substr(start, end - start));
    }
    EXPECT_LE(n, 12u) << part;
  }
  EXPECT_EQ(lines, wrapped);
  for (size_t i = 1; i < shown_ms.size(); i++) EXPECT_GE(shown_ms[i], 4000u) << i;
  // Noted once (the run's notes keep the first 192 characters of a line).
  EXPECT_EQ(program_text_count(err, "osd shows: Saves kept apart | word0 word1"), 1u) << err;
}

// The picture sets the room: a 256-column picture gives 31 characters a
// line (the image at half size stays inside it), an 800-column one 64.
TEST_F(OsdTest, ComposeGivesTheMessageThePicturesWidth) {
  const std::string path = "/home/player/games/brinmoor/shaders/scanlines.preset";  // 52 characters
  for (int width : {256, 800}) {
    SCOPED_TRACE(width);
    snes_osd_reset();
    snes_osd_push_notice(("Shader not loaded: " + path).c_str(), 1000);
    std::vector<uint32_t> target((size_t)width * 224, 0xFF000000u);
    ComposeOsd(target.data(), width * 4, width, 224, 2);
    int w = 0, h = 0;
    ASSERT_EQ(snes_osd_image(nullptr, &w, &h), 1);
    EXPECT_LE(2 + w / 2, width);
    EXPECT_EQ(h, width == 256 ? 6 + 18 * 3 : 6 + 18 * 2);
    EXPECT_EQ(w, width == 256 ? 16 * 28 + 8 : 16 * (int)path.size() + 8);
  }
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
