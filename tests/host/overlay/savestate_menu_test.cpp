// The savestate browser: opening and closing, navigation by pad (with
// repeat) and keys, saving and loading through real slot files with their
// thumbnails, the guard on held buttons and the panel picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/overlay/osd.h"
#include "host/overlay/overlay_draw.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/slot_paths.h"
#include "host/overlay/thumbnail.h"
#include "runtime/game_info.h"
#include "runtime/console_globals.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/snapshot.h"
#include "support/png_writer.h"
#include "support/rom_image.h"
#include "support/snapshot_machine.h"
#include "support/temp_dir.h"
#include "support/test_save_name.h"

namespace {

enum : uint32_t { B = 1u << 0, SEL = 1u << 2, UP = 1u << 4, DOWN = 1u << 5, A = 1u << 8, X = 1u << 9, R = 1u << 11 };

uint32_t g_ms = 5000;
uint32_t ticks(void) { return g_ms; }
uint64_t counter(void) { return 1; }
uint64_t frequency(void) { return 1; }

// A frame of w x h in four coloured quarters.
std::vector<uint32_t> quarters(int w, int h, uint32_t shade) {
  std::vector<uint32_t> f((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      f[(size_t)y * w + x] = (x < w / 2 ? 0x00C03020u : 0x002060C0u) + (y < h / 2 ? 0 : shade);
  return f;
}

struct MenuTest : ::testing::Test {
  TempDir dir;
  SnapshotMachine m;
  RtlGameInfo game = {};
  void SetUp() override {
    static const OsdClock clock = {ticks, counter, frequency};
    snes_osd_set_clock(&clock);
    snes_osd_reset();
    snes_savestate_menu_reset();
    snes_savestate_menu_set_compose(nullptr);
    game.title = "brinmoor";
    game.save_prefix = "save";
    g_rtl_game_info = &game;
    RtlSetSaveRoot("saves");
    m.scribble(7);
  }
  void TearDown() override {
    snes_savestate_menu_reset();
    snes_osd_reset();
    snes_osd_set_clock(nullptr);
    RtlSetSaveRoot(nullptr);
    g_rtl_game_info = nullptr;
  }
  static void open() {
    snes_savestate_menu_poll_open(0);
    ASSERT_TRUE(snes_savestate_menu_poll_open(SEL | R));
    snes_savestate_menu_poll_nav(0, g_ms);
  }
};

TEST_F(MenuTest, ChordOpensOnceAndClosesOnTheNextPress) {
  EXPECT_TRUE(snes_savestate_menu_poll_open(SEL | R));
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_FALSE(snes_savestate_menu_poll_open(SEL | R));  // still held: nothing new
  snes_savestate_menu_poll_nav(SEL | R, 0);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  snes_savestate_menu_poll_nav(0, 0);
  snes_savestate_menu_poll_nav(SEL, 0);
  snes_savestate_menu_poll_nav(SEL | R, 0);
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

TEST_F(MenuTest, NavigationTable) {
  struct Step {
    uint32_t pad;
    uint32_t at_ms;
    int selected;  // after the step; -1 = closed
  } steps[] = {
      {DOWN, 0, 1},      {DOWN, 349, 1},   {DOWN, 350, 2},  {DOWN, 439, 2},   {DOWN, 440, 3},
      {DOWN, 530, 4},    {0, 540, 4},      {UP, 550, 3},    {UP | DOWN, 560, 4}, {0, 570, 4},
      {UP, 580, 3},      {UP, 929, 3},     {UP, 930, 2},    {UP, 1020, 1},   {UP, 1110, 0},
      {UP, 1200, 12},    {UP, 1290, 11},   {0, 1300, 11},   {DOWN, 1310, 12}, {0, 1320, 12},
      {DOWN, 1330, 0},   {0, 1340, 0},     {B, 1350, -1},
  };
  open();
  for (const Step &s : steps) {
    snes_savestate_menu_poll_nav(s.pad, s.at_ms);
    int got = snes_savestate_menu_is_open() ? snes_savestate_menu_selected() : -1;
    EXPECT_EQ(got, s.selected) << "pad " << s.pad << " at " << s.at_ms;
  }
}

TEST_F(MenuTest, KeysSelectSlotsDirectly) {
  struct Key {
    int32_t key;
    bool repeat;
    int selected;
  } keys[] = {{'1', false, 0}, {'9', false, 8}, {'0', false, 9}, {'-', false, 10}, {'=', false, 11},
              {'q', false, 12}, {'5', true, 12}, {'z', false, 12}, {'3', false, 2},  {27, false, -1}};
  open();
  for (const Key &k : keys) {
    snes_savestate_menu_handle_key(k.key, k.repeat);
    int got = snes_savestate_menu_is_open() ? snes_savestate_menu_selected() : -1;
    EXPECT_EQ(got, k.selected) << k.key;
  }
  open();
  snes_savestate_menu_handle_key(8, false);  // Backspace
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

TEST_F(MenuTest, SaveWritesTheSlotAndItsThumbnailAndLoadBringsItBack) {
  std::vector<uint32_t> frame = quarters(256, 224, 0x101010);
  snes_savestate_menu_note_frame(frame.data(), 256 * 4, 256, 224);
  open();
  snes_savestate_menu_handle_key('4', false);
  snes_savestate_menu_poll_nav(X, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 04");
  EXPECT_STREQ(snes_osd_message(), "Slot 4 saved");
  char path[kSlotPathSize], thumb[kSlotPathSize];
  ASSERT_TRUE(savestate_slot_path(3, path));
  ASSERT_TRUE(savestate_thumb_path(3, thumb));
  EXPECT_EQ(std::string(path), "saves/save4.sav");
  EXPECT_EQ(std::string(thumb), "saves/save4.sav.thumb");
  std::vector<uint8_t> bytes = read_file_bytes(thumb);
  ASSERT_EQ(bytes.size(), (size_t)57356);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "STHB");
  EXPECT_EQ(bytes[4], 128);
  EXPECT_EQ(bytes[8], 112);
  uint32_t pixels[kThumbPixels];
  ASSERT_TRUE(thumbnail_read(test_save(thumb), pixels));
  EXPECT_EQ(pixels[0], 0xFFC03020u);                  // top left quarter
  EXPECT_EQ(pixels[111 * 128 + 127], 0xFF3070D0u);    // bottom right, shaded
  // The machine changes; loading slot 4 brings the saved one back and closes.
  std::vector<uint8_t> saved = read_file_bytes(path);
  m.scribble(99);
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_poll_nav(A, g_ms);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_STREQ(snes_osd_message(), "Slot 4 loaded");
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named("again.sav")));
  EXPECT_EQ(read_file_bytes("again.sav"), saved);
}

// The slot and its picture are two publishes, the slot first. A slot newer
// than its picture (a save that ended before the picture was written, or a
// save without one) is shown without that older picture.
TEST_F(MenuTest, APictureOlderThanItsSlotIsNotShownBesideIt) {
  std::vector<uint32_t> frame = quarters(256, 224, 0x101010);
  snes_savestate_menu_note_frame(frame.data(), 256 * 4, 256, 224);
  open();
  ASSERT_EQ(snes_savestate_menu_selected(), 0);
  const int slot = snes_savestate_menu_selected();
  char path[kSlotPathSize], thumb[kSlotPathSize];
  ASSERT_TRUE(savestate_slot_path(slot, path));
  ASSERT_TRUE(savestate_thumb_path(slot, thumb));
  // The first row's picture area, clear of its border and caption.
  auto picture = []() {
    const uint32_t *p = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(snes_savestate_menu_overlay_image(&p, &w, &h), 1);
    return p ? p[60 * w + 115] : 0u;
  };
  snes_savestate_menu_poll_nav(X, g_ms);
  snes_savestate_menu_poll_nav(0, g_ms);
  EXPECT_EQ(picture(), 0xFFC03020u);

  // Saved again, and the process ends before the new picture is written.
  m.scribble(11);
  ASSERT_TRUE(RtlSaveSnapshot(test_player_named(path)));
  struct stat thumb_st;
  ASSERT_EQ(stat(thumb, &thumb_st), 0);
  const struct timespec later[2] = {{thumb_st.st_mtim.tv_sec + 1, 0}, {thumb_st.st_mtim.tv_sec + 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path, later, 0), 0);
  snes_savestate_menu_close();
  open();
  EXPECT_EQ(picture(), 0xFF242A35u);  // the empty picture box

  // A save with its picture pairs them again.
  snes_savestate_menu_poll_nav(X, g_ms);
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_close();
  open();
  EXPECT_EQ(picture(), 0xFFC03020u);
}

TEST_F(MenuTest, EmptyAndQuickSlotsReportTheirState) {
  open();
  snes_savestate_menu_handle_key('4', false);
  snes_savestate_menu_poll_nav(A, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "SLOT 04 IS EMPTY");
  EXPECT_STREQ(snes_osd_message(), "Slot 4 empty");
  EXPECT_TRUE(snes_savestate_menu_is_open());
  snes_savestate_menu_handle_key('q', false);
  EXPECT_STREQ(snes_savestate_menu_status(), "");
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_poll_nav(A, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "QUICK SLOT IS EMPTY");
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_poll_nav(X, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "QUICK STATE SAVED");
  struct stat st;
  EXPECT_EQ(stat("saves/savequick.sav", &st), 0);
  // No live picture yet: no thumbnail is written.
  EXPECT_NE(stat("saves/savequick.sav.thumb", &st), 0);
  // A slot file that cannot be written reports the failure.
  ASSERT_EQ(mkdir("saves/save1.sav", 0755), 0);
  snes_savestate_menu_handle_key('1', false);
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_poll_nav(X, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVE FAILED: SLOT 01");
  // A load of a file that is no snapshot fails and keeps the browser open.
  FILE *f = std::fopen("saves/save2.sav", "wb");
  std::fputs("not a snapshot", f);
  std::fclose(f);
  snes_savestate_menu_handle_key('2', false);
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_poll_nav(A, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "LOAD FAILED: SLOT 02");
  EXPECT_TRUE(snes_savestate_menu_is_open());
}

// The composer's frame, when it gives one that fits, becomes the saved
// thumbnail; one that fails or is too large leaves the live picture.
int g_compose_w, g_compose_h, g_compose_result;
int compose(uint32_t *target, int capacity, int *w, int *h) {
  if ((int64_t)g_compose_w * g_compose_h <= capacity)
    for (int i = 0; i < g_compose_w * g_compose_h; i++) target[i] = 0x00ABCDEFu;
  *w = g_compose_w;
  *h = g_compose_h;
  return g_compose_result;
}

TEST_F(MenuTest, SavedThumbnailComesFromTheComposerWhenItGivesAFittingFrame) {
  struct Case {
    int w, h, result;
    uint32_t pixel;
  } cases[] = {{64, 32, 1, 0xFFABCDEFu}, {64, 32, 0, 0xFF102030u}, {1024, 512, 1, 0xFF102030u},
               {0, 32, 1, 0xFF102030u}};
  snes_savestate_menu_set_compose(compose);
  for (const Case &k : cases) {
    std::vector<uint32_t> live(16 * 16, 0x00102030u);
    snes_savestate_menu_note_frame(live.data(), 16 * 4, 16, 16);
    g_compose_w = k.w;
    g_compose_h = k.h;
    g_compose_result = k.result;
    open();
    snes_savestate_menu_poll_nav(X, g_ms);
    uint32_t pixels[kThumbPixels];
    ASSERT_TRUE(thumbnail_read(test_save("saves/save1.sav.thumb"), pixels));
    EXPECT_EQ(pixels[5000], k.pixel) << k.w << "x" << k.h << " " << k.result;
    snes_savestate_menu_close();
  }
}

// The browser's save in its order: the state first, then, once it is
// written, the picture composed (a save that fails leaves the live picture
// as it was, and composes nothing), then the status line; it prints no line
// of a slot key's save ("*** Saving slot").
int g_compose_calls;
int counting_compose(uint32_t *target, int capacity, int *w, int *h) {
  g_compose_calls++;
  return compose(target, capacity, w, h);
}

TEST_F(MenuTest, TheSavePicturesTheGameOnlyOnceTheStateIsWritten) {
  snes_savestate_menu_set_compose(counting_compose);
  g_compose_w = 64;
  g_compose_h = 32;
  g_compose_result = 1;
  g_compose_calls = 0;
  ASSERT_TRUE(RtlEnsureSaveDir());
  ASSERT_EQ(::close(::open("saves/save9.sav", O_CREAT | O_WRONLY, 0444)), 0);
  open();
  snes_savestate_menu_handle_key('9', 0);
  testing::internal::CaptureStdout();
  snes_savestate_menu_poll_nav(X, g_ms);
  snes_savestate_menu_poll_nav(0, g_ms);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVE FAILED: SLOT 09");
  EXPECT_EQ(g_compose_calls, 0);
  snes_savestate_menu_handle_key('1', 0);
  snes_savestate_menu_poll_nav(X, g_ms);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 01");
  EXPECT_EQ(g_compose_calls, 1);
  EXPECT_EQ(out.find("*** Saving"), std::string::npos) << out;
  uint32_t pixels[kThumbPixels];
  ASSERT_TRUE(thumbnail_read(test_save("saves/save1.sav.thumb"), pixels));
  EXPECT_EQ(pixels[5000], 0xFFABCDEFu);
  snes_savestate_menu_close();
}

TEST_F(MenuTest, ButtonsHeldAtClosingReachTheGameOnlyAfterRelease) {
  open();
  snes_savestate_menu_poll_nav(B, g_ms);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(B | A), A);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(B), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(B), B);
}

TEST_F(MenuTest, ThumbnailFilesWithAnotherHeaderOrSizeAreIgnored) {
  uint32_t pixels[kThumbPixels] = {};
  ASSERT_EQ(mkdir("saves", 0755), 0);
  ASSERT_TRUE(thumbnail_write(test_save("saves/t.thumb"), pixels));
  EXPECT_TRUE(thumbnail_read(test_save("saves/t.thumb"), pixels));
  std::vector<uint8_t> good = read_file_bytes("saves/t.thumb");
  struct Bad {
    const char *name;
    size_t offset;
    uint8_t value;
    size_t length;
  } bads[] = {{"height 111", 8, 111, good.size()}, {"magic", 0, 'X', good.size()}, {"short", 0, 'S', good.size() - 1}};
  for (const Bad &b : bads) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + (long)b.length);
    bytes[b.offset] = b.value;
    FILE *f = std::fopen("saves/bad.thumb", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_FALSE(thumbnail_read(test_save("saves/bad.thumb"), pixels)) << b.name;
  }
  EXPECT_FALSE(thumbnail_read(test_save("saves/missing.thumb"), pixels));
}

TEST_F(MenuTest, SlotPathsThatDoNotFitAreRefused) {
  std::string root(90, 'r');
  RtlSetSaveRoot(root.c_str());
  game.save_prefix = nullptr;
  game.title = "a-very-long-title-for-this-game-that-pushes-the-slot-path-past-its-buffer-size-limit-"
               "a-very-long-title-for-this-game-that-pushes-the-slot-path-past-its-buffer-size-limit-xyz";
  char path[kSlotPathSize];
  EXPECT_FALSE(savestate_slot_path(3, path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(savestate_thumb_path(3, path));
  // A slot path that fits while its ".thumb" does not is refused too.
  game.title = "t";
  std::string title(kSlotPathSize - 1 - 91 - 10 - 1, 't');  // root + '/' + title + "_save4.sav" = 255
  game.title = title.c_str();
  ASSERT_TRUE(savestate_slot_path(3, path));
  EXPECT_EQ(std::strlen(path), (size_t)kSlotPathSize - 2);
  EXPECT_FALSE(savestate_thumb_path(3, path));
}

// A slot path of some 200 characters: the hotkeys' save and the browser find
// the same file, and its thumbnail beside it.
TEST_F(MenuTest, HotkeysAndTheBrowserShareLongSlotPaths) {
  std::string title(180, 'b');
  game.save_prefix = nullptr;
  game.title = title.c_str();
  ASSERT_TRUE(RtlSaveLoad(1, 3));
  char path[kSlotPathSize];
  ASSERT_TRUE(savestate_slot_path(3, path));
  EXPECT_EQ(std::strlen(path), (size_t)196);
  std::vector<uint32_t> frame = quarters(64, 64, 0);
  snes_savestate_menu_note_frame(frame.data(), 64 * 4, 64, 64);
  open();
  snes_savestate_menu_handle_key('4', false);
  ASSERT_EQ(snes_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 1);
  snes_savestate_menu_note_slot_saved(3);
  ASSERT_TRUE(savestate_thumb_path(3, path));
  uint32_t pixels[kThumbPixels];
  EXPECT_TRUE(thumbnail_read(test_save(path), pixels));
  snes_savestate_menu_poll_nav(A, g_ms);  // loads the hotkey's file
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

// Slot 01 saved with a picture, slot 02 saved without one, slot 03 new, the
// cursor on slot 02 after a status line, with fixed file times in UTC.
TEST_F(MenuTest, PanelGolden) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::vector<uint32_t> frame = quarters(256, 224, 0x202020);
  for (int y = 60; y < 160; y++)
    for (int x = 100; x < 156; x++) frame[(size_t)y * 256 + x] = 0x00FFD24Du;
  snes_savestate_menu_note_frame(frame.data(), 256 * 4, 256, 224);
  open();
  snes_savestate_menu_poll_nav(X, g_ms);  // slot 01 with its thumbnail
  snes_savestate_menu_poll_nav(0, g_ms);
  snes_savestate_menu_poll_nav(DOWN, g_ms);
  snes_savestate_menu_poll_nav(0, g_ms);
  FILE *f = std::fopen("saves/save2.sav", "wb");  // a slot file without picture
  std::fputs("x", f);
  std::fclose(f);
  struct utimbuf when = {1797000000, 1797000000};  // 2026-12-11 ...
  utime("saves/save1.sav", &when);
  utime("saves/save2.sav", &when);
  snes_savestate_menu_poll_nav(A, g_ms);  // a load that fails: the status line shows
  const uint32_t *p = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&p, &w, &h), 1);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  EXPECT_EQ(png_golden_check("host/golden/savestate_panel.png", p, w, h, w, true), "");
  // The range text follows the cursor: the quick slot shows 11-13.
  snes_savestate_menu_handle_key('q', false);
  ASSERT_EQ(snes_savestate_menu_overlay_image(&p, &w, &h), 1);
  std::vector<uint32_t> range(80 * 8, 0xFF0F1118u);
  snes_ovl_draw_text(range.data(), 80, 8, 0, 0, "11-13 / 13", 0xFF7F8796u, 1);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 80; x++) ASSERT_EQ(p[(42 + y) * 512 + 20 + x], range[(size_t)y * 80 + x]) << x << "," << y;
  snes_savestate_menu_close();
  EXPECT_EQ(snes_savestate_menu_overlay_image(&p, &w, &h), 0);
  EXPECT_EQ(p, nullptr);
  unsetenv("TZ");
  tzset();
}

// In a saves folder others can write in, slot 01 is another user's state of
// this ROM: shown for what it is (no picture of theirs, no date), and its
// load is refused with the browser left open.
TEST_F(MenuTest, AnotherUsersSlotInASharedFolderIsShownAsSuchAndNotLoaded) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can make another user's file";
  open();
  snes_savestate_menu_poll_nav(X, g_ms);  // slot 01, with its picture
  snes_savestate_menu_poll_nav(0, g_ms);
  ASSERT_EQ(chmod("saves", 01777), 0);
  ASSERT_EQ(lchown("saves/save1.sav", 12345, 12345), 0);
  snes_savestate_menu_close();
  open();
  const uint32_t *p = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_savestate_menu_overlay_image(&p, &w, &h), 1);
  // Row 0 is slot 01, selected: the date's place names whose it is, and the
  // picture's place says whose the state is instead of showing theirs.
  auto shows = [&](int x, int y, int width, const char *text, uint32_t ink, uint32_t paper) {
    std::vector<uint32_t> want((size_t)width * 8, paper);
    snes_ovl_draw_text(want.data(), width, 8, 0, 0, text, ink, 1);
    for (int row = 0; row < 8; row++)
      for (int col = 0; col < width; col++)
        if (p[(y + row) * 512 + x + col] != want[(size_t)row * width + col]) return false;
    return true;
  };
  EXPECT_TRUE(shows(242, 94, 8 * 19, "ANOTHER USER'S FILE", 0xFFFFFFFFu, 0xFF2B2830u));
  EXPECT_TRUE(shows(142, 98, 8 * 6, "THEIRS", 0xFF707887u, 0xFF242A35u));
  snes_savestate_menu_poll_nav(A, g_ms);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_STREQ(RtlSnapshotLastRefusalBrief(), "another user's file");
}

TEST_F(MenuTest, ViewportFitsFourByThree) {
  int x, y, w, h;
  snes_savestate_menu_viewport(1920, 1080, &x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({240, 0, 1440, 1080}));
  snes_savestate_menu_viewport(800, 1000, &x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 200, 800, 600}));
  snes_savestate_menu_viewport(0, 10, &x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 0, 0}));
}

}  // namespace
