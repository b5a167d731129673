// The window's border put on or taken off through SDL on an X display of the
// test's own (Xvfb), as a window manager taking the window into its frame
// unmaps it and maps it again meanwhile.
// GoogleTest comes before SDL's window-manager header: that one brings in
// X11's, whose macros (None, Bool, Status) break GoogleTest's own names.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <string>

#include "host/render/window_frame.h"
#include "support/fresh_process.h"
#include "support/own_display.h"
#include "support/saved_env.h"
#include "support/x11_window.h"

namespace {

// Reads SDL's events until the window's flags under `mask` are `want`, a
// few seconds at most.
bool flags_come_to(SDL_Window *window, Uint32 mask, Uint32 want) {
  for (int i = 0; i < 500; i++) {
    SDL_PumpEvents();
    if ((SDL_GetWindowFlags(window) & mask) == want) return true;
    SDL_Delay(10);
  }
  return false;
}

// SDL read the unmapping as the window hidden and minimised, and its own
// change of the border took the notice of the window mapped again off the
// queue, unread: SDL held the window hidden and minimised for good, and its
// renderer drew nothing more into it. The window is shown to SDL again.
// SDL's X11 video, started and quit in a process, leaves SDL there in a
// state where a later call (SDL_ShowCursor, as the fullscreen key makes it)
// faults: the test runs in a child of its own.
TEST(WindowFrameBorder, AWindowMappedAgainAsItsBorderChangesIsShownToSdl) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  OwnXServer x("640x480x24");
  ASSERT_FALSE(x.display.empty()) << "Xvfb did not start (scripts/deps.sh installs it)";
  SavedEnv env;
  env.set("DISPLAY=" + x.display);
  env.set("XAUTHORITY=");
  env.set("SDL_VIDEODRIVER=x11");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const Uint32 gone = SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED;
  for (const bool bordered : {false, true}) {
    SCOPED_TRACE(bordered ? "border put on" : "border taken off");
    SDL_Window *window =
        SDL_CreateWindow("border", 10, 10, 200, 150, SDL_WINDOW_SHOWN | (bordered ? SDL_WINDOW_BORDERLESS : 0));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    const std::string id = std::to_string((unsigned long)info.info.x11.window);
    EXPECT_TRUE(flags_come_to(window, gone, 0));
    ASSERT_TRUE(x11_unmap_window(id));
    EXPECT_TRUE(flags_come_to(window, gone, gone));
    // Mapped and seen mapped by the display before the border changes: its
    // notice is on SDL's queue by the time SDL looks there.
    ASSERT_TRUE(x11_xdotool("windowmap --sync " + id));
    window_frame_set_bordered(window, bordered);
    EXPECT_TRUE(flags_come_to(window, gone, 0)) << "flags " << std::hex << SDL_GetWindowFlags(window);
    EXPECT_EQ(!(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS), bordered);
    SDL_DestroyWindow(window);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
