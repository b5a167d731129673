// The host's settings API for the game module, the mods and the menus:
// frame size, clock-reset and exit requests, whether the current frame is
// real, getters and setters of the user-facing settings (each setter marks
// config.ini for rewriting at shutdown; the commands go through them, so
// each setting has one writer besides the config.ini reader), window
// scaling, restarting the
// executable with a new argument list, and Die, the fatal-error exit.
#pragma once
#include <cstdint>

#include "host/fatal.h"  // Die, the fatal-error exit

int halvex_desktop_frame_width(void);
int halvex_desktop_frame_height(void);
void halvex_desktop_request_clock_reset(void);
bool halvex_host_frame_is_live(void);
void halvex_request_exit(void);
void halvex_desktop_set_widescreen(int on);
void halvex_set_fullscreen(int on);
// Fullscreen on when off and off when on, as the Fullscreen command has it.
void halvex_toggle_fullscreen(void);
int halvex_get_fullscreen(void);
void halvex_set_vsync(int mode);
int halvex_get_vsync(void);
void halvex_set_frame_blend(int on);
int halvex_get_frame_blend(void);
void halvex_set_run_ahead(int frames);
int halvex_get_run_ahead(void);
void halvex_set_window_scale(int scale);
int halvex_get_window_scale(void);
bool halvex_desktop_new_renderer(void);
void halvex_desktop_set_new_renderer(int on);
// The window's scale stepped by delta from the window's size, up to the
// largest whose window fits the room its display has (window_room.h), and
// the window kept inside that room, centred on the mouse pointer. A step
// that has no scale to go to (bigger from a window as large as the room
// allows) leaves the window and the settings as they are, and says so on
// screen for bigger. A delta of 0 applies the current scale.
void ChangeWindowScale(int delta);
// Starts this executable again with the given arguments (no shell is
// involved); the caller carries on and ends normally.
bool halvex_host_relaunch(int count, const char *const *arguments);
// The same for a given program; the child's process id, or -1.
int halvex_host_spawn(const char *program, int count, const char *const *arguments);
bool MkDir(const char *path);
// Refresh rate of the window's display mode; 60 without a window or mode.
double DisplayRefresh(void);
extern bool g_new_ppu;
