#include "host/display_gone.h"

#include <SDL.h>

#include "host/flight_recorder.h"

namespace {

struct DisplayGone {
  void *wayland;                // the watched wl_display, or null
  int (*display_error)(void *);  // libwayland-client's wl_display_get_error
  bool gone;                    // found gone (and said)
};
DisplayGone s_display;

}  // namespace

void host_display_gone_watch(void *wayland_display) {
  s_display.gone = false;
  s_display.wayland = nullptr;
  if (!wayland_display) return;
  // The client library SDL loaded already; looked up as SDL looks it up.
  void *library = SDL_LoadObject("libwayland-client.so.0");
  s_display.display_error =
      library ? reinterpret_cast<int (*)(void *)>(SDL_LoadFunction(library, "wl_display_get_error")) : nullptr;
  if (s_display.display_error) s_display.wayland = wayland_display;
}

void host_display_gone_unwatch(void) {
  host_display_gone();
  s_display.wayland = nullptr;
}

bool host_display_gone(void) {
  if (!s_display.gone && s_display.wayland && s_display.display_error(s_display.wayland) != 0) {
    s_display.gone = true;
    const char *name = SDL_getenv("WAYLAND_DISPLAY");
    host_report_breadcrumb("display: the Wayland connection to %s broke; the game ends as its window closing ends it",
                           name && *name ? name : "the compositor");
  }
  return s_display.gone;
}
