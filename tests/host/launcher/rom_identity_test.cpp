// The ROM identity check on generated images: codes 0-4 with their exact
// messages, headers, archives, catalog rows and the header description.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rom_identity.h"
#include "base/digest/digest.h"
#include "support/config_fixture.h"
#include "support/rom_image.h"

namespace {

// Hashes the bytes from offset skip to the end and returns the digest as 64 lowercase hex digits,
// the form the checks below compare against; skip must not exceed the vector's size.
std::string sha256_hex(const std::vector<uint8_t> &b, size_t skip = 0) {
  uint8_t d[32];
  sha256_compute(b.data() + skip, b.size() - skip, d);
  char out[65];
  // Each snprintf writes two digits and a terminator into three bytes, so the last call puts the
  // string's end at out[64].
  for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

std::string upper(std::string s) {
  // The cast to unsigned char keeps toupper away from negative char values, for which its
  // behaviour is undefined.
  for (char &c : s) c = (char)toupper((unsigned char)c);
  return s;
}

// A 64 KiB HiROM image with a fixed header; only the fill changes, so images built with different
// fills share a header but differ in every digest. The tests expect this header to be described as
// "BRINMOOR" v1.2 (North America).
std::vector<uint8_t> game_image(uint8_t fill = 0x11) {
  RomImageLayout l;
  l.size = 0x10000;
  l.hirom = true;
  l.map_mode = 0x21;
  l.title = "BRINMOOR";
  l.region = 1;
  l.version = 2;
  l.fill = fill;
  return rom_image_build(l);
}

struct Check {
  int code;
  RomIdentityResult result;
  std::string message;
};

// An empty rows vector passes a count of 0. The 1536-byte buffer is large enough that no message
// checked here is cut; cutting is tested on its own further down.
Check check(const std::vector<uint8_t> &image, const std::string &expected, const char *title,
            const std::vector<RomRevision> &rows = {}, const char *hint = nullptr) {
  Check c{};
  char message[1536];
  c.code = snes_rom_identity_check_image(image.data(), image.size(), rows.data(), (int32_t)rows.size(),
                                         expected.c_str(), title, hint, &c.result, message, sizeof message);
  c.message = message;
  return c;
}

// Code 0 with an uppercase expected digest and no catalog: matched_row stays -1, the CRC-32 comes
// back as eight uppercase hex digits and the SHA-1 as 40.
TEST(RomIdentity, TheExpectedDumpHeaderedOrNot) {
  std::vector<uint8_t> rom = game_image();
  std::string want = sha256_hex(rom);
  Check plain = check(rom, upper(want), "Brinmoor");  // digests compare in any case
  EXPECT_EQ(plain.code, 0);
  EXPECT_EQ(plain.message, "");
  EXPECT_EQ(std::string(plain.result.sha256), want);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", crc32_compute(rom.data(), rom.size()));
  EXPECT_STREQ(plain.result.crc32, crc);
  EXPECT_EQ(std::string(plain.result.sha1).size(), 40u);
  EXPECT_EQ(plain.result.matched_row, -1);

  // 512 bytes of 0xEE before the image act as a copier header; the digest that still matches is
  // the one of the image alone.
  std::vector<uint8_t> headered(512 + rom.size(), 0xEE);
  std::copy(rom.begin(), rom.end(), headered.begin() + 512);
  EXPECT_EQ(check(headered, want, "Brinmoor").code, 0);
}

TEST(RomIdentity, NoExpectationChecksNothing) {
  ConfigFixtureState s;
  write_text_file("empty.sfc", "");
  for (const char *path : {"empty.sfc", "missing.sfc"}) {
    char message[64] = "stale";
    RomIdentityResult r;
    // An empty expected digest turns the check off: even an empty or a missing file gives 0, and
    // the message buffer, seeded with "stale", is cleared.
    EXPECT_EQ(snes_rom_identity_check_file(path, nullptr, 0, "", "Brinmoor", nullptr, &r, message, sizeof message), 0);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(r.matched_row, -1);
  }
  std::vector<uint8_t> rom = game_image();
  EXPECT_EQ(check(rom, "", "Brinmoor").code, 0);
}

TEST(RomIdentity, AnotherKnownDump) {
  std::vector<uint8_t> rom = game_image(0x22), good = game_image();
  std::string want = sha256_hex(good), have = sha256_hex(rom);
  // Row 0 carries the digest of the file under test and a note; row 1 carries the expected digest,
  // so its name is what the message asks for.
  std::vector<RomRevision> rows = {
      {"Brinmoor (Europe)", have.c_str(), nullptr, nullptr, "It runs at 50 Hz."},
      {"Brinmoor (USA)", want.c_str(), nullptr, nullptr, nullptr},
  };
  // Code 1 is a known dump other than the expected one. With a title the message reads "This is
  // <row>. <title> needs <expected row> (SHA-256 ...)", followed by the matched row's note and
  // then the hint.
  Check titled = check(rom, want, "Brinmoor", rows, "Hint text.");
  EXPECT_EQ(titled.code, 1);
  EXPECT_EQ(titled.result.matched_row, 0);
  EXPECT_EQ(titled.message, "This is Brinmoor (Europe). Brinmoor needs Brinmoor (USA) (SHA-256 " + want +
                                "). It runs at 50 Hz. Hint text.");
  // Without a title the short form is used, and neither the row's note nor the hint is added.
  Check plain = check(rom, want, nullptr, rows, "Hint text.");
  EXPECT_EQ(plain.message, "Wrong ROM: this is Brinmoor (Europe). Select Brinmoor (USA) (SHA-256 " + want + ").");

  // A row naming only a CRC-32 matches any file with that CRC; of two rows
  // that match, the one carrying the expected SHA-256 is reported.
  char crc[9];
  // The CRC is written in lowercase while the result reports uppercase, so a row's CRC-32 is
  // expected to compare in any case.
  std::snprintf(crc, sizeof crc, "%08x", crc32_compute(good.data(), good.size()));
  std::vector<RomRevision> crc_rows = {{"By CRC", nullptr, nullptr, crc, nullptr},
                                       {"", want.c_str(), nullptr, crc, nullptr}};
  // Both rows match the file by CRC, and row 1 also holds the expected SHA-256, so the result is
  // code 0 with matched_row 1.
  Check both = check(good, want, "Brinmoor", crc_rows);
  EXPECT_EQ(both.code, 0);
  EXPECT_EQ(both.result.matched_row, 1);
  std::vector<RomRevision> only_crc = {{"By CRC", nullptr, nullptr, crc, nullptr}};
  // No row carries the expected digest, so the message falls back to naming "the original ROM".
  Check by_crc = check(good, std::string(64, 'a'), nullptr, only_crc);
  EXPECT_EQ(by_crc.code, 1);
  EXPECT_EQ(by_crc.message, "Wrong ROM: this is By CRC. Select the original ROM (SHA-256 " + std::string(64, 'a') + ").");
}

TEST(RomIdentity, AnUnknownDumpIsDescribedFromItsHeader) {
  std::vector<uint8_t> rom = game_image(0x33);
  std::string want(64, 'b'), have = sha256_hex(rom);
  // Code 2 is a file that matches no row; the titled message opens with the header sentence, then
  // gives the file's own SHA-256, the expected one and the hint.
  Check titled = check(rom, want, "Brinmoor", {}, "Hint.");
  EXPECT_EQ(titled.code, 2);
  EXPECT_EQ(titled.message,
            "Its header reads \"BRINMOOR\" v1.2 (North America). This file does not match any known dump (its SHA-256 "
            "is " + have +
                "). It may be another revision or region, a hack, a translation or a bad dump. Brinmoor needs the "
                "original ROM (SHA-256 " + want + "). Hint.");
  Check plain = check(rom, want, nullptr);
  EXPECT_EQ(plain.message, "Not a known dump (header \"BRINMOOR\" v1.2, North America). Select the original ROM "
                           "(SHA-256 " + want + ").");

  // A patched byte breaks the checksum.
  rom[0x100] ^= 0xFF;
  char sentence[256];
  // Returns 1 when a header is found. The flipped byte leaves the title and version readable but
  // breaks the checksum, which the sentence then reports.
  ASSERT_EQ(snes_rom_describe_header(rom.data(), rom.size(), sentence, sizeof sentence), 1);
  EXPECT_STREQ(sentence, "Its header reads \"BRINMOOR\" v1.2 (North America), but its checksum no longer matches, so "
                         "it has been patched or is a bad dump.");
  EXPECT_EQ(check(rom, want, nullptr).message,
            "Not a known dump (header \"BRINMOOR\" v1.2, North America, checksum mismatch). Select the original ROM "
            "(SHA-256 " + want + ").");

  // One byte: too short for any archive test or header.
  Check tiny = check({0x50}, want, nullptr);
  // A single byte is still code 2, but with no header description at all.
  EXPECT_EQ(tiny.code, 2);
  EXPECT_EQ(tiny.message, "Not a known dump. Select the original ROM (SHA-256 " + want + ").");
}

// The low-mapped image gets a HiROM header copied over its last 64 bytes, so both mappings hold a
// plausible header; the expectation shows the low one described. In it the title's double quotes
// become spaces, with no space left before the closing quote.
TEST(RomIdentity, EqualScoresAreDescribedFromTheLowMapping) {
  RomImageLayout l;
  l.size = 0x10000;
  l.title = "LOW \"QUOTED\"";
  std::vector<uint8_t> rom = rom_image_build(l);
  l.hirom = true;
  l.map_mode = 0x21;
  l.title = "HIGH";
  std::vector<uint8_t> high = rom_image_build(l);
  // Only the 64 bytes from 0xFFC0 are copied, so the low image keeps its own header and gains a
  // second one.
  std::copy(high.begin() + 0xFFC0, high.begin() + 0x10000, rom.begin() + 0xFFC0);
  char sentence[256];
  ASSERT_EQ(snes_rom_describe_header(rom.data(), rom.size(), sentence, sizeof sentence), 1);
  EXPECT_EQ(std::string(sentence).substr(0, 34), "Its header reads \"LOW  QUOTED\" v1.");
  std::vector<uint8_t> blank(0x10000, 0);
  // An all-zero image has no readable header: the result is 0 and the sentence is cleared.
  EXPECT_EQ(snes_rom_describe_header(blank.data(), blank.size(), sentence, sizeof sentence), 0);
  EXPECT_STREQ(sentence, "");
}

TEST(RomIdentity, ArchivesWhateverTheirSize) {
  struct Case {
    std::vector<uint8_t> head;
    const char *kind;
  } cases[] = {{{'P', 'K', 3, 4}, "ZIP"},
               {{'P', 'K', 5, 6}, "ZIP"},
               {{'P', 'K', 7, 8}, "ZIP"},
               {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
               {{'R', 'a', 'r', '!', 0x1A, 0x07, 0x01}, "RAR"},
               {{0x1F, 0x8B}, "gzip"}};
  std::string want(64, 'c');
  for (const Case &c : cases) {
    // Each archive is tried at the length of its magic bytes alone and at 512 plus 3 KiB, the size
    // of a copier-headered file; code 3 is expected at both sizes.
    for (size_t size : {c.head.size(), (size_t)(512 + 1024 * 3)}) {
      std::vector<uint8_t> file = c.head;
      file.resize(size, 0x44);
      Check titled = check(file, want, "Brinmoor");
      EXPECT_EQ(titled.code, 3) << c.kind;
      EXPECT_STREQ(titled.result.archive_kind, c.kind);
      EXPECT_EQ(titled.message, std::string("This is a ") + c.kind +
                                    " archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                                    "was inside.");
      EXPECT_EQ(check(file, want, nullptr).message,
                std::string("This is a ") + c.kind + " archive: extract the ROM from it first.");
    }
  }
  // An archive whose digests a catalog row names is that row's dump.
  std::vector<uint8_t> zip = {'P', 'K', 3, 4, 9, 9};
  std::string zip_sha = sha256_hex(zip);
  std::vector<RomRevision> rows = {{"Packed", zip_sha.c_str(), nullptr, nullptr, nullptr}};
  // A catalog match comes before archive detection: a ZIP whose SHA-256 a row names gets code 1,
  // not 3.
  EXPECT_EQ(check(zip, want, nullptr, rows).code, 1);
}

TEST(RomIdentity, EmptyAndUnreadableFiles) {
  ConfigFixtureState s;
  write_text_file("empty.sfc", "");
  mkdir("folder.sfc", 0755);
  // Opening a FIFO for reading blocks until a writer appears, so the check has to classify the
  // pipe without reading it, or this test would hang.
  mkfifo("pipe.sfc", 0600);
  std::string want(64, 'd');
  struct Case {
    const char *path, *title, *message;
  } cases[] = {{"empty.sfc", "Brinmoor", "This file is empty."},
               {"empty.sfc", nullptr, "Cannot read this file (it is empty)."},
               {"missing.sfc", "Brinmoor", "This file could not be read. It may have been moved or deleted."},
               {"missing.sfc", nullptr, "Cannot read this file."},
               {"folder.sfc", nullptr, "Cannot read this file."},
               {"folder.sfc", "Brinmoor", "This is a folder, not a ROM file."},
               {"pipe.sfc", "Brinmoor",
                "This is not a regular file but a FIFO, a device or a socket, which cannot be read as a ROM."}};
  for (const Case &c : cases) {
    char message[256];
    RomIdentityResult r;
    EXPECT_EQ(snes_rom_identity_check_file(c.path, nullptr, 0, want.c_str(), c.title, nullptr, &r, message,
                                           sizeof message),
              4)
        << c.path;
    EXPECT_STREQ(message, c.message);
    // The code is stored in the result as well as returned.
    EXPECT_EQ(r.code, 4);
  }
}

TEST(RomIdentity, MessagesAreCutToTheBuffer) {
  std::vector<uint8_t> rom = game_image(0x55);
  char message[24];
  RomIdentityResult r;
  EXPECT_EQ(snes_rom_identity_check_image(rom.data(), rom.size(), nullptr, 0, std::string(64, 'e').c_str(),
                                          "Brinmoor", "hint", &r, message, sizeof message),
            2);
  // 24 bytes hold the first 23 characters and a terminator: the message is cut, not dropped.
  EXPECT_EQ(std::string(message), "Its header reads \"BRINM");
  // Without a message buffer the code still comes back.
  EXPECT_EQ(snes_rom_identity_check_image(rom.data(), rom.size(), nullptr, 0, std::string(64, 'e').c_str(), nullptr,
                                          nullptr, nullptr, nullptr, 0),
            2);
}

TEST(RomIdentity, RevisionLookups) {
  RomRevision rows[] = {{"a", "AB", nullptr, nullptr, nullptr}, {"b", nullptr, nullptr, nullptr, nullptr}};
  // A SHA-256 lookup matches "AB" against "ab", so digests compare in any case; no rows, a count
  // of 0 or a null digest give -1.
  EXPECT_EQ(snes_rom_revision_find_sha256(rows, 2, "ab"), 0);
  EXPECT_EQ(snes_rom_revision_find_sha256(rows, 0, "ab"), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(nullptr, 2, "ab"), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(rows, 2, nullptr), -1);
  // A row with no digest matches nothing, whatever digests it is given.
  EXPECT_EQ(snes_rom_revision_matches(&rows[1], "x", "y", "z"), 0);  // names no digest
  EXPECT_EQ(snes_rom_revision_matches(nullptr, "x", "y", "z"), 0);
  EXPECT_EQ(snes_rom_revision_matches(&rows[0], "aB", "y", "z"), 1);
}

}  // namespace
