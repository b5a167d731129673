// End to end, on the length of a ROM's path: the brinmoor executable plays a
// ROM at any path the system opens (up to 4095 characters), named by its
// full path, remembered in rom.cfg, or named relative to a working directory
// of such a path; a path the system itself refuses as too long is said to
// be too long, never a file that may have been moved or deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace rom_path_length {

struct RomPathLength : ::testing::Test {
  TempDir dir;
  std::string home;
  void SetUp() override {
    home = std::filesystem::current_path().string();
    std::filesystem::copy_file(HALVEX_BRINMOOR_EXE, "brinmoor");
  }
};

// The log's note of the ROM played, printed as the crash report's ring keeps
// it: its first 191 characters.
std::string resolved_note(const std::string &rom) { return ("rom resolved: " + rom).substr(0, 191) + "\n"; }

// Before, every such start ended with exit code 1 and "[ROM unreadable] This
// file could not be read. It may have been moved or deleted.": the path was
// cut to 1023 characters on its way to the check.
TEST_F(RomPathLength, ARomAtAPathOfMoreThan1024CharactersPlaysAndIsRemembered) {
  std::string folder = home;
  while (folder.size() < 1100) folder += "/" + std::string(200, 'd');
  std::filesystem::create_directories(folder);
  // A ROM that adds one to the first byte of battery RAM at every start.
  std::filesystem::copy_file(test_rom_path("boot_counter_hirom"), folder + "/a.sfc");
  const std::string rom = folder + "/a.sfc";
  ASSERT_GE(rom.size(), 1100u);

  ProgramRun named = program_run_headless({rom}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(named.exit_code, 0) << named.err;
  EXPECT_NE(named.err.find(resolved_note(rom)), std::string::npos) << named.err;
  EXPECT_EQ(program_file_text("rom.cfg"), rom + "\n");

  ProgramRun remembered = program_run_headless({}, {"HALVEX_RUN_FRAMES=5"});
  ASSERT_EQ(remembered.exit_code, 0) << remembered.err;
  EXPECT_NE(remembered.err.find(resolved_note(rom)), std::string::npos) << remembered.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm").at(0), 2);

  // Started inside that folder with the ROM's own name: the program (a link
  // to the one beside the test) keeps its settings and saves in its own
  // folder, and the name still means the file beside the player.
  std::filesystem::create_symlink(home + "/brinmoor", folder + "/brinmoor");
  std::filesystem::current_path(folder);
  ProgramRun relative = program_run_headless({"a.sfc"}, {"HALVEX_RUN_FRAMES=5"});
  std::filesystem::current_path(home);
  ASSERT_EQ(relative.exit_code, 0) << relative.err;
  EXPECT_NE(relative.err.find(resolved_note(rom)), std::string::npos) << relative.err;
  EXPECT_EQ(read_file_bytes("saves/save.srm").at(0), 3);
}

TEST_F(RomPathLength, APathTheSystemRefusesIsSaidToBeTooLong) {
  std::string deep = home;
  while (deep.size() < 4200) deep += "/" + std::string(200, 'e');
  struct Case {
    const char *what;
    std::string path;
  } cases[] = {
      {"longer than any path", deep + "/a.sfc"},
      {"a name longer than any name", home + "/" + std::string(300, 'n') + ".sfc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun r = program_run_headless({c.path}, {"HALVEX_RUN_FRAMES=5"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("[ROM unreadable] This file could not be read: its path is too long (" +
                         std::to_string(c.path.size()) +
                         " characters; the system opens at most 4095, and at most 255 in one folder or file name)."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("moved or deleted"), std::string::npos) << r.err;
  }
}

}  // namespace rom_path_length
