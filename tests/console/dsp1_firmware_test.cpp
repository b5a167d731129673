/*
 * Tests how the DSP-1 coprocessor finds, checks and decodes its 8192-byte firmware image. The
 * fixture creates a Dsp1 and a firmware/ directory, writes candidate files with put(), then calls
 * dsp1_load_firmware through search(), which captures stderr so each case can compare the exact
 * messages with the returned flag and the decoded ROM words. Each candidate carries its own
 * marker, so a test can tell which file was taken. The cases fix the search order, the rejection
 * of wrongly sized files, the four byte orders, and that a DSP-1 cartridge still loads without an
 * image.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/cart.h"
#include "coprocessors/dsp1.h"
#include "support/dsp1_asm.h"
#include "support/msu1_files.h"
#include "support/temp_dir.h"

namespace {

// Expected after kImpl when no candidate of the right size exists; the cartridge test expects the
// same pair.
const char kMissing[] =
    "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set HALVEX_DSP1_ROM or place dsp1b.rom/dsp1.rom "
    "nearby. DSP-1 will not execute without firmware.\n";
const char kImpl[] = "[dsp1] implementation=LLE (build-fixed)\n";

// A recognisable image: the usual first word (wait while RQM is set), then
// a marker in the second word and the first data word.
std::vector<uint8_t> image(uint16_t marker, bool big_endian) {
  // The marker goes into program word 1 and data word 0, which the tests read back; big_endian is
  // passed to dsp1_image to choose the file's byte layout.
  return dsp1_image({0x97C000, dsp1_ld(marker, kDstA)}, {marker}, big_endian);
}

// The full stderr text of a successful load: the implementation line, then the path as searched
// and the byte order the loader reported.
std::string loaded(const char *path, const char *order) {
  return std::string(kImpl) + "[dsp1] loaded " + path + " (" + order + " firmware byte order)\n";
}

class Dsp1FirmwareTest : public ::testing::Test {
 protected:
  TempDir dir;
  Dsp1 *d = dsp1_create();
  void SetUp() override { std::filesystem::create_directory("firmware"); }
  void TearDown() override {
    // A case that fails mid-way could leave the variable set; clearing it keeps the next test's
    // search unaffected.
    unsetenv("HALVEX_DSP1_ROM");
    dsp1_destroy(d);
  }
  void put(const std::string &path, const std::vector<uint8_t> &bytes) { ASSERT_TRUE(msu1_write_bytes(path, bytes)); }
  // The capture wraps only the load, so the returned text holds exactly what dsp1_load_firmware
  // printed.
  std::string search(const char *hint, bool *ok) {
    testing::internal::CaptureStderr();
    *ok = dsp1_load_firmware(d, hint);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Dsp1FirmwareTest, SearchOrderAndMessages) {
  struct Case {
    const char *label;
    std::vector<std::pair<std::string, int>> files;  // path, marker (negative: size of junk)
    const char *env, *hint;
    std::string expected;
    // 0 when the case expects nothing to load; otherwise the marker of the file that must be
    // chosen.
    uint16_t marker;
  } cases[] = {
      {"nothing", {}, nullptr, nullptr, std::string(kImpl) + kMissing, 0},
      {"dsp1b.rom first", {{"dsp1.rom", 2}, {"dsp1b.rom", 1}}, nullptr, nullptr, loaded("dsp1b.rom", "ares"), 1},
      {"dsp1.bin before firmware/", {{"dsp1.bin", 3}, {"firmware/dsp1b.rom", 4}}, nullptr, nullptr,
       loaded("dsp1.bin", "ares"), 3},
      {"firmware/ order", {{"firmware/dsp1.bin", 5}, {"firmware/dsp1.rom", 6}}, nullptr, nullptr,
       loaded("firmware/dsp1.rom", "ares"), 6},
      {"the variable comes first", {{"dsp1b.rom", 1}, {"mine.bin", 7}}, "mine.bin", nullptr,
       loaded("mine.bin", "ares"), 7},
      {"a missing variable path falls back", {{"dsp1b.rom", 1}}, "nope.bin", nullptr, loaded("dsp1b.rom", "ares"), 1},
      {"the hint's directory last", {{"sub/dsp1.rom", 8}}, nullptr, "sub/game.sfc", loaded("sub/dsp1.rom", "ares"), 8},
      {"wrong sizes are named with their real size",
       {{"dsp1b.rom", -8193}, {"dsp1.rom", -6144}, {"dsp1.bin", -16384}, {"firmware/dsp1b.rom", 9}},
       nullptr, nullptr,
       std::string(kImpl) + "[dsp1] dsp1b.rom is 8193 bytes, expected 8192 - ignoring\n" +
           "[dsp1] dsp1.rom is 6144 bytes, expected 8192 - ignoring\n" +
           "[dsp1] dsp1.bin is 16384 bytes, expected 8192 - ignoring\n" + "[dsp1] loaded firmware/dsp1b.rom (ares firmware byte order)\n",
       9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Recreated on every case because the clean-up at the end of the loop removes it.
    std::filesystem::create_directory("sub");
    for (const auto &[path, marker] : c.files)
      put(path, marker < 0 ? std::vector<uint8_t>((size_t)-marker, 0x11) : image((uint16_t)marker, false));
    if (c.env) setenv("HALVEX_DSP1_ROM", c.env, 1);
    bool ok;
    EXPECT_EQ(search(c.hint, &ok), c.expected);
    EXPECT_EQ(ok, c.marker != 0);
    EXPECT_EQ(dsp1_firmware_loaded(d), c.marker != 0);
    if (c.marker) {
      EXPECT_EQ(d->program_rom[1], dsp1_ld(c.marker, kDstA));
      EXPECT_EQ(d->data_rom[0], c.marker);
    }
    unsetenv("HALVEX_DSP1_ROM");
    // Empties the working directory so files from one case can't be found by the next, then
    // restores firmware/ as SetUp made it.
    for (const auto &entry : std::filesystem::directory_iterator("."))
      std::filesystem::remove_all(entry.path());
    std::filesystem::create_directory("firmware");
  }
}

TEST_F(Dsp1FirmwareTest, BothByteOrdersDecodeTheSameProgram) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char *order;
  } cases[] = {
      {image(0x1234, false), "ares"},
      {image(0x1234, true), "reversed"},
      // Without the usual first word the top bits of a load decide.
      {dsp1_image({dsp1_ld(0x1234, kDstA), 0x97C000}, {0x1234}, false), "little-endian"},
      {dsp1_image({dsp1_ld(0x1234, kDstA), 0x97C000}, {0x1234}, true), "big-endian"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.order);
    put("dsp1b.rom", c.bytes);
    bool ok;
    EXPECT_EQ(search(nullptr, &ok), loaded("dsp1b.rom", c.order));
    EXPECT_TRUE(ok);
    EXPECT_EQ(d->data_rom[0], 0x1234);
    // In the last two cases the load word comes first, so the two expected positions swap.
    const bool first_is_wait = d->program_rom[0] == 0x97C000;
    EXPECT_EQ(d->program_rom[first_is_wait ? 1 : 0], dsp1_ld(0x1234, kDstA));
    EXPECT_EQ(d->program_rom[first_is_wait ? 0 : 1], 0x97C000u);
  }
}

TEST_F(Dsp1FirmwareTest, ABoardWithoutFirmwareStillLoads) {
  Cart *cart = cart_init(nullptr);
  std::vector<uint8_t> rom(0x8000, 0xEA);
  testing::internal::CaptureStderr();
  // 32 KiB of 0xEA bytes as ROM; the load must succeed and print only the missing-firmware notice.
  EXPECT_TRUE(cart_load(cart, kCartDsp1LoRom, rom.data(), (uint32_t)rom.size(), 0x2000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kImpl) + kMissing);
  ASSERT_NE(cart->dsp1, nullptr);
  EXPECT_FALSE(dsp1_firmware_loaded(cart->dsp1));
  // The S-CPU sees the status register as it stands, and the battery RAM.
  EXPECT_EQ(cart_read(cart, 0x00, 0x7000), 0);
  cart_write(cart, 0x70, 0x0000, 0x5A);
  EXPECT_EQ(cart_read(cart, 0xF0, 0x0000), 0x5A);
  cart_free(cart);
}

}  // namespace
