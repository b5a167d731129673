// The frame core reads its switches once per process, so each case runs in
// a freshly started child process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/joypad.h"
#include "game/game_module.h"
#include "support/game_harness.h"
#include "support/rom_image.h"

namespace {

// Every case runs its body with EXPECT_EXIT, and the threadsafe death-test style starts each child
// by running the test binary again rather than forking, so the child's frame core reads its
// switches fresh from the environment set inside the body.
struct FrameTraces : ::testing::Test {
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Any file left at this path by an earlier run is deleted first, so what is read back afterwards
// can only have been written by this case.
std::string temp(const char *name) {
  std::string path = testing::TempDir() + name;
  std::remove(path.c_str());
  return path;
}

// Runs inside death-test children, where a failed assertion cannot be reported; exit code 2
// differs from the 0 every case expects, so a failed boot still fails the case.
void boot(GameHarness &h) {
  if (!h.boot(read_file_bytes(test_rom_path("frame_program_hirom")), &kGameInfo)) std::exit(2);
}

// The capture runs before the frame's closing APU catch-up, so it holds
// every sample up to that point: at least all that earlier frames made.
TEST_F(FrameTraces, OutputCaptureHoldsTheSampleStreamInOrder) {
  std::string path = temp("dspout.raw");
  EXPECT_EXIT(
      {
        setenv("HALVEX_DSPOUT", path.c_str(), 1);
        GameHarness h;
        boot(h);
        std::vector<int16_t> stream;
        uint32_t before_last = 0;
        for (int f = 0; f < 20; f++) {
          // before_last ends as the count written before the twentieth frame. The file must be
          // whole stereo frames of 4 bytes, at least before_last of them, and no more 16-bit
          // samples than were taken from the ring. Each little-endian sample must equal the taken
          // stream at the same index.
          before_last = h.audio_written();
          h.frame();
          std::vector<int16_t> s = h.take_audio(2048);
          stream.insert(stream.end(), s.begin(), s.end());
        }
        std::vector<uint8_t> file = read_file_bytes(path);
        bool ok = file.size() % 4 == 0 && file.size() / 4 >= before_last && file.size() / 2 <= stream.size();
        for (size_t i = 0; ok && i < file.size() / 2; i++)
          ok = (int16_t)(file[2 * i] | file[2 * i + 1] << 8) == stream[i];
        std::exit(ok && before_last > 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FrameTraces, WorkRamTraceListsEveryByteThenTheChanges) {
  std::string path = temp("wram_trace.jsonl");
  EXPECT_EXIT(
      {
        setenv("HALVEX_WRAM_TRACE_FILE", path.c_str(), 1);
        GameHarness h;
        boot(h);
        h.frames(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The trace is read in the parent after the child has exited. Each record starts with {"f": and
  // its frame number. Records of frame 1 list bytes; any later record is counted as a change.
  std::vector<uint8_t> bytes = read_file_bytes(path);
  std::string text(bytes.begin(), bytes.end());
  size_t first_frame = 0, changes = 0;
  // Advancing past each match keeps the search from finding the same record twice.
  for (size_t at = 0; (at = text.find("{\"f\":", at)) != std::string::npos; at++) {
    if (text.compare(at, 7, "{\"f\":1,") == 0) first_frame++;
    else changes++;
  }
  EXPECT_EQ(first_frame, 0x2000u);
  EXPECT_GT(changes, 0u);
  // The frame program writes 1 over 0 at address $10 during frame 2, and that must appear as a
  // change record with its old and new values.
  EXPECT_NE(text.find("{\"f\":2,\"adr\":\"0x00010\",\"old\":\"0x00\",\"val\":\"0x01\"}"), std::string::npos);
}

// The first child sets "8", which turns multitap on for both ports and prints the notice the death
// test matches. It then clears port 0 and changes the variable to "port1". Port 0 is still off
// after the next frame, so the variable was read only on the first frame.
TEST_F(FrameTraces, MultitapIsReadOnTheFirstFrameOnly) {
  EXPECT_EXIT(
      {
        setenv("SNES_MULTITAP", "8", 1);
        GameHarness h;
        boot(h);
        h.frame();
        bool both = joypad_get_multitap(0) && joypad_get_multitap(1);
        joypad_set_multitap(0, false);
        setenv("SNES_MULTITAP", "port1", 1);
        h.frame();
        std::exit(both && !joypad_get_multitap(0) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "halvex: multitap port1=1 port2=1");
  // An unrecognised value such as "3" leaves both ports without multitap and prints a complaint
  // naming the value.
  EXPECT_EXIT(
      {
        setenv("SNES_MULTITAP", "3", 1);
        GameHarness h;
        boot(h);
        h.frame();
        std::exit(!joypad_get_multitap(0) && !joypad_get_multitap(1) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "SNES_MULTITAP=3 not understood");
}

}  // namespace
