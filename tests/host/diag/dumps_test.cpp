// Frame dumps (range, CRC, BMP size, switches) and state dumps (paths,
// sizes, refusals) written without a console.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/frame_dump.h"
#include "host/diag/state_dump.h"
#include "support/json_lite.h"
#include "support/temp_dir.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so content
// checks on absent files fail instead of crashing.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Dumps : ::testing::Test {
  TempDir dir;
  // Frame dumping reads its range and picture switch from the environment at FrameDump_Init, so
  // each test unsets the three variables and shuts dumping down to keep its settings out of the
  // next test.
  void TearDown() override {
    FrameDump_Shutdown();
    for (const char *n : {"HALVEX_FRAMEDUMP_PIXELS", "HALVEX_FRAMEDUMP_START", "HALVEX_FRAMEDUMP_END"}) unsetenv(n);
  }
};

TEST_F(Dumps, FrameRangeIsInclusiveAndTheCrcIsStandard) {
  setenv("HALVEX_FRAMEDUMP_START", "100", 1);
  // The end is given in hex: 0x66 is 102. With the start of 100, frames 100, 101 and 102 are
  // dumped, both ends included, and 98, 99, 103 and 104 are not.
  setenv("HALVEX_FRAMEDUMP_END", "0x66", 1);
  FrameDump_Init("fd");
  std::vector<uint8_t> wram(131072, 0);
  for (uint32_t f = 98; f <= 104; f++) framedump_callback(f, wram.data());
  for (uint32_t f = 98; f <= 104; f++) {
    char name[64];
    std::snprintf(name, sizeof name, "fd/frame_%06u.json", f);
    EXPECT_EQ(std::filesystem::exists(name), f >= 100 && f <= 102) << name;
  }
  // Each dumped frame also gets the raw work RAM beside its JSON, all 131072 bytes.
  EXPECT_EQ(std::filesystem::file_size("fd/frame_000101_wram.bin"), 131072u);
  JsonValue v;
  ASSERT_TRUE(json_parse(slurp("fd/frame_000100.json"), &v));
  EXPECT_EQ(v["crc32_wram"].text, "0x7EE8CDCD");  // the standard CRC-32 of 128 KiB of zeros
}

TEST_F(Dumps, PicturesNeedExactlyOne) {
  std::vector<uint32_t> pixels(256 * 224, 0x00112233);
  struct Case {
    const char *value;
    bool written;
  } cases[] = {{"1", true}, {"1 ", false}, {"11", false}};
  for (const Case &c : cases) {
    // Clears the previous case's output so each switch value is judged on its own.
    std::filesystem::remove_all("fd");
    setenv("HALVEX_FRAMEDUMP_PIXELS", c.value, 1);
    FrameDump_Init("fd");
    FrameDump_Present(7, (const uint8_t *)pixels.data(), 1024, 256, 224);
    EXPECT_EQ(std::filesystem::exists("fd/frame_000007.bmp"), c.written) << "'" << c.value << "'";
    if (c.written) {
      // 54 header bytes plus 256 × 224 pixels at 4 bytes each: 54 + 229376 = 229430.
      EXPECT_EQ(std::filesystem::file_size("fd/frame_000007.bmp"), 229430u);
    }
  }
}

TEST_F(Dumps, StateDumpFilesSizesAndPlaces) {
  std::vector<uint32_t> pixels(300 * 224, 0x00A0B0C0);
  // An empty directory writes into the working directory. With no pixels there is no framebuffer
  // file, and the info records a height of 0.
  ASSERT_EQ(snes_state_dump("", "plain", nullptr, 0, 0, 0, 5), 0);
  EXPECT_EQ(std::filesystem::file_size("plain.wram.bin"), 131072u);
  EXPECT_FALSE(std::filesystem::exists("plain.fb.bgrx"));
  JsonValue info;
  ASSERT_TRUE(json_parse(slurp("plain.info.json"), &info));
  EXPECT_EQ(info["fb_height"].number, 0);
  EXPECT_EQ(info["frame"].number, 5);
  // rfind at position 0 matches only a prefix, so this checks that the TSV begins with its header
  // row.
  EXPECT_EQ(slurp("plain.apu.tsv").rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0), 0u);

  std::filesystem::create_directory("out");
  ASSERT_EQ(snes_state_dump("out", "pic", pixels.data(), 300 * 4, 22, 224, 6), 0);
  // The source rows are 300 pixels wide, but the raw dump holds 256 pixels of 4 bytes for each of
  // the 224 rows.
  EXPECT_EQ(std::filesystem::file_size("out/pic.fb.bgrx"), 224u * 1024u);
  // 54 header bytes plus 256 × 224 pixels at 3 bytes each: 54 + 172032 = 172086.
  EXPECT_EQ(std::filesystem::file_size("out/pic.fb.bmp"), 172086u);
  std::string bmp = slurp("out/pic.fb.bmp");
  EXPECT_EQ((uint8_t)bmp[54], 0xC0);  // blue, green, red of the bottom row
  EXPECT_EQ((uint8_t)bmp[56], 0xA0);
}

TEST_F(Dumps, StateDumpRefusesPathsAndUnwritableFiles) {
  for (const char *name : {"../escape", "a/b", "a\\b", ""})
    EXPECT_EQ(snes_state_dump("", name, nullptr, 0, 0, 0, 1), -1) << name;
  // Refused names leave nothing behind in the directory.
  EXPECT_TRUE(std::filesystem::is_empty("."));
  std::string long_dir(1100, 'd');
  EXPECT_EQ(snes_state_dump(long_dir.c_str(), "x", nullptr, 0, 0, 0, 1), -1);
  EXPECT_EQ(snes_state_dump("missing-dir", "x", nullptr, 0, 0, 0, 1), -1);
}

}  // namespace
