// Which ROM owns a save folder, and the tag that names a savestate's ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

struct Digest {
  uint8_t bytes[kRomDigestSize];
  std::string hex;
  explicit Digest(uint8_t seed) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < kRomDigestSize; i++) {
      bytes[i] = (uint8_t)(seed * 37 + i);
      hex += kDigits[bytes[i] >> 4];
      hex += kDigits[bytes[i] & 15];
    }
  }
};

std::string text_of(const std::string &path) {
  std::vector<uint8_t> bytes = read_file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

struct SaveOwnerTest : ::testing::Test {
  TempDir dir;
  Digest a{1}, b{2};
  void SetUp() override { RtlSetSaveRoot(nullptr); }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    rtl_rom_digest_set(nullptr);
  }
  // A new run of a ROM: the save root starts as "saves" and is claimed.
  std::string claim_as(const Digest &rom) {
    rtl_rom_digest_set(rom.bytes);
    RtlSetSaveRoot(nullptr);
    testing::internal::CaptureStderr();
    RtlClaimSaveRoot();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(SaveOwnerTest, TheFirstRomAdoptsTheFolderAndEveryOtherRomGetsItsOwn) {
  // An older build's saves: a folder without a marker.
  std::filesystem::create_directory("saves");
  write_text("saves/save.srm", "the game's save");
  EXPECT_EQ(claim_as(a), "[saves] saves belongs to this ROM now (SHA-256 " + a.hex + ")\n");
  EXPECT_STREQ(RtlSaveRoot(), "saves");
  EXPECT_EQ(text_of("saves/rom.sha256"), a.hex + "\n");
  EXPECT_EQ(claim_as(a), "");
  EXPECT_STREQ(RtlSaveRoot(), "saves");

  const std::string own = "saves/" + b.hex;
  EXPECT_EQ(claim_as(b),
            "[saves] saves belongs to another ROM; this ROM (SHA-256 " + b.hex + ") saves in " + own + "\n");
  EXPECT_EQ(RtlSaveRoot(), own);
  EXPECT_EQ(text_of(own + "/rom.sha256"), b.hex + "\n");
  EXPECT_EQ(text_of("saves/rom.sha256"), a.hex + "\n");
  EXPECT_EQ(text_of("saves/save.srm"), "the game's save");
  claim_as(a);
  EXPECT_STREQ(RtlSaveRoot(), "saves");

  // A marker that names nobody plainly is nobody's to take over.
  write_text("saves/rom.sha256", "not a digest\n");
  claim_as(a);
  EXPECT_EQ(RtlSaveRoot(), "saves/" + a.hex);
  // A console without a ROM leaves the root alone.
  rtl_rom_digest_set(nullptr);
  RtlSetSaveRoot(nullptr);
  RtlClaimSaveRoot();
  EXPECT_STREQ(RtlSaveRoot(), "saves");
}

TEST_F(SaveOwnerTest, AFreshStartCreatesTheFolderAndItsMarker) {
  EXPECT_EQ(claim_as(a), "[saves] saves belongs to this ROM now (SHA-256 " + a.hex + ")\n");
  EXPECT_EQ(text_of("saves/rom.sha256"), a.hex + "\n");
  // A marker written with capitals and a CRLF is still this ROM's.
  std::string upper = a.hex;
  for (char &c : upper) c = (char)std::toupper((unsigned char)c);
  write_text("saves/rom.sha256", upper + "\r\n");
  EXPECT_EQ(claim_as(a), "");
  EXPECT_STREQ(RtlSaveRoot(), "saves");
}

TEST_F(SaveOwnerTest, AHeaderedAndAHeaderlessCopyShareTheirSaves) {
  std::vector<uint8_t> rom(0x10000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 13);
  std::vector<uint8_t> headered(512 + rom.size(), 0xAA);
  std::copy(rom.begin(), rom.end(), headered.begin() + 512);
  uint8_t plain[kRomDigestSize], copier[kRomDigestSize], whole[kRomDigestSize];
  rtl_rom_digest_of(rom.data(), rom.size(), plain);
  rtl_rom_digest_of(headered.data(), headered.size(), copier);
  EXPECT_EQ(std::vector<uint8_t>(plain, plain + 32), std::vector<uint8_t>(copier, copier + 32));
  rom[5] ^= 1;
  rtl_rom_digest_of(rom.data(), rom.size(), whole);
  EXPECT_NE(std::vector<uint8_t>(plain, plain + 32), std::vector<uint8_t>(whole, whole + 32));
}

TEST_F(SaveOwnerTest, ATagNamesTheRomThatMadeTheState) {
  uint8_t tag[kRomTagSize];
  EXPECT_FALSE(rtl_rom_tag_make(tag));  // no ROM, no tag
  rtl_rom_digest_set(a.bytes);
  ASSERT_TRUE(rtl_rom_tag_make(tag));
  std::vector<uint8_t> file(100 + kRomTagSize, 0x42);
  std::copy(tag, tag + kRomTagSize, file.begin() + 100);

  size_t length = 0;
  EXPECT_EQ(rtl_rom_tag_check(file.data(), file.size(), &length), kRomTagThisRom);
  EXPECT_EQ(length, 100u);
  rtl_rom_digest_set(b.bytes);
  EXPECT_EQ(rtl_rom_tag_check(file.data(), file.size(), &length), kRomTagOtherRom);
  EXPECT_EQ(length, 100u);
  rtl_rom_digest_set(nullptr);
  EXPECT_EQ(rtl_rom_tag_check(file.data(), file.size(), &length), kRomTagOtherRom);

  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"untagged", std::vector<uint8_t>(100, 0x42)},
      {"shorter than a tag", std::vector<uint8_t>(file.end() - 43, file.end())},
      {"digest damaged", file},
      {"magic damaged", file},
  };
  cases[2].bytes[100 + 8] ^= 1;
  cases[3].bytes[100] ^= 1;
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rtl_rom_tag_check(c.bytes.data(), c.bytes.size(), &length), kRomTagNone);
    EXPECT_EQ(length, c.bytes.size());
  }
}

}  // namespace
