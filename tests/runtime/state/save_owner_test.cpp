// Which ROM owns a save folder, and the tag that names a savestate's ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// Fake ROM digest from a seed, so no real ROM is needed: byte i is seed*37+i kept to 8 bits, and
// hex spells it in lowercase, high nibble first. For seed 2, byte 0 is 74, or 0x4a, so hex starts
// "4a". Seeds 1 and 2 differ in every byte, so a and b never match.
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

// The tests compare this to "" where no marker exists, so a missing file reads as empty here.
std::string text_of(const std::string &path) {
  std::vector<uint8_t> bytes = read_file_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // ASSERT_NE in a void helper returns only from the helper: the test is marked failed, but the
  // caller goes on.
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Each test runs inside its own TempDir with two distinct fake ROMs, a and b. claim holds the
// result of the latest claim_as.
struct SaveOwnerTest : ::testing::Test {
  TempDir dir;
  Digest a{1}, b{2};
  SaveClaim claim = {};
  void SetUp() override { RtlSetSaveRoot(nullptr); }
  // The save root, the digest and the recognised flag are process-wide, so they are reset here or
  // they would carry into the next test.
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    rtl_rom_digest_set(nullptr);
    rtl_rom_recognised_set(false);
  }
  // A new run of a ROM: the save root starts as "saves" and is claimed.
  // The game is the ROM the program module recognises.
  std::string claim_as(const Digest &rom, bool game = false) {
    rtl_rom_digest_set(rom.bytes);
    rtl_rom_recognised_set(game);
    // Resetting the root lets each claim start from "saves", not from the folder the previous
    // claim chose.
    RtlSetSaveRoot(nullptr);
    // stderr is captured so the test can compare the exact messages; an empty string means the
    // claim said nothing.
    testing::internal::CaptureStderr();
    claim = RtlClaimSaveRoot();
    return testing::internal::GetCapturedStderr();
  }
  // A savestate file of rom: any bytes, then its tag.
  void write_state(const std::string &path, const Digest &rom) {
    // Setting the digest here changes the current ROM. claim_as sets it again, so call write_state
    // before claim_as.
    rtl_rom_digest_set(rom.bytes);
    uint8_t tag[kRomTagSize];
    ASSERT_TRUE(rtl_rom_tag_make(tag));
    // The tag goes last, after arbitrary bytes, as a real state file would carry it.
    write_text(path, "a state" + std::string((const char *)tag, kRomTagSize));
  }
};

TEST_F(SaveOwnerTest, AnOlderBuildsFolderWithSavesGoesOnlyToTheGameAndAnyOtherRomGetsItsOwn) {
  // An older build's saves: a folder without a marker.
  std::filesystem::create_directory("saves");
  write_text("saves/save.srm", "the game's save");
  write_text("saves/save0.sav", "an untagged slot");
  // b is not the recognised game, so it may not take an unmarked folder that holds a battery save.
  // It gets a subfolder named with its full hex digest.
  const std::string own = "saves/" + b.hex;
  EXPECT_EQ(claim_as(b), "[saves] saves belongs to another ROM; this ROM (SHA-256 " + b.hex + ") saves in " + own +
                            "\n[saves] " + own + " belongs to this ROM now (SHA-256 " + b.hex + ")\n");
  EXPECT_EQ(RtlSaveRoot(), own);
  // The claim reports what it passed over: a battery save in an unmarked folder, here "saves".
  EXPECT_TRUE(claim.left_battery_save);
  EXPECT_FALSE(claim.left_marked);
  EXPECT_STREQ(claim.left_root, "saves");
  // Only b's own folder gets a marker. The older folder gets no marker and no numbering file, and
  // its untagged slot is left as it was.
  EXPECT_EQ(text_of(own + "/rom.sha256"), b.hex + "\n");
  EXPECT_FALSE(std::filesystem::exists("saves/rom.sha256"));
  EXPECT_FALSE(std::filesystem::exists("saves/slot-numbering.txt"));
  EXPECT_EQ(text_of("saves/save0.sav"), "an untagged slot");

  // a, the recognised game, takes the unmarked folder and marks it. A second claim by the same ROM
  // finds its own marker and prints nothing.
  EXPECT_EQ(claim_as(a, true), "[saves] saves belongs to this ROM now (SHA-256 " + a.hex + ")\n");
  EXPECT_STREQ(RtlSaveRoot(), "saves");
  EXPECT_FALSE(claim.left_battery_save);
  EXPECT_EQ(text_of("saves/rom.sha256"), a.hex + "\n");
  EXPECT_EQ(claim_as(a, true), "");
  EXPECT_STREQ(RtlSaveRoot(), "saves");
  // Now marked, the folder names its owner; the battery save another ROM
  // leaves there is still said (a patched or re-dumped copy of the game would
  // otherwise look as if its progress were lost).
  claim_as(b);
  EXPECT_EQ(RtlSaveRoot(), own);
  EXPECT_TRUE(claim.left_battery_save);
  EXPECT_TRUE(claim.left_marked);
  EXPECT_STREQ(claim.left_root, "saves");
  EXPECT_EQ(text_of("saves/save.srm"), "the game's save");

  // A console without a ROM leaves the root alone.
  rtl_rom_digest_set(nullptr);
  // With no digest set, the claim keeps the default root.
  RtlSetSaveRoot(nullptr);
  RtlClaimSaveRoot();
  EXPECT_STREQ(RtlSaveRoot(), "saves");
}

// Each case: a folder without a valid marker; whether the ROM may take it.
TEST_F(SaveOwnerTest, AFolderWithoutAValidMarkerGoesToTheRomThatPlainlyOwnsWhatIsInIt) {
  // fill adds files to an empty "saves". game says whether b is the recognised game, and adopts
  // says whether b may take "saves".
  struct Case {
    const char *name;
    void (*fill)(SaveOwnerTest *);
    bool game;
    bool adopts;
  } cases[] = {
      {"empty: the first ROM", [](SaveOwnerTest *) {}, false, true},
      {"only a folder of another ROM beneath it",
       [](SaveOwnerTest *t) { std::filesystem::create_directories("saves/" + t->a.hex); }, false, true},
      {"a battery save: the game", [](SaveOwnerTest *) { write_text("saves/save.srm", "s"); }, true, true},
      {"a battery save: not another ROM", [](SaveOwnerTest *) { write_text("saves/save.srm", "s"); }, false, false},
      {"only a backup: not another ROM", [](SaveOwnerTest *) { write_text("saves/save.srm.bak", "s"); }, false,
       false},
      {"an untagged slot: not another ROM", [](SaveOwnerTest *) { write_text("saves/save5.sav", "s"); }, false,
       false},
      {"a state this ROM made", [](SaveOwnerTest *t) { t->write_state("saves/save5.sav", t->b); }, false, true},
      {"a state another ROM made: not even the game",
       [](SaveOwnerTest *t) {
         // b is the game and a battery save is present, but a state tagged by a is enough to keep
         // b out.
         t->write_state("saves/save5.sav", t->a);
         write_text("saves/save.srm", "s");
       },
       true, false},
      {"states of both: not this one",
       [](SaveOwnerTest *t) {
         t->write_state("saves/save5.sav", t->a);
         t->write_state("saves/saveauto.sav", t->b);
       },
       false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so files from one case cannot decide the next.
    std::filesystem::remove_all("saves");
    std::filesystem::create_directory("saves");
    c.fill(this);
    claim_as(b, c.game);
    // An adopted folder stays the root "saves"; otherwise the root is "saves/" plus b's hex.
    EXPECT_EQ(RtlSaveRoot(), c.adopts ? std::string("saves") : "saves/" + b.hex);
    EXPECT_EQ(text_of("saves/rom.sha256"), c.adopts ? b.hex + "\n" : "");
  }
}

// Not a digest is no marker: such a folder, empty here, goes to the first
// ROM, which rewrites the marker and says so.
TEST_F(SaveOwnerTest, AMarkerThatIsNoDigestNamesNoOwner) {
  // make puts something that is not a digest at the marker path. rewritten says whether the claim
  // replaces it with a's digest.
  struct Case {
    const char *name;
    void (*make)(const std::string &path, const std::string &hex);
    bool rewritten;
  } cases[] = {
      {"empty", [](const std::string &p, const std::string &) { write_text(p, ""); }, true},
      {"63 digits", [](const std::string &p, const std::string &h) { write_text(p, h.substr(1) + "\n"); }, true},
      {"a line after it", [](const std::string &p, const std::string &h) { write_text(p, h + "\nmore\n"); }, true},
      {"a long file", [](const std::string &p, const std::string &h) { write_text(p, h + std::string(500, ' ')); },
       true},
      {"a FIFO", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
      {"a link to /dev/null",
       [](const std::string &p, const std::string &) { std::filesystem::create_symlink("/dev/null", p); }, true},
      {"a folder (left there)", [](const std::string &p, const std::string &) { std::filesystem::create_directory(p); },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("saves");
    std::filesystem::create_directory("saves");
    // For the FIFO case, a claim that opened the marker with a blocking read would wait for a
    // writer forever, so finishing at all is part of the check.
    c.make("saves/rom.sha256", a.hex);
    const std::string said = claim_as(a);
    EXPECT_STREQ(RtlSaveRoot(), "saves");
    // For the folder case nothing is rewritten and no message is checked, but the root is still
    // "saves".
    EXPECT_EQ(claim.marker_repaired, c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(said, "[saves] saves/rom.sha256 named no ROM; the saves in saves are this ROM's (SHA-256 " + a.hex +
                          "): marker rewritten\n");
      EXPECT_EQ(text_of("saves/rom.sha256"), a.hex + "\n");
    }
  }
  // The symlink was replaced, not written through: /dev/null is still a character device.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // A digest in an editor's dress is still the digest.
  std::filesystem::remove_all("saves/rom.sha256");
  // A byte-order mark with CRLF, and blanks around the digest, both still read as a's digest.
  for (const std::string &text : {"\xEF\xBB\xBF" + a.hex + "\r\n", "  " + a.hex + " \t\r\n\r\n"}) {
    write_text("saves/rom.sha256", text);
    write_text("saves/save.srm", "s");
    EXPECT_EQ(claim_as(a), "");
    EXPECT_STREQ(RtlSaveRoot(), "saves");
    // A marker that already names this ROM is left byte for byte as it was.
    EXPECT_EQ(text_of("saves/rom.sha256"), text);
  }
}

TEST_F(SaveOwnerTest, AFolderNamedForARomButMarkedByAnotherIsNotThatRomsToUse) {
  // The folder is named for b but its marker names a, and the top-level folder is marked by a as
  // well.
  const std::string named = "saves/" + b.hex;
  std::filesystem::create_directories(named);
  write_text("saves/rom.sha256", a.hex + "\n");
  write_text(named + "/rom.sha256", a.hex + "\n");
  write_text(named + "/save.srm", "a's save");
  claim_as(b);
  // b gets a folder nested inside the one named for it, named with the first 24 hex digits. a's
  // marker and save stay untouched.
  const std::string own = named + "/" + b.hex.substr(0, 24);
  EXPECT_EQ(RtlSaveRoot(), own);
  EXPECT_EQ(text_of(own + "/rom.sha256"), b.hex + "\n");
  EXPECT_EQ(text_of(named + "/rom.sha256"), a.hex + "\n");
  EXPECT_EQ(text_of(named + "/save.srm"), "a's save");
  // Its own folder without a marker, saves in it: the ROM it is named for.
  std::filesystem::remove(named + "/rom.sha256");
  claim_as(b);
  // With the marker removed, the folder named for b, which holds saves, goes to b.
  EXPECT_EQ(RtlSaveRoot(), named);
}

TEST_F(SaveOwnerTest, AFreshStartCreatesTheFolderAndItsMarker) {
  // With no "saves" folder at all, the claim creates it and writes the marker.
  EXPECT_EQ(claim_as(a), "[saves] saves belongs to this ROM now (SHA-256 " + a.hex + ")\n");
  EXPECT_EQ(text_of("saves/rom.sha256"), a.hex + "\n");
  // A marker written with capitals and a CRLF is still this ROM's.
  std::string upper = a.hex;
  // An uppercase digest followed by CRLF is still read as a's.
  for (char &c : upper) c = (char)std::toupper((unsigned char)c);
  write_text("saves/rom.sha256", upper + "\r\n");
  EXPECT_EQ(claim_as(a), "");
  EXPECT_STREQ(RtlSaveRoot(), "saves");
}

TEST_F(SaveOwnerTest, AHeaderedAndAHeaderlessCopyShareTheirSaves) {
  std::vector<uint8_t> rom(0x10000);
  // A 64 KiB image where byte i is i*13 kept to 8 bits. The headered copy puts 512 bytes of 0xAA
  // in front of it.
  for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 13);
  std::vector<uint8_t> headered(512 + rom.size(), 0xAA);
  std::copy(rom.begin(), rom.end(), headered.begin() + 512);
  uint8_t plain[kRomDigestSize], copier[kRomDigestSize], whole[kRomDigestSize];
  rtl_rom_digest_of(rom.data(), rom.size(), plain);
  rtl_rom_digest_of(headered.data(), headered.size(), copier);
  // The headered and the plain image give the same digest.
  EXPECT_EQ(std::vector<uint8_t>(plain, plain + 32), std::vector<uint8_t>(copier, copier + 32));
  rom[5] ^= 1;
  rtl_rom_digest_of(rom.data(), rom.size(), whole);
  // One flipped bit in the image changes the digest, so matching the headered copy does not make
  // every image match.
  EXPECT_NE(std::vector<uint8_t>(plain, plain + 32), std::vector<uint8_t>(whole, whole + 32));
}

TEST_F(SaveOwnerTest, ATagNamesTheRomThatMadeTheState) {
  uint8_t tag[kRomTagSize];
  // Making a tag needs a current digest.
  EXPECT_FALSE(rtl_rom_tag_make(tag));  // no ROM, no tag
  rtl_rom_digest_set(a.bytes);
  ASSERT_TRUE(rtl_rom_tag_make(tag));
  std::vector<uint8_t> file(100 + kRomTagSize, 0x42);
  // The tag is placed after 100 filler bytes.
  std::copy(tag, tag + kRomTagSize, file.begin() + 100);

  size_t length = 0;
  EXPECT_EQ(rtl_rom_tag_check(file.data(), file.size(), &length), kRomTagThisRom);
  // length reports the bytes before the tag: 100.
  EXPECT_EQ(length, 100u);
  rtl_rom_digest_set(b.bytes);
  EXPECT_EQ(rtl_rom_tag_check(file.data(), file.size(), &length), kRomTagOtherRom);
  EXPECT_EQ(length, 100u);
  rtl_rom_digest_set(nullptr);
  // With no digest set, a valid tag counts as another ROM's.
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
  // Flipping the tag's byte at offset 8, or its first byte, each leaves something that is not a
  // tag.
  cases[2].bytes[100 + 8] ^= 1;
  cases[3].bytes[100] ^= 1;
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rtl_rom_tag_check(c.bytes.data(), c.bytes.size(), &length), kRomTagNone);
    // When no tag is found, length is the whole buffer.
    EXPECT_EQ(length, c.bytes.size());
  }
}

}  // namespace
