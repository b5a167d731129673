// keybinds.ini: defaults, reading, aliases, writing and the pad words.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/exe_paths.h"
#include "host/config/keybinds.h"
#include "host/config/settings_folder.h"
#include "support/config_fixture.h"

namespace {

const char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

const char kDefaultSection[] =
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\nstart   = Return\n"
    "select  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\nright   = Right\n\n";

std::string init_in(const std::string &dir) {
  testing::internal::CaptureStdout();
  keybinds_init((dir + "/brinmoor").c_str());
  return testing::internal::GetCapturedStdout();
}

TEST(Keybinds, MissingFileIsWrittenWithTheDefaults) {
  ConfigFixtureState s;
  EXPECT_EQ(init_in(s.dir.path), "[Keybinds] Wrote " + s.dir.path + "/keybinds.ini\n");
  EXPECT_EQ(read_text_file("keybinds.ini"),
            std::string(kHeader) + "[player1]\n" + kDefaultSection + "[player2]\n" + kDefaultSection);
  EXPECT_EQ(keybinds_get_button(2, 6), SDL_SCANCODE_RETURN);
  EXPECT_EQ(keybinds_get_button(3, 0), 0);
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(7), "select");
  EXPECT_STREQ(keybinds_button_name(12), "?");
}

// keybinds.ini saved as UTF-16 (an editor's "Unicode"): none of its lines
// is read, the defaults are in force, and a save leaves the file as it was.
TEST(Keybinds, AFileSavedAsUtf16IsNotReadNorWrittenOver) {
  ConfigFixtureState s;
  static const char kBytes[] = "\xFF\xFE[\0p\0l\0a\0y\0e\0r\0" "1\0]\0\n\0a\0=\0Q\0\n\0";
  const std::string utf16(kBytes, sizeof kBytes - 1);
  write_text_file("keybinds.ini", utf16);
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_in(s.dir.path), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is saved as UTF-16"), std::string::npos);
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);
  keybinds_set_button(1, 0, SDL_SCANCODE_Q);
  keybinds_save();
  EXPECT_EQ(read_text_file("keybinds.ini"), utf16);
}

TEST(Keybinds, ReadingSectionsKeysAndAliases) {
  ConfigFixtureState s;
  write_text_file("keybinds.ini",
                  "; comment\n"
                  "a = Q\n"  // before any section: ignored
                  "[player2]\n"
                  "  A = Space  \n"
                  "start = enter\n"
                  "select = Nonsense\n"
                  "up = None\n"
                  "bogus = W\n"
                  "novalue\n"
                  "[Player3]\n"
                  "a = W\n"
                  "[player5]\n"
                  "a = None\nb = None\nx = None\ny = None\nl = None\nr = None\n"
                  "start = None\nselect = None\nup = None\ndown = None\nleft = None\nright = None\n"
                  "[player6]\n"
                  "l = lshift\n");
  EXPECT_EQ(init_in(s.dir.path), "[Keybinds] Loaded " + s.dir.path + "/keybinds.ini\n");
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);  // player 1 untouched
  EXPECT_EQ(keybinds_get_button(2, 0), SDL_SCANCODE_SPACE);
  EXPECT_EQ(keybinds_get_button(2, 6), SDL_SCANCODE_RETURN);
  EXPECT_EQ(keybinds_get_button(2, 7), 0);
  EXPECT_EQ(keybinds_get_button(2, 8), 0);
  EXPECT_EQ(keybinds_get_button(2, 9), SDL_SCANCODE_DOWN);  // not mentioned: default
  EXPECT_EQ(keybinds_get_button(3, 0), 0);                 // [Player3] selects nothing
  EXPECT_EQ(keybinds_get_button(6, 4), SDL_SCANCODE_LSHIFT);

  keybinds_save();
  std::string text = read_text_file("keybinds.ini");
  std::string none_section = "[player5]\n";
  for (const char *name : {"a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right"}) {
    char line[32];
    std::snprintf(line, sizeof line, "%-7s = None\n", name);
    none_section += line;
  }
  EXPECT_NE(text.find(none_section + "\n[player6]\n"), std::string::npos);
  EXPECT_EQ(text.find("[player3]"), std::string::npos);
  EXPECT_NE(text.find("[player2]\na       = Space\n"), std::string::npos);
}

// An editor's "UTF-8 with BOM" before the first section: the section is read
// like any other, and a rewrite keeps the mark.
TEST(Keybinds, AByteOrderMarkIsSkippedAndKept) {
  ConfigFixtureState s;
  write_text_file("keybinds.ini", "\xEF\xBB\xBF[player1]\r\na = Space\r\n");
  init_in(s.dir.path);
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_SPACE);
  keybinds_save();
  std::string text = read_text_file("keybinds.ini");
  EXPECT_EQ(text.substr(0, 3 + sizeof kHeader - 1), std::string("\xEF\xBB\xBF") + kHeader);
  EXPECT_NE(text.find("[player1]\na       = Space\n"), std::string::npos);
  // A file without one gets none.
  write_text_file("keybinds.ini", "[player1]\na = Space\n");
  init_in(s.dir.path);
  keybinds_save();
  EXPECT_EQ(read_text_file("keybinds.ini").substr(0, sizeof kHeader - 1), kHeader);
}

// A NUL byte ends neither a line nor the file: before a header it is passed
// over as a blank is, so player 2's keys stay player 2's; one among a
// line's characters makes the line one that is said and not read.
TEST(Keybinds, ANulByteLosesNoLineAfterIt) {
  ConfigFixtureState s;
  write_text_file("keybinds.ini", std::string("[player1]\n# mine \0\na = Q\n\0[player2]\na = Space\nb\0 = W\n"
                                              "[play\0er3]\na = E\n",
                                              70));
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_in(s.dir.path), "[Keybinds] Loaded " + s.dir.path + "/keybinds.ini\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] " + s.dir.path + "/keybinds.ini:6: the line holds a NUL byte; it is not read\n"
            "[Keybinds] " + s.dir.path + "/keybinds.ini:7: the line holds a NUL byte; it is not read\n");
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_Q);
  EXPECT_EQ(keybinds_get_button(2, 0), SDL_SCANCODE_SPACE);
  EXPECT_EQ(keybinds_get_button(2, 1), SDL_SCANCODE_Z);  // the NUL line leaves b's default
  EXPECT_EQ(keybinds_get_button(3, 0), 0);               // a header with a NUL byte names no player
}

// The white space around a line's text is passed over, a vertical tab or a
// form feed (an editor's page break) too, though config.ini keeps them.
TEST(Keybinds, AVerticalTabOrAFormFeedAroundALineIsABlank) {
  ConfigFixtureState s;
  write_text_file("keybinds.ini", "\f[player1]\v\n\va = Q\f\n\fb = W \v\r\n");
  init_in(s.dir.path);
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_Q);
  EXPECT_EQ(keybinds_get_button(1, 1), SDL_SCANCODE_W);
}

// keybinds.ini beside config.ini, in a folder whose path leaves no room for
// the name: refused with a line, the defaults in force, and nothing written,
// never a keybinds.ini in the working directory in its place.
TEST(Keybinds, APathThatWouldNotFitIsRefusedNotMoved) {
  ConfigFixtureState s;
  const std::string folder = s.dir.path + "/" + std::string(4090, 'f');
  settings_folder_set(folder.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_in(s.dir.path), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Keybinds] keybinds.ini cannot be kept in " + folder +
                ": its path would be longer than the 4095 characters a path may have; the default bindings are "
                "used, and none are saved\n");
  EXPECT_EQ(keybinds_get_button(1, 0), SDL_SCANCODE_X);
  keybinds_save();
  settings_folder_set(nullptr);
  EXPECT_EQ(access("keybinds.ini", F_OK), -1);
}

TEST(Keybinds, PadWordsOfHeldKeys) {
  ConfigFixtureState s;
  init_in(s.dir.path);
  uint8_t state[SDL_NUM_SCANCODES] = {};
  state[SDL_SCANCODE_X] = 1;      // a
  state[SDL_SCANCODE_RIGHT] = 1;  // right
  EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x0180);
  EXPECT_EQ(keybinds_read_player(state, 1), 0x0018);
  EXPECT_EQ(keybinds_read_player_runner(state, 0), 0x0180);  // other numbers mean player 1
  EXPECT_EQ(keybinds_read_player_runner(state, 3), 0);
  EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0);
  keybinds_set_button(2, 0, SDL_SCANCODE_RIGHT);
  EXPECT_EQ(keybinds_read_player_runner(state, 2), 0x0180);
  keybinds_set_button(2, 12, SDL_SCANCODE_Z);  // no such row
  keybinds_reset_player(2);
  EXPECT_EQ(keybinds_get_button(2, 0), SDL_SCANCODE_X);
}

TEST(Keybinds, ARelativeProgramPathMeansTheRealExecutablesDirectory) {
  ConfigFixtureState s;
  char expected[1024];
  ASSERT_EQ(halvex_exe_dir_path("keybinds.ini", expected, sizeof expected), 1);
  bool existed = access(expected, F_OK) == 0;
  testing::internal::CaptureStdout();
  keybinds_init("./brinmoor");
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(keybinds_path(), expected);
  EXPECT_NE(access("keybinds.ini", F_OK), 0);  // nothing in the working directory
  if (!existed) std::remove(expected);
}

}  // namespace
