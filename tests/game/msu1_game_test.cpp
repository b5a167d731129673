/*
 * These tests check the MSU-1 unit as the guest drives it. SetUp writes an MSU-1 data file and two
 * PCM tracks into a temporary directory, boots a LoROM test program with HALVEX_MSU1 set to auto,
 * and then gives the unit a ROM path in that directory. One case checks what the guest copied into
 * work RAM and that rendered audio equals track 1 sample for sample. The other cases record the
 * work RAM CRC and msu1_capture after each frame, so a restored memory snapshot must replay the
 * same steps, and a speculative frame must leave the capture unchanged. TearDown clears the
 * variable, the speculative flag and the ROM path, and re-initialises the unit, so no case leaks
 * into the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coprocessors/msu1_internal.h"
#include "game/game_module.h"
#include "runtime/audio/audio_output.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/state/snapshot.h"
#include "support/game_harness.h"
#include "support/msu1_files.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

class Msu1GameTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<uint8_t> data;
  std::vector<int16_t> track1, track2;
  GameHarness h;

  void SetUp() override {
    // MSU-1 PCM tracks are 44.1 kHz, so at this output rate rendered frames line up one to one
    // with track samples, as the first case's comparison needs.
    RtlSetAudioOutputRate(44100);
    // Drops the ROM path and any saved unit states left by an earlier case before this one boots.
    msu1_forget_rom_path();
    msu1_snapshot_forget_all();
    data.resize(4096);
    // The pattern does not repeat every 256 bytes, so a read from the wrong page shows up: offset
    // $10 holds $D0 while $110 holds $D1.
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + (i >> 8));
    track1 = msu1_test_ramp(3000, 500, 7);
    track2 = msu1_test_ramp(2000, -900, 11);
    ASSERT_TRUE(msu1_write_bytes(dir.path + "/quest.msu", data));
    ASSERT_TRUE(msu1_write_track(dir.path + "/quest-1.pcm", track1, true, 1000));
    ASSERT_TRUE(msu1_write_track(dir.path + "/quest-2.pcm", track2, false));
    setenv("HALVEX_MSU1", "auto", 1);
    ASSERT_TRUE(h.boot(read_file_bytes(test_rom_path("msu1_program_lorom")), &kGameInfo));
    // The host hands over the ROM path once the game is registered.
    msu1_set_rom_path((dir.path + "/quest.sfc").c_str());
  }
  void TearDown() override {
    unsetenv("HALVEX_MSU1");
    RtlSetSpeculativeFrame(false);
    msu1_init();
    msu1_forget_rom_path();
  }
};

TEST_F(Msu1GameTest, TheGameReadsDataAndPlaysATrackIntoTheOutput) {
  h.frames(2);
  const char id[] = "S-MSU1";
  for (int k = 0; k < 6; k++) EXPECT_EQ(h.ram8(0x100 + k), (uint8_t)id[k]);
  for (int k = 0; k < 64; k++) ASSERT_EQ(h.ram8(0x200 + k), data[0x10 + k]) << k;
  EXPECT_EQ(h.ram8(0x106), 49);  // repeat, playing, revision 1

  // The rendered output carries track 1 from its start on top of the
  // S-DSP's (silent) output.
  std::vector<int16_t> out(512 * 2);
  // The S-DSP is silent, so after two frames the first 512 stereo frames of the mix must be
  // exactly the first 1024 samples of track 1.
  RtlRenderAudio(out.data(), 512, 2);
  int matched = 0;
  for (int i = 0; i < 512 * 2; i++) matched += out[i] == track1[i];
  EXPECT_EQ(matched, 512 * 2);

  // Each frame reads four more bytes in sequence after the 64 copied.
  h.frames(3);
  // The guest's own frame count. Each frame stores its four bytes at slot (f & $3F) * 4 from $300,
  // so slots wrap after 64 frames.
  const uint16_t frames = h.ram16(0x10);
  for (uint16_t f = 1; f <= frames; f++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(h.ram8(0x300 + (f & 0x3F) * 4 + k), data[0x50 + (f - 1) * 4 + k]);
}

// Per frame: work RAM and everything the MSU-1 holds.
struct Step {
  uint32_t ram;
  Msu1Capture msu;
  // memcmp compares the capture byte for byte, padding included. run value-initialises each
  // capture with {} before filling it, so two equal captures compare equal.
  bool operator==(const Step &o) const { return ram == o.ram && !std::memcmp(&msu, &o.msu, sizeof msu); }
};

std::vector<Step> run(GameHarness &h, int n, bool speculative) {
  std::vector<Step> steps;
  for (int f = 0; f < n; f++) {
    // Frames 2, 7, 12 and so on run speculatively. Each frame then renders 300 stereo frames of
    // audio, which moves the track position the capture records.
    const bool ahead = speculative && f % 5 == 2;
    if (ahead) RtlSetSpeculativeFrame(true);
    h.frame();
    if (ahead) RtlSetSpeculativeFrame(false);
    std::vector<int16_t> out(300 * 2);
    RtlRenderAudio(out.data(), 300, 2);
    Step s{h.ram_crc(), {}};
    msu1_capture(&s.msu);
    steps.push_back(s);
  }
  return steps;
}

TEST_F(Msu1GameTest, AMemorySnapshotBringsTheUnitBackWithTheMachine) {
  h.frames(7);
  for (bool speculative : {false, true}) {
    SCOPED_TRACE(speculative ? "with speculative frames" : "plain frames");
    // A call with no buffer returns the size needed. A second call into a buffer of that size must
    // report writing all of it.
    std::vector<uint8_t> snapshot(RtlSaveSnapshotToMemory(nullptr, 0));
    ASSERT_FALSE(snapshot.empty());
    ASSERT_EQ(RtlSaveSnapshotToMemory(snapshot.data(), snapshot.size()), snapshot.size());
    const std::vector<Step> first = run(h, 40, speculative);  // crosses two track switches
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snapshot.data(), snapshot.size())) << RtlSnapshotLastError();
    const std::vector<Step> second = run(h, 40, speculative);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) EXPECT_TRUE(first[i] == second[i]) << "frame " << i;
    // The run switched tracks and moved the data position.
    bool switched = false;
    // A switch counts as any step whose playback byte 8 differs from the first step's. The data
    // position must also differ between the first and last steps.
    for (const Step &s : first) switched |= s.msu.playback.bytes[8] != first.front().msu.playback.bytes[8];
    EXPECT_TRUE(switched);
    EXPECT_NE(first.front().msu.data_position, first.back().msu.data_position);
  }
}

TEST_F(Msu1GameTest, SpeculativeFramesLeaveTheUnitWhereTheyFoundIt) {
  // After 15 frames the next frame switches tracks. Done speculatively, the switch must not stay:
  // the capture still equals the one from before, with playback byte 8 at 1.
  h.frames(15);  // the next frame switches to track 2
  Msu1Capture before, after;
  msu1_capture(&before);
  RtlSetSpeculativeFrame(true);
  h.frame();
  RtlSetSpeculativeFrame(false);
  msu1_capture(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(before.playback.bytes[8], 1);
}

}  // namespace
