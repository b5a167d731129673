// The box start-up shows when no picture output can be made: the output that
// failed, SDL's reason (or that it gave none), and the setting that picks
// another of the outputs not yet tried.
#include <gtest/gtest.h>

#include <string>

#include "host/render/output_failure.h"

namespace {

TEST(OutputFailure, TheBoxNamesTheOutputTheReasonAndTheSettingThatPicksAnother) {
  struct Case {
    const char *name;
    const char *output, *reason, *replaced, *replaced_reason;
    bool renderer_named;
    const char *text;
  } cases[] = {
      {"the default output", "SDL-Software", "", nullptr, nullptr, false,
       "The SDL-Software output could not be created: SDL gave no reason.\n\nAnother output may work on this "
       "system: in the [Graphics] section of /games/config.ini, set OutputMethod to SDL or OpenGL."},
      {"a Renderer line wins over OutputMethod", "SDL", "No available video device", nullptr, nullptr, true,
       "The SDL output could not be created: No available video device.\n\nAnother output may work on this "
       "system: in the [Graphics] section of /games/config.ini, empty the Renderer line and set OutputMethod to "
       "SDL-Software or OpenGL."},
      {"OpenGL, then SDL in its place", "SDL", "Couldn't find matching render driver", "OpenGL",
       "Could not create GLES window surface", false,
       "The OpenGL output could not be created (Could not create GLES window surface), nor the SDL output tried "
       "in its place: Couldn't find matching render driver.\n\nAnother output may work on this system: in the "
       "[Graphics] section of /games/config.ini, set OutputMethod to SDL-Software."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char text[2048];
    output_failure_text(text, sizeof text, c.output, c.reason, c.replaced, c.replaced_reason, "/games/config.ini",
                        c.renderer_named);
    EXPECT_EQ(std::string(text), c.text);
  }
}

// Only a size past SDL's limit on either side makes WindowSize the setting
// to change; the box then says the limit.
TEST(OutputFailure, AWindowPastSdlsSizeLimitNamesWindowSize) {
  EXPECT_FALSE(window_size_over_limit(16384, 16384));
  EXPECT_TRUE(window_size_over_limit(16385, 2000));
  EXPECT_TRUE(window_size_over_limit(640, 16385));
  char text[2048];
  window_size_failure_text(text, sizeof text, 16385, 2000, "Window is too large.", "/games/config.ini");
  EXPECT_EQ(std::string(text),
            "The game's window of 16385 x 2000 pixels could not be created: Window is too large.\n\nSDL makes no "
            "window wider or taller than 16384 pixels: in the [Graphics] section of /games/config.ini, set "
            "WindowSize to a smaller size (such as 1024x768), or to Auto.");
}

}  // namespace
