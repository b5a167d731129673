// Whether the window's display connection is gone: a Wayland compositor that
// went away during play. SDL turns that into a quit; but a later pump of its
// events on the dead connection can spin for ever inside the library that
// draws the window's decorations (libdecor's cairo plugin retries a dispatch
// that keeps failing), so every event pump asks this first and pumps no
// more once it is true. Found once, it stays true, and is said in the log
// the first time. X needs none of this: Xlib ends the process, and
// host/app/display_watch.h writes the session first.
#pragma once

// Watches the connection of a Wayland window (its wl_display); null watches
// nothing. Unwatch before the connection is closed: what was found stays.
void host_display_gone_watch(void *wayland_display);
void host_display_gone_unwatch(void);
bool host_display_gone(void);
