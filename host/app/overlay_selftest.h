// The savestate-browser drills of the main loop, for checking the browser
// without hands: "OVERLAY_SELFTEST" opens it at that frame with the Select+R
// chord, presents it 30 times and closes it ("OVERLAY_SELFTEST_SAVEONLY"
// saves the selected slot with pad X first, "OVERLAY_SELFTEST_SAVELOAD"
// saves and then loads it with pad A); "OVERLAY_SELFTEST_LOADAT" loads the
// selected slot through the browser at that frame. Each reports on standard
// error with the tag "[overlay_selftest]".
#pragma once
#include <cstdint>

// Both return true when the browser was opened, after which the main loop
// runs the after_state_load hook and resets its clock.
bool OverlaySelftestLoadDrill(uint32_t frame);
bool OverlaySelftestBrowserDrill(uint32_t frame);
