/*
 * Checks the msu1 unit. The tests cover how its switch, a mod's pack, the ROM path or a folder of
 * tracks choose its base name, its registers from 0x2000 to 0x2007 and its data port. They also
 * cover track mixing at several device rates, looping, volume, the playback record and its
 * restore, a track resolver, speculative frames and snapshots. The fixture works in a temporary
 * folder with tracks named base-N.pcm, sets the device rate to 44100, and turns the unit back off
 * after each test. select writes a track number low byte first, then high byte; position reads the
 * 64-bit little-endian position out of a captured record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "coprocessors/msu1_internal.h"
#include "runtime/audio/audio_output.h"
#include "support/msu1_files.h"
#include "support/temp_dir.h"

namespace {

class Msu1Test : public ::testing::Test {
 protected:
  TempDir dir;
  std::string base;

  void SetUp() override {
    RtlSetAudioOutputRate(44100);
    msu1_forget_rom_path();
    msu1_snapshot_forget_all();
    base = dir.path + "/game";
  }
  void TearDown() override {
    unsetenv("HALVEX_MSU1");
    msu1_set_pack(nullptr);
    msu1_set_track_resolver(nullptr, nullptr);
    msu1_speculative_frame(false);
    // With HALVEX_MSU1 unset, msu1_init turns the unit off again for the next test.
    msu1_init();
    msu1_forget_rom_path();
  }
  void start(const std::string &value) {
    setenv("HALVEX_MSU1", value.c_str(), 1);
    ASSERT_EQ(msu1_init(), 1);
  }
  std::vector<int16_t> mix(int frames) {
    // The buffer starts at zero because msu1_mix adds into what is already there, as the volume
    // test shows.
    std::vector<int16_t> out((size_t)frames * 2, 0);
    msu1_mix(out.data(), frames);
    return out;
  }
  void select(uint16_t track) {
    msu1_write(0x2004, (uint8_t)track);
    msu1_write(0x2005, (uint8_t)(track >> 8));
  }
  std::string track_path(int n) { return base + "-" + std::to_string(n) + ".pcm"; }
  uint64_t position() {
    Msu1PlaybackState r;
    msu1_capture_playback(&r);
    uint64_t v = 0;
    for (int k = 0; k < 8; k++) v |= (uint64_t)r.bytes[16 + k] << 8 * k;
    return v;
  }
  // Builds a playback record by hand, with every other byte left at zero. "MSUP" goes at offset 0,
  // version 1 at 4, the flags at 5 and the volume at 6. The track goes at 8-9, the position at
  // 16-23 and the phase's double bits at 24-31, all little-endian.
  static Msu1PlaybackState record(uint8_t flags, uint16_t track, uint64_t pos, double phase = 0, uint8_t volume = 255) {
    Msu1PlaybackState r = {};
    std::memcpy(r.bytes, "MSUP", 4);
    r.bytes[4] = 1;
    r.bytes[5] = flags;
    r.bytes[6] = volume;
    r.bytes[8] = (uint8_t)track, r.bytes[9] = (uint8_t)(track >> 8);
    for (int k = 0; k < 8; k++) r.bytes[16 + k] = (uint8_t)(pos >> 8 * k);
    uint64_t bits;
    std::memcpy(&bits, &phase, 8);
    for (int k = 0; k < 8; k++) r.bytes[24 + k] = (uint8_t)(bits >> 8 * k);
    return r;
  }
};

TEST_F(Msu1Test, SwitchWordsChooseAutoModeOrABaseName) {
  // The auto words match in any letter case. Any other text, off words included, is taken as a
  // base name. In auto mode there is no base until a ROM path gives one, so msu1_enabled stays
  // false there.
  struct Case {
    const char *value;
    int on;
    bool auto_mode;
    const char *base;  // with base set, else null
  } cases[] = {
      {"", 0, false, nullptr},       {"1", 1, true, nullptr},      {"AUTO", 1, true, nullptr},
      {"On", 1, true, nullptr},      {"tRuE", 1, true, nullptr},   {"0", 1, false, "0"},
      {"off", 1, false, "off"},      {"no", 1, false, "no"},       {"autox", 1, false, "autox"},
      {"packs/x", 1, false, "packs/x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    setenv("HALVEX_MSU1", c.value, 1);
    EXPECT_EQ(msu1_init(), c.on);
    EXPECT_EQ(g_msu1.enabled, c.on);
    EXPECT_EQ(g_msu1.auto_mode != 0, c.auto_mode);
    EXPECT_EQ(g_msu1.volume, 255);
    EXPECT_EQ(msu1_enabled(), c.base != nullptr);
    if (c.base) {
      EXPECT_STREQ(g_msu1.base, c.base);
    }
  }
  unsetenv("HALVEX_MSU1");
  EXPECT_EQ(msu1_init(), 0);
}

// A mod's pack, handed over by a call, starts the unit in place of the
// switch's value; cleared, the switch decides again.
TEST_F(Msu1Test, AModsPackTakesThePlaceOfTheSwitchUntilCleared) {
  setenv("HALVEX_MSU1", "packs/user", 1);
  ASSERT_TRUE(msu1_set_pack("packs/mod"));
  EXPECT_STREQ(msu1_pack(), "packs/mod");
  EXPECT_EQ(msu1_init(), 1);
  EXPECT_STREQ(g_msu1.base, "packs/mod");
  EXPECT_FALSE(msu1_set_pack(std::string(1024, 'x').c_str()));  // too long: the pack stays
  EXPECT_STREQ(msu1_pack(), "packs/mod");
  ASSERT_TRUE(msu1_set_pack(nullptr));
  EXPECT_EQ(msu1_pack(), nullptr);
  EXPECT_EQ(msu1_init(), 1);
  EXPECT_STREQ(g_msu1.base, "packs/user");
  unsetenv("HALVEX_MSU1");
  ASSERT_TRUE(msu1_set_pack("packs/mod"));
  EXPECT_EQ(msu1_init(), 1);
  ASSERT_TRUE(msu1_set_pack(""));
  // An empty pack with the switch unset leaves the unit off.
  EXPECT_EQ(msu1_init(), 0);
}

TEST_F(Msu1Test, TheRomPathGivesTheBaseInAutoModeAndSurvivesARegistration) {
  // The last extension is dropped only when it comes after the last separator, backslash included,
  // so "games\\old.dump\\game" stays whole and "/a.b/c.d.smc" loses only ".smc".
  struct Case {
    const char *path, *base;
  } cases[] = {
      {"games\\old.dump\\game", "games\\old.dump\\game"},
      {"/roms/rom.sfc", "/roms/rom"},
      {"rom.sfc", "rom"},
      {"/a.b/c.d.smc", "/a.b/c.d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    msu1_forget_rom_path();
    start("auto");
    EXPECT_FALSE(msu1_enabled());
    msu1_set_rom_path(c.path);
    EXPECT_TRUE(msu1_enabled());
    EXPECT_STREQ(g_msu1.base, c.base);
    msu1_set_rom_path("/other/path.sfc");  // the first path holds
    EXPECT_STREQ(g_msu1.base, c.base);
    // A game registering again in play keeps the host's path.
    ASSERT_EQ(msu1_init(), 1);
    EXPECT_TRUE(msu1_enabled());
  }
  // Outside auto mode the path changes nothing.
  start("named");
  msu1_set_rom_path("/x/y.sfc");
  EXPECT_STREQ(g_msu1.base, "named");
}

TEST_F(Msu1Test, ADirectoryBaseTakesTheMostCommonTrackPrefix) {
  // Only files named prefix-digits.pcm count, with the extension in any letter case. The prefix
  // with the most such files wins and the base becomes folder/prefix, with trailing slashes
  // dropped. When no file counts, the switch text stays the base unchanged.
  struct Case {
    const char *label;
    std::vector<const char *> files;
    const char *prefix;  // null: the directory itself stays the base
    bool trailing_slash;
  } cases[] = {
      {"most tracks win", {"a-1.pcm", "b-1.pcm", "b-2.pcm"}, "b", false},
      {"a tie goes to the first name", {"b-1.pcm", "a-1.pcm"}, "a", false},
      {"trailing slashes are stripped", {"pack-7.pcm", "pack-12.PCM"}, "pack", true},
      {"names that are no tracks", {"-12.pcm", "track12.pcm", "x-1.pc", "ab-.pcm", "b-1.wav", "a-x1.pcm"}, nullptr, false},
      {"seven characters is enough", {"a-1.pcm"}, "a", false},
      {"six is not", {"-1.pcm"}, nullptr, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string d = dir.path + "/pack" + std::to_string(n++);
    std::filesystem::create_directory(d);
    for (const char *f : c.files) ASSERT_TRUE(msu1_write_bytes(d + "/" + f, {0, 0, 0, 0}));
    start(c.trailing_slash ? d + "//" : d);
    const std::string expected = c.prefix ? d + "/" + c.prefix : c.trailing_slash ? d + "//" : d;
    EXPECT_EQ(std::string(g_msu1.base), expected);
  }
}

TEST_F(Msu1Test, StatusAndIdentificationRegisters) {
  start(base);
  const char id[] = "S-MSU1";
  // The registers 0x2002 to 0x2007 read back the six characters "S-MSU1".
  for (int k = 0; k < 6; k++) EXPECT_EQ(msu1_read((uint16_t)(0x2002 + k)), (uint8_t)id[k]);
  EXPECT_EQ(msu1_read(0x2000), 1);
  select(4);  // no such file
  // A missing track adds 8 to the status, giving 9.
  EXPECT_EQ(msu1_read(0x2000), 9);
  msu1_write(0x2007, 3);  // play is refused for a missing track
  // Only the repeat bit 0x20 of the value 3 sticks, and it survives the next select too, which
  // gives 1 | 0x20 there.
  EXPECT_EQ(msu1_read(0x2000), 9 | 0x20);
  ASSERT_TRUE(msu1_write_track(track_path(0x0102), msu1_test_ramp(16), true));
  select(0x0102);
  EXPECT_EQ(g_msu1.track, 0x0102);
  EXPECT_EQ(msu1_read(0x2000), 1 | 0x20);
  msu1_write(0x2007, 3);
  // Playing adds 0x10 on top of the repeat bit: 1 + 0x10 + 0x20 = 49.
  EXPECT_EQ(msu1_read(0x2000), 49);
  msu1_write(0x2007, 0);
  EXPECT_EQ(msu1_read(0x2000), 1);
  // With the unit off nothing answers.
  unsetenv("HALVEX_MSU1");
  msu1_init();
  EXPECT_EQ(msu1_read(0x2002), 0);
}

TEST_F(Msu1Test, TheDataPortReadsFromTheSeekPosition) {
  start(base);
  EXPECT_EQ(msu1_read(0x2001), 0);  // no data file: zeros, and it is not tried again
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + 1);
  ASSERT_TRUE(msu1_write_bytes(base + ".msu", data));
  // Only msu1_init looks for the data file again, so the file just written still reads as 0 here.
  EXPECT_EQ(msu1_read(0x2001), 0);
  msu1_init();
  for (int i = 0; i < 4; i++) EXPECT_EQ(msu1_read(0x2001), data[i]);
  const uint32_t offset = 0x0123;
  // The four bytes at 0x2000-0x2003 form a 32-bit little-endian offset, here 0x123, and the next
  // data read starts there.
  for (int k = 0; k < 4; k++) msu1_write((uint16_t)(0x2000 + k), (uint8_t)(offset >> 8 * k));
  EXPECT_EQ(msu1_read(0x2001), data[0x123]);
  EXPECT_EQ(msu1_read(0x2001), data[0x124]);
  // Offset 0x012B is 299, the last byte.
  for (int k = 0; k < 4; k++) msu1_write((uint16_t)(0x2000 + k), k == 0 ? 0x2B : k == 1 ? 0x01 : 0);
  EXPECT_EQ(msu1_read(0x2001), data[299]);
  EXPECT_EQ(msu1_read(0x2001), 0);  // past the end
}

TEST_F(Msu1Test, TracksMixEqualToTheSourceAt44100WithAndWithoutHeader) {
  start(base);
  const std::vector<int16_t> src = msu1_test_ramp(100);
  for (bool header : {true, false}) {
    SCOPED_TRACE(header ? "header" : "raw");
    ASSERT_TRUE(msu1_write_track(track_path(1), src, header, 0));
    select(1);
    msu1_write(0x2007, 1);
    std::vector<int16_t> out = mix(40);
    std::vector<int16_t> more = mix(60);
    out.insert(out.end(), more.begin(), more.end());
    // At 44100 Hz each source frame becomes one output frame unchanged, whether or not the file
    // has a header, and the second mix call picks up where the first stopped.
    EXPECT_EQ(out, src);
    EXPECT_EQ(position(), 100u);
    EXPECT_EQ(mix(8), std::vector<int16_t>(16, 0));  // the end: silence, stopped
    EXPECT_EQ(msu1_read(0x2000), 1);
  }
}

TEST_F(Msu1Test, At88200EveryOtherFrameIsInterpolated) {
  RtlSetAudioOutputRate(88200);
  start(base);
  const std::vector<int16_t> src = {1000, -1000, 1001, -1001, 3000, 0, -5, 7, 0, 0, 0, 0};
  ASSERT_TRUE(msu1_write_track(track_path(2), src, false));
  select(2);
  msu1_write(0x2007, 1);
  const std::vector<int16_t> out = mix(6);
  // At 88200 Hz every odd frame is the truncated midpoint of its neighbours: (1001 + 3000)/2 =
  // 2000, (-1001 + 0)/2 = -500 and (3000 - 5)/2 = 1497. The six output frames use three source
  // frames.
  const std::vector<int16_t> expected = {1000, -1000, 1000, -1000, 1001, -1001, 2000, -500, 3000, 0, 1497, 3};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(position(), 3u);
}

TEST_F(Msu1Test, BelowHalfTheSourceRateBlocksStepOverFramesAndKeepTheirPhase) {
  RtlSetAudioOutputRate(11025);  // four source frames per output frame
  start(base);
  const std::vector<int16_t> src = msu1_test_ramp(400);
  ASSERT_TRUE(msu1_write_track(track_path(2), src, false));
  select(2);
  msu1_write(0x2007, 1);
  for (int block = 0; block < 3; block++) {
    const std::vector<int16_t> out = mix(25);
    // Output frame i of a block takes source frame 4 * (25 * block + i) with no blending, so block
    // 1, frame 2 is source frame 108; the phase carries across mix calls.
    for (int i = 0; i < 25; i++) ASSERT_EQ(out[2 * i], src[2 * (4 * (25 * block + i))]) << block << " " << i;
    Msu1PlaybackState r;
    msu1_capture_playback(&r);
    EXPECT_TRUE(msu1_playback_state_valid(&r));
  }
  EXPECT_EQ(position(), 300u);
}

TEST_F(Msu1Test, VolumeScalesAndZeroStillAdvances) {
  start(base);
  const std::vector<int16_t> src = {30000, -30000, 255, -255, 1, -1, 0, 0};
  ASSERT_TRUE(msu1_write_track(track_path(3), src, false));
  select(3);
  msu1_write(0x2006, 128);
  msu1_write(0x2007, 1);
  std::vector<int16_t> out = {10000, -10000, 0, 0};
  msu1_mix(out.data(), 2);
  // Volume 128 scales by 128/255 and adds to the buffer: 30000 * 128 / 255 truncates to 15058, and
  // 255 gives 128.
  EXPECT_EQ(out, (std::vector<int16_t>{10000 + 15058, -10000 - 15058, 128, -128}));
  std::vector<int16_t> sat = {30000, -30000};
  msu1_write(0x2006, 255);
  select(3);
  msu1_write(0x2007, 1);
  msu1_mix(sat.data(), 1);
  // The sum is clamped to the 16-bit range, 32767 and -32768.
  EXPECT_EQ(sat, (std::vector<int16_t>{32767, -32768}));
  msu1_write(0x2006, 0);
  EXPECT_EQ(mix(2), std::vector<int16_t>(4, 0));
  // The reselect starts again at 0, so one frame at volume 255 and two at volume 0 leave the
  // position at 3: silent frames still move it.
  EXPECT_EQ(position(), 3u);
}

TEST_F(Msu1Test, AShortLoopSectionKeepsLooping) {
  start(base);
  const std::vector<int16_t> src = msu1_test_ramp(10);
  ASSERT_TRUE(msu1_write_track(track_path(5), src, true, 8));
  select(5);
  msu1_write(0x2007, 3);
  const std::vector<int16_t> out = mix(64);
  for (int i = 0; i < 64; i++) {
    // After frame 9, playback goes back to loop frame 8 and alternates, so i = 11 reads frame 9
    // and i = 12 reads frame 8.
    const int from = i < 10 ? i : 8 + (i - 10) % 2;
    ASSERT_EQ(out[2 * i], src[2 * from]) << i;
    ASSERT_EQ(out[2 * i + 1], src[2 * from + 1]) << i;
  }
  EXPECT_EQ(msu1_read(0x2000), 49);
  // A loop point at the end leaves nothing to repeat: playback stops.
  ASSERT_TRUE(msu1_write_track(track_path(6), src, true, 10));
  select(6);
  msu1_write(0x2007, 3);
  mix(20);
  EXPECT_EQ(msu1_read(0x2000), 1 | 0x20);
}

TEST_F(Msu1Test, AHeaderOnlyTrackStopsAtTheFirstBlock) {
  start(base);
  ASSERT_TRUE(msu1_write_track(track_path(7), {}, true, 0));
  select(7);
  msu1_write(0x2007, 1);
  // The status shows playing (0x10) until the first mix finds no frames and stops.
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  EXPECT_EQ(mix(16), std::vector<int16_t>(32, 0));
  EXPECT_EQ(msu1_read(0x2000), 1);
}

TEST_F(Msu1Test, RecordValidity) {
  const Msu1PlaybackState good = record(kMsu1FlagSelected | kMsu1FlagPlaying, 3, 10, 0.5);
  EXPECT_TRUE(msu1_playback_state_valid(&good));
  EXPECT_FALSE(msu1_playback_state_valid(nullptr));
  struct Case {
    const char *label;
    int offset;
    uint8_t value;
  } cases[] = {{"magic", 0, 'X'},  {"version", 4, 2},     {"flags above 15", 5, 0x11}, {"reserved", 12, 1},
               {"playing without selected", 5, 2}, {"playing and missing", 5, 11}, {"missing without selected", 5, 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Msu1PlaybackState r = good;
    r.bytes[c.offset] = c.value;
    EXPECT_FALSE(msu1_playback_state_valid(&r));
  }
  // The phase must lie in [0, 1), so 1.0, negative values, NaN and infinity are all refused.
  for (double phase : {1.0, -0.25, std::nan(""), std::numeric_limits<double>::infinity()}) {
    const Msu1PlaybackState r = record(1, 0, 0, phase);
    EXPECT_FALSE(msu1_playback_state_valid(&r)) << phase;
  }
}

TEST_F(Msu1Test, RestoreResumesInsideTheTrackOrItsLoop) {
  start(base);
  const std::vector<int16_t> src = msu1_test_ramp(10);
  ASSERT_TRUE(msu1_write_track(track_path(9), src, true, 4));
  const uint8_t sel_play = kMsu1FlagSelected | kMsu1FlagPlaying;
  // Track 9 has 10 frames and loops from frame 4, so its loop is six frames long.
  struct Case {
    const char *label;
    uint8_t flags;
    uint64_t position;
    bool ok, playing;
    int next_frame;  // -1: nothing mixed
  } cases[] = {
      {"inside", sel_play | kMsu1FlagRepeat, 6, true, true, 6},
      {"past the end, repeating", sel_play | kMsu1FlagRepeat, 25, true, true, 7},  // 4 + 15 % 6
      {"past the end, once", sel_play, 25, true, false, -1},
      {"stopped", kMsu1FlagSelected, 2, true, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Msu1PlaybackState r = record(c.flags, 9, c.position, 0, 255);
    EXPECT_EQ(msu1_restore_playback(&r), c.ok);
    EXPECT_EQ(g_msu1.playing != 0, c.playing);
    // The position reads back as recorded even past the end; only the next mixed frame is folded
    // into the loop, 4 + (25 - 10) % 6 = 7.
    EXPECT_EQ(position(), c.position);
    if (c.next_frame >= 0) {
      const std::vector<int16_t> out = mix(1);
      EXPECT_EQ(out[0], src[2 * c.next_frame]);
    }
  }
  // Seeking moves the current track.
  EXPECT_TRUE(msu1_seek_playback(3));
  msu1_write(0x2007, 1);
  // After seeking to position 3 and playing, the first frame is source frame 3, whose left sample
  // is src[6].
  EXPECT_EQ(mix(1)[0], src[6]);
  // A selected zero-frame track restores, not playing; a missing track
  // restores as missing; a vanished file fails and leaves it missing.
  ASSERT_TRUE(msu1_write_track(track_path(10), {}, true, 0));
  Msu1PlaybackState r = record(sel_play, 10, 5);
  EXPECT_TRUE(msu1_restore_playback(&r));
  EXPECT_EQ(msu1_read(0x2000), 1);
  r = record(kMsu1FlagSelected | kMsu1FlagMissing, 11, 0);
  EXPECT_TRUE(msu1_restore_playback(&r));
  EXPECT_EQ(msu1_read(0x2000), 9);
  r = record(sel_play, 12, 0);
  EXPECT_FALSE(msu1_restore_playback(&r));
  EXPECT_EQ(msu1_read(0x2000), 9);
  // Nothing selected: seeking has no track to move.
  r = record(0, 0, 0);
  EXPECT_TRUE(msu1_restore_playback(&r));
  EXPECT_FALSE(msu1_seek_playback(1));
}

TEST_F(Msu1Test, AResolverChoosesTrackPaths) {
  start(base);
  ASSERT_TRUE(msu1_write_track(dir.path + "/custom.pcm", msu1_test_ramp(4), false));
  struct Ctx {
    std::string path;
    unsigned asked = 0;
  } ctx{dir.path + "/custom.pcm"};
  msu1_set_track_resolver(
      [](void *c, const char *, unsigned track, char *out, size_t cap) {
        Ctx *x = (Ctx *)c;
        x->asked = track;
        if (track == 99) return false;
        if (track == 98) return true;  // empty path
        std::snprintf(out, cap, "%s", x->path.c_str());
        return true;
      },
      &ctx);
  select(42);
  EXPECT_EQ(ctx.asked, 42u);
  // The custom file is found, so the status is 1, without the missing 8.
  EXPECT_EQ(msu1_read(0x2000), 1);
  for (uint16_t bad : {99, 98}) {
    select(bad);
    EXPECT_EQ(msu1_read(0x2000), 9) << bad;
  }
}

TEST_F(Msu1Test, SpeculativeFramesLeaveNoTrace) {
  start(base);
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(200 - i);
  ASSERT_TRUE(msu1_write_bytes(base + ".msu", data));
  const std::vector<int16_t> src = msu1_test_ramp(50);
  ASSERT_TRUE(msu1_write_track(track_path(1), src, false));
  ASSERT_TRUE(msu1_write_track(track_path(2), msu1_test_ramp(50, -7, 5), false));
  select(1);
  msu1_write(0x2007, 1);
  mix(5);
  EXPECT_EQ(msu1_read(0x2001), data[0]);
  Msu1Capture before;
  msu1_capture(&before);

  for (bool change_playback : {false, true}) {
    SCOPED_TRACE(change_playback);
    // While the frame is speculative, the seek, data read, selection, volume and play writes all
    // take effect, as the read of data[30] shows. Leaving speculation then puts the whole capture
    // back.
    msu1_speculative_frame(true);
    for (int k = 0; k < 4; k++) msu1_write((uint16_t)(0x2000 + k), k == 0 ? 30 : 0);
    EXPECT_EQ(msu1_read(0x2001), data[30]);
    msu1_write(0x2004, 0x77);
    if (change_playback) {
      select(2);
      msu1_write(0x2006, 9);
      msu1_write(0x2007, 3);
    }
    msu1_speculative_frame(false);
    Msu1Capture after;
    msu1_capture(&after);
    EXPECT_EQ(0, std::memcmp(&after, &before, sizeof after));
    // The data cursor resumes at data[1], right after the one real read made before the capture.
    EXPECT_EQ(msu1_read(0x2001), data[1]);
    msu1_write(0x2000, 0), msu1_write(0x2003, 0);
    msu1_write(0x2000, before.seek_latch[0]);
    msu1_read(0x2001);
    // The real writes and read above moved the data cursor, so a fresh capture becomes the
    // baseline for the next pass.
    msu1_capture(&before);
  }
  // Five frames were mixed for real and the speculative playback changes left no trace, so track 1
  // goes on at frame 5, which is src[10].
  EXPECT_EQ(mix(1)[0], src[10]);
}

TEST_F(Msu1Test, SavedSnapshotBytesBringTheCaptureBack) {
  start(base);
  ASSERT_TRUE(msu1_write_bytes(base + ".msu", {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(msu1_write_track(track_path(1), msu1_test_ramp(50), false));
  select(1);
  msu1_write(0x2007, 1);
  mix(7);
  msu1_read(0x2001);
  const std::vector<uint8_t> bytes = {9, 8, 7, 6, 5};
  // The unit's state at this point is kept under these snapshot bytes.
  msu1_snapshot_saved(bytes.data(), bytes.size());
  Msu1Capture saved;
  msu1_capture(&saved);

  msu1_write(0x2006, 3);
  mix(11);
  msu1_read(0x2001);
  select(4);
  const std::vector<uint8_t> other = {9, 8, 7, 6, 4};
  // Bytes that differ only in their last byte match no saved snapshot, so the call returns false
  // and the state stays as it is, with track 4 still selected.
  EXPECT_FALSE(msu1_snapshot_loaded(other.data(), other.size()));
  Msu1Capture unchanged;
  msu1_capture(&unchanged);
  EXPECT_EQ(unchanged.playback.bytes[8], 4);
  EXPECT_TRUE(msu1_snapshot_loaded(bytes.data(), bytes.size()));
  Msu1Capture now;
  msu1_capture(&now);
  EXPECT_EQ(0, std::memcmp(&now, &saved, sizeof now));
  // The saved state had read one data byte, so the next read gives the second byte, 2.
  EXPECT_EQ(msu1_read(0x2001), 2);
}

}  // namespace
