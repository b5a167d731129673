// The catalog, identity request and candidate start-up builds from the game
// descriptor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/game_descriptor.h"
#include "host/launcher/rom_request.h"
#include "support/config_fixture.h"

namespace {

// 64 hex digits, a well-formed SHA-256 for the expected dump.
const char kSha[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST(RomRequest, CatalogGetsARowForTheExpectedDump) {
  RomRevision known[] = {{"Brinmoor (Europe)", "ee", nullptr, nullptr, nullptr}};
  DesktopGameDescriptor d = {};
  d.display_name = "Brinmoor";
  d.region = "USA";
  d.expected_sha256 = kSha;
  d.expected_crc32 = "XYZ12345";  // malformed: no expectation, but the row is still added
  d.rom_catalog = known;
  d.rom_catalog_count = 1;
  int32_t count = 0;
  // The rows come back in one allocation, released with free. The descriptor's own catalog comes
  // first, then a row for the expected dump named "<display name> (<region>)", which gets the CRC
  // as given even when it is malformed.
  RomRevision *rows = game_rom_catalog_build(&d, &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(rows[0].name, "Brinmoor (Europe)");
  EXPECT_STREQ(rows[1].name, "Brinmoor (USA)");
  EXPECT_STREQ(rows[1].sha256, kSha);
  EXPECT_STREQ(rows[1].crc32, "XYZ12345");
  RomIdentity request = game_rom_identity_request(&d, rows, count);
  // A malformed CRC leaves the request with no expected SHA-256 at all, even though the SHA-256
  // itself is well formed.
  EXPECT_EQ(request.expected_sha256, nullptr);
  EXPECT_STREQ(request.title, "Brinmoor");
  EXPECT_STREQ(request.hint, kDefaultLauncherHint);
  std::free(rows);

  d.region = "";
  d.expected_crc32 = "A3C5E17B";
  rows = game_rom_catalog_build(&d, &count);
  // With an empty region, the added row is named by the display name alone.
  EXPECT_STREQ(rows[1].name, "Brinmoor");
  d.launcher_hint = "";  // an empty hint is no hint: the default stands
  request = game_rom_identity_request(&d, rows, count);
  EXPECT_STREQ(request.expected_sha256, kSha);
  EXPECT_STREQ(request.hint, kDefaultLauncherHint);
  std::free(rows);

  known[0].sha256 = kSha;  // already in the catalog: no extra row
  rows = game_rom_catalog_build(&d, &count);
  // A catalog row that already carries the expected SHA-256 stops the extra row from being added.
  EXPECT_EQ(count, 1);
  std::free(rows);
}

TEST(RomRequest, CandidateFromTheCommandLineOrTheWorkingDirectory) {
  ConfigFixtureState s;
  DesktopGameDescriptor d = {};
  d.rom_filename = "Brinmoor (USA).sfc";
  char out[1024];
  // A path given on the command line is returned as it stands.
  EXPECT_EQ(game_rom_candidate(&d, "given.sfc", out, sizeof out), 1);
  EXPECT_STREQ(out, "given.sfc");
  // No file named rom_filename exists yet, so the empty argument finds no candidate.
  EXPECT_EQ(game_rom_candidate(&d, "", out, sizeof out), 0);
  write_text_file("Brinmoor (USA).sfc", "x");
  // Once rom_filename exists in the working directory, it is the candidate.
  EXPECT_EQ(game_rom_candidate(&d, nullptr, out, sizeof out), 1);
  EXPECT_STREQ(out, "Brinmoor (USA).sfc");
}

}  // namespace
