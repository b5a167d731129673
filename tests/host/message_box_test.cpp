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
