/*
 * Runs each browser drill at most once. On the first call the trigger frames are read from the
 * environment; a drill fires only on its frame and then sets that frame to -1. Each drill opens
 * the browser by passing the Select+R mask to poll_open, drives it with taps (a press at one tick
 * and a release at the next) and closes it.
 */
#include "host/app/overlay_selftest.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/config/config.h"
#include "host/overlay/savestate_menu.h"
#include "host/render/present.h"

namespace {

enum : uint32_t { kChordSelectR = 0x0804, kPadA = 0x0100, kPadX = 0x0200 };

struct OverlayDrills {
  bool read;
  long browser_frame, load_frame;
  bool save_only, save_load;
};
OverlayDrills s_drills;

long frame_value(const char *name) {
  const char *v = HostGetenv(name);
  // strtol with base 0 takes decimal, 0x hex or leading-0 octal, so "0x10" means frame 16; an
  // unset variable gives -1, meaning no drill.
  return v ? std::strtol(v, nullptr, 0) : -1;
}

void read_drills(void) {
  // The environment is read once; after that, the -1 a fired drill writes is never replaced.
  if (s_drills.read) return;
  s_drills.read = true;
  s_drills.browser_frame = frame_value("OVERLAY_SELFTEST");
  s_drills.load_frame = frame_value("OVERLAY_SELFTEST_LOADAT");
  s_drills.save_only = HostGetenv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
  s_drills.save_load = HostGetenv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
}

// One button pressed at the tick and released at the next, as a pad would.
void tap(uint32_t button, uint32_t ticks) {
  snes_savestate_menu_poll_nav(button, ticks);
  snes_savestate_menu_poll_nav(0, ticks + 1);
}

}  // namespace

bool OverlaySelftestLoadDrill(uint32_t frame) {
  read_drills();
  // With OVERLAY_SELFTEST_LOADAT=120, frame 120 fires the drill and frame 121 does not.
  if (s_drills.load_frame < 0 || (long)frame != s_drills.load_frame) return false;
  // Cleared before the open, so a failed open is not tried again on later frames.
  s_drills.load_frame = -1;
  std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", (long)frame);
  if (!snes_savestate_menu_poll_open(kChordSelectR)) return false;
  tap(kPadA, SDL_GetTicks());
  snes_savestate_menu_close();
  std::fprintf(stderr, "[overlay_selftest] load issued\n");
  return true;
}

bool OverlaySelftestBrowserDrill(uint32_t frame) {
  read_drills();
  if (s_drills.browser_frame < 0 || (long)frame != s_drills.browser_frame) return false;
  s_drills.browser_frame = -1;
  std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", (long)frame);
  if (!snes_savestate_menu_poll_open(kChordSelectR)) {
    std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    return false;
  }
  // Thirty presents with the browser open, before any tap.
  for (int i = 0; i < 30; i++) PresentFrozenWithOverlay();
  uint32_t ticks = SDL_GetTicks();
  if (s_drills.save_only) {
    std::fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
    tap(kPadX, ticks);
  } else if (s_drills.save_load) {
    std::fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
    tap(kPadX, ticks);
    PresentFrozenWithOverlay();
    std::fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
    // ticks + 2 falls after the X release at ticks + 1, so the menu sees two separate taps.
    tap(kPadA, ticks + 2);
    std::fprintf(stderr, "[overlay_selftest] after load, menu is %s\n",
                 snes_savestate_menu_is_open() ? "open" : "closed");
  }
  snes_savestate_menu_close();
  std::fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
               snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  return true;
}
