#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "support/saved_env.h"
#include "support/temp_dir.h"

namespace {

// With dialogs switched off the box goes to standard error and never waits.
TEST(MessageBox, FallsBackToStandardErrorWhenDialogsAreOff) {
  setenv("HALVEX_NO_DIALOGS", "1", 1);
  testing::internal::CaptureStderr();
  halvex_message_box("Wrong ROM", "This is another dump.\n\nPlease select the correct ROM file.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Wrong ROM] This is another dump.\n\nPlease select the correct ROM file.\n");
}

// A Wayland desktop without zenity (SDL 2 has no box of its own there), the
// game's window open: the box cannot reach the screen, so its words are said
// on it, after standard error, and as a warning about saves when the box is
// one. Dialogs switched off stay on standard error alone.
TEST(MessageBox, ABoxThatCannotReachTheScreenIsSaidOnIt) {
  TempDir empty;
  SavedEnv env;
  env.unset("HALVEX_NO_DIALOGS");
  env.unset("DISPLAY");
  env.set("WAYLAND_DISPLAY=wayland-halvex-test");
  env.set("PATH=" + empty.path);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("Brinmoor", 0, 0, 256, 224, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  snes_osd_reset();
  snes_osd_push_notice("Software OpenGL: HD mode 7 off", 5000);
  testing::internal::CaptureStderr();
  halvex_message_box("Battery save cannot be read", "The battery save saves/save.srm cannot be read.", true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[Battery save cannot be read] The battery save saves/save.srm cannot be read.\n"),
            std::string::npos);
  EXPECT_STREQ(snes_osd_message(), "Battery save cannot be read\nThe battery save saves/save.srm cannot be read.");

  snes_osd_reset();
  env.set("HALVEX_NO_DIALOGS=1");
  testing::internal::CaptureStderr();
  halvex_message_box("Wrong ROM", "This is another dump.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Wrong ROM] This is another dump.\n");
  EXPECT_STREQ(snes_osd_message(), "");
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

namespace {

TEST(MessageBox, LongLinesWrapAtTheWidthAndTheTextsOwnBreaksStay) {
  struct Case {
    const char *name;
    const char *text;
    int width;
    const char *wrapped;
  } cases[] = {
      {"fits", "short line\n\nnext", 20, "short line\n\nnext"},
      {"breaks at the last blank", "one two three four", 9, "one two\nthree\nfour"},
      {"a blank right after the width", "abcd efgh", 4, "abcd\nefgh"},
      {"runs of blanks at a break go", "one    two", 5, "one\ntwo"},
      {"alignment in short lines stays", "Got:      0000\nExpected: 1111", 20, "Got:      0000\nExpected: 1111"},
      {"a word longer than a line is cut", "a 0123456789abcdef x", 6, "a\n012345\n6789ab\ncdef x"},
      {"a path breaks after its folders", "in /home/player/games/saves/save.srm now", 18,
       "in\n/home/player/\ngames/saves/\nsave.srm now"},
      {"a path that fits a line stays whole", "in /home/player/save.srm now", 22, "in\n/home/player/save.srm\nnow"},
      {"a slash only at the start does not help", "/abcdefghij", 5, "/abcd\nefghi\nj"},
      {"UTF-8 counts as one character", "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 5,
       "\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
      {"a dash between words", "Brinmoor \xE2\x80\x94 Launcher", 10, "Brinmoor \xE2\x80\x94\nLauncher"},
      {"empty", "", 10, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_box_wrap(c.text, c.width), c.wrapped);
  }
  EXPECT_EQ(message_box_wrap(nullptr, 10), "");
}

// A path of thousands of characters made a box taller than the screen, its
// OK button below it: a word longer than the cap keeps its start and its
// end (the file's name) around "...", cut after and before a slash where
// that gives up at most half of either; everything else stays.
TEST(MessageBox, AWordLongerThanTheCapIsShortenedInTheMiddle) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  auto times = [](const std::string &part, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += part;
    return out;
  };
  struct Case {
    const char *name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"a word at the cap stays", times("a", 20) + " b", times("a", 20) + " b"},
      {"a longer one is cut in its middle", "x " + times("a", 10) + times("b", 11) + " y",
       "x " + times("a", 8) + "..." + times("b", 9) + " y"},
      {"a path is cut after and before a slash", "in /aaa/bbbbbb/cccccccccccc/dd/eee.sfc.", "in /aaa/.../eee.sfc."},
      {"a slash too far from the cut is not taken", "/" + times("a", 30), "/" + times("a", 7) + "..." + times("a", 9)},
      {"UTF-8 counts as one character", times(e, 25), times(e, 8) + "..." + times(e, 9)},
      {"line breaks and runs of blanks stay", "a  " + times("b", 21) + "\n\nc",
       "a  " + times("b", 8) + "..." + times("b", 9) + "\n\nc"},
      {"empty", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_box_shorten(c.text.c_str(), 20), c.shown);
  }
  EXPECT_EQ(message_box_shorten(nullptr, 20), "");

  // A path of 3000 characters at the box's cap: the folders it starts and
  // ends with, whole, the file's name last.
  std::string deep = "/home/player";
  while (deep.size() < 3000) deep += "/folder-" + std::to_string(deep.size());
  const std::string file = deep + "/game.sfc";
  const std::string shown = message_box_shorten(file.c_str(), kMessageBoxPathMax);
  EXPECT_LE(shown.size(), (size_t)kMessageBoxPathMax);
  EXPECT_GE(shown.size(), (size_t)kMessageBoxPathMax / 2);
  const size_t join = shown.find("/.../");
  ASSERT_NE(join, std::string::npos) << shown;
  EXPECT_EQ(file.compare(0, join + 1, shown, 0, join + 1), 0) << shown;
  const std::string end = shown.substr(join + 4);
  EXPECT_EQ(file.compare(file.size() - end.size(), end.size(), end), 0) << shown;
  EXPECT_EQ(end.substr(end.size() - 9), "/game.sfc");
}

// The message a wrong dump gave on one line of 400 characters: every line of
// the box now fits the width, and no word is lost.
TEST(MessageBox, ARomMessageFitsTheBoxWidth) {
  const std::string message =
      "Its header reads \"BRINMOOR\" v1.0 (North America). This file does not match any known dump (its SHA-256 is "
      "9b2f0c7e1a4d5b6c8e9f00112233445566778899aabbccddeeff001122334455). It may be another revision or region, a "
      "hack, a translation or a bad dump. Brinmoor needs Brinmoor (USA). Headered (.smc) and headerless (.sfc) "
      "copies of the right dump both work; renaming a file does not change which dump it is.\n\nPlease select the "
      "correct ROM file.";
  const std::string wrapped = message_box_wrap(message.c_str(), kMessageBoxWidth);
  size_t start = 0, lines = 0;
  std::string words;
  for (;;) {
    size_t end = wrapped.find('\n', start);
    std::string line = wrapped.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(line.size(), (size_t)kMessageBoxWidth) << line;
    words += (words.empty() || line.empty() ? "" : " ") + line;
    lines++;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_GE(lines, 7u);
  // Joined again with blanks, the text is the message with its paragraph
  // break written as a blank.
  std::string flat = message;
  flat.replace(flat.find("\n\n"), 2, " ");
  EXPECT_EQ(words, flat);
}

}  // namespace
