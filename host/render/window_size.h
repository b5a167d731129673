// The window's size as the settings ask for it, the one rule the first
// window, a fullscreen start's return to a window, and every caller in
// between share: WindowSize when it gives both sides, else the game's base
// size at the window scale.
#pragma once

// The window's size the settings ask for at `scale`: WindowSize when it
// gives both sides, else the game's base size at that scale.
void host_window_size_from_settings(int scale, int *width, int *height);
