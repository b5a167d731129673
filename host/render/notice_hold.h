// A notice said once play has ended, before the window closes: the last
// picture stays on screen with it until it has been read.
#pragma once

// Shows `text` as a warning about saves over the last presented picture,
// alone (whatever else the OSD held is dropped), with the game stopped and
// its sound paused: each part of it for its time, or until a key, a button
// or a click moves on to the next; closing the window ends it. Keys pressed
// before it showed do not count. False when there is no window to show it
// in: nothing was shown.
bool PresentNoticeUntilRead(const char *text, int duration_ms);
