// Process-wide state of the desktop host, set by start-up and read by the
// main loop, presentation, input and the settings API. Everything here is
// touched on the main thread only (the audio thread has its own module).
#pragma once
#include <cstdint>

struct SDL_Window;
struct DesktopGameDescriptor;

extern const DesktopGameDescriptor *g_game;
extern char g_window_title[128];
extern char g_launcher_title[160];
extern double g_simulation_hz;
extern int g_snes_width, g_snes_height;
extern uint32_t g_win_flags;           // SDL window flags
extern int g_current_window_scale;     // 1..10
extern bool g_ws_active;
extern int g_ws_extra;                 // widescreen columns per side
extern uint32_t g_ppu_render_flags;    // bit 0 optimised renderer, bit 3 no sprite limits
extern const char *g_active_config_file;  // the --config path or null
extern bool g_config_dirty;
extern bool g_reset_clock;
extern SDL_Window *g_window;
extern char g_resolved_rom_path[1024];

// Switches and hotkeys of the command table (main thread).
extern bool g_paused, g_turbo, g_cursor;
extern bool g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
extern bool g_overlay_modal;
extern uint32_t g_overlay_release_mask;

// The last simulated frame's number and the blend factor of the presentation
// in progress.
extern uint32_t g_present_frame;
extern double g_present_alpha;

struct RelaunchRequest {
  uint8_t requested, resume, launcher;
  char rom_path[1024];
  char resume_state_path[1024];
};
extern RelaunchRequest g_relaunch;

// SDL 2 names the two fullscreen kinds apart: Fullscreen 2 changes the
// display mode (SDL_WINDOW_FULLSCREEN), anything else is borderless desktop
// fullscreen (SDL_WINDOW_FULLSCREEN_DESKTOP). Both carry the
// SDL_WINDOW_FULLSCREEN bit, which is what "fullscreen" tests look at.
uint32_t host_fullscreen_flag(int setting);
// Sets or clears fullscreen in g_win_flags and on the window.
void host_apply_fullscreen(bool on, int setting);

// Base window size at scale 1 (the descriptor's hooks or the defaults).
int host_base_window_width(void);
int host_base_window_height(void);
