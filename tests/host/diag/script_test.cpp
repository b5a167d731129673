// Automation scripts over a fake loop: the script's effects land in a fake
// work RAM and a log of service calls, one TickScript per simulated frame.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/diag/script.h"
#include "host/input/script_seats.h"
#include "support/temp_dir.h"

namespace {

uint8_t s_wram[0x20000];
uint32_t s_frame;
std::vector<std::string> s_calls;

uint32_t fake_frame(void) { return s_frame; }
bool fake_save_load(int op, int slot) {
  s_calls.push_back((op == 1 ? "save " : "load ") + std::to_string(slot));
  return true;
}
void fake_reset(void) { s_calls.push_back("reset"); }
void fake_after_load(void) { s_calls.push_back("after_load"); }
int fake_dump(const char *name) {
  s_calls.push_back(std::string("dump ") + name);
  return 0;
}
void fake_turbo(bool on) { s_calls.push_back(on ? "turbo on" : "turbo off"); }
const char *fake_renderer(void) {
  s_calls.push_back("renderer");
  return "new";
}

struct ScriptRun : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    ScriptReset();
    std::memset(s_wram, 0, sizeof s_wram);
    s_frame = 0;
    s_calls.clear();
    ScriptServices fake = {s_wram, fake_frame, fake_save_load, fake_reset, fake_after_load, fake_dump, fake_turbo,
                           fake_renderer};
    ScriptSetServices(&fake);
  }
  void TearDown() override {
    ScriptReset();
    ScriptSetServices(nullptr);
  }
  bool load(const std::string &text) {
    std::ofstream("s.txt") << text;
    return LoadScript("s.txt");
  }
  // Runs frames until the script quits or `limit` frames; the buttons of
  // each frame.
  std::vector<uint32_t> run(int limit) {
    std::vector<uint32_t> out;
    for (int i = 0; i < limit; i++) {
      bool quit = false;
      uint32_t buttons = TickScript(&quit);
      if (quit) break;
      out.push_back(buttons);
      s_frame++;
    }
    return out;
  }
};

TEST_F(ScriptRun, WaitPressQuitTakesTheDocumentedFrames) {
  ASSERT_TRUE(load("# comment\nwait 10\npress a 2\nquit\n"));
  std::vector<uint32_t> frames = run(100);
  // 10 idle, 2 with A, one idle, then quit in the next frame.
  ASSERT_EQ(frames.size(), 13u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(frames[i], 0u);
  EXPECT_EQ(frames[10], 0x100u);
  EXPECT_EQ(frames[11], 0x100u);
  EXPECT_EQ(frames[12], 0u);
  EXPECT_TRUE(ScriptQuit());
  EXPECT_FALSE(ScriptFailed());
}

TEST_F(ScriptRun, ButtonMasksAndDrivenPorts) {
  struct Case {
    const char *text;
    uint32_t mask;
  } cases[] = {
      {"p2:start+p1:b", 0x8000u | 0x001u}, {"a++b", 0}, {"a,b|x", 0x301u}, {"up+", 0x010u},
      {"A", 0}, {"p1:l+p2:r", 0x400u | 0x800000u}, {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(ParseButtonMask(c.text), c.mask) << c.text;
  ASSERT_TRUE(load("press p2:start+p1:b 5\n"));
  EXPECT_TRUE(ScriptDrivesSeat(0));
  EXPECT_TRUE(ScriptDrivesSeat(1));
  std::vector<uint32_t> frames = run(7);
  for (int i = 0; i < 5; i++) EXPECT_EQ(frames[i], 0x8001u);
  EXPECT_EQ(frames[5], 0u);

  // A forgotten script lets go of its seats; one pressing only player 1's
  // buttons claims only seat 0.
  ScriptReset();
  EXPECT_FALSE(ScriptDrivesSeat(0));
  EXPECT_FALSE(ScriptDrivesSeat(1));
  ASSERT_TRUE(load("press a 1\n"));
  EXPECT_TRUE(ScriptDrivesSeat(0));
  EXPECT_FALSE(ScriptDrivesSeat(1));
}

TEST_F(ScriptRun, HexBytesAreCheckedAgainstWorkRam) {
  struct Case {
    uint32_t addr;
    const char *text;
    int count;
  } cases[] = {{0x100, "ABC", 0}, {0x100, "0a0B", 2}, {0x1FFFF, "00", 1}, {0x1FFFF, "0000", 0},
               {0, "zz", 0},       {0, "", 0}};
  for (const Case &c : cases) {
    int count = -1;
    uint8_t *bytes = ParseHexBytes(c.addr, c.text, &count);
    EXPECT_EQ(bytes != nullptr, c.count > 0) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    std::free(bytes);
  }
}

TEST_F(ScriptRun, PokesWriteOnceForFramesAndForever) {
  ASSERT_TRUE(load("poke 10 AABB\npoke 100 ABC\npokefor 20 01 3\npokeforce 30 7F\nquit\n"));
  EXPECT_EQ(ScriptEntryCount(), 4);  // the odd-digit poke is skipped
  run(2);
  EXPECT_EQ(s_wram[0x10], 0xAA);
  EXPECT_EQ(s_wram[0x11], 0xBB);
  s_wram[0x10] = 0;
  s_wram[0x20] = 0;
  run(1);
  EXPECT_EQ(s_wram[0x10], 0);     // once only
  EXPECT_EQ(s_wram[0x20], 1);     // still within its 3 frames
  run(20);
  s_wram[0x30] = 0;
  ApplyScriptForcePokes();        // after the frame, for the rest of the run
  EXPECT_EQ(s_wram[0x30], 0x7F);
  s_wram[0x30] = 0;
  bool quit = false;
  TickScript(&quit);              // and at the start of every tick
  EXPECT_EQ(s_wram[0x30], 0x7F);
}

TEST_F(ScriptRun, UntilSucceedsOrTimesOutAndFailsTheRun) {
  ASSERT_TRUE(load("until 20000 == 5\nuntil16 1FFFF == 0\nuntil 10 <= 5\nuntil 10 == 5 3\nquit\n"));
  EXPECT_EQ(ScriptEntryCount(), 2);  // three bad lines skipped
  run(2);
  s_wram[0x10] = 5;
  std::vector<uint32_t> frames = run(100);
  EXPECT_TRUE(ScriptQuit());
  EXPECT_FALSE(ScriptFailed());

  ScriptReset();
  ASSERT_TRUE(load("until16 40 != 1234 2\nquit\n"));
  s_wram[0x40] = 0x34;
  s_wram[0x41] = 0x12;
  frames = run(100);
  EXPECT_EQ(frames.size(), 2u);  // two frames waited, the third look times out
  EXPECT_TRUE(ScriptFailed());
  EXPECT_TRUE(ScriptQuit());
}

TEST_F(ScriptRun, StateCommandsResetTurboRendererAndDump) {
  ASSERT_TRUE(load("savestate 17\nloadstate 3\nreset\nturbo on\ndump ../x\ndump snap\nrenderer toggle\nquit\n"));
  run(100);
  std::vector<std::string> expected = {"save 1",   "load 3",    "after_load", "reset",
                                       "after_load", "turbo on", "dump snap",  "renderer"};
  EXPECT_EQ(s_calls, expected);
  EXPECT_FALSE(ScriptFailed());
}

TEST_F(ScriptRun, InstantCommandsRunInTheFirstFrame) {
  ASSERT_TRUE(load("turbo on\ndump x\nquit\n"));
  bool quit = false;
  TickScript(&quit);
  EXPECT_TRUE(quit);
  EXPECT_EQ(s_calls.size(), 2u);
}

TEST_F(ScriptRun, MalformedTurboOrRendererFailsAtOnce) {
  for (const char *text : {"turbo maybe\npress a 5\n", "renderer flip\n"}) {
    ScriptReset();
    load(text);
    bool quit = false;
    TickScript(&quit);
    EXPECT_TRUE(quit) << text;
    EXPECT_TRUE(ScriptFailed()) << text;
  }
}

// A run told to follow a script it cannot read has failed: it quits with
// the failed flag (exit code 3), and nothing is pressed.
TEST_F(ScriptRun, MissingFileFailsTheRun) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadScript("no-such-script.txt"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open 'no-such-script.txt'\n");
  EXPECT_TRUE(ScriptFailed());
  bool quit = false;
  EXPECT_EQ(TickScript(&quit), 0u);
  EXPECT_TRUE(quit);
}

}  // namespace
