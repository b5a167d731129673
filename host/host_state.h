// Process-wide state of the desktop host, set by start-up and read by the
// main loop, presentation, input and the settings API: one record, so that a
// reader finds it in one place and a test can put it back with one call.
// Everything here is touched on the main thread only (the audio thread has
// its own module).
#pragma once
#include <cstdint>

#include "host/loop_commands.h"
#include "platform/paths.h"

struct SDL_Window;
struct DesktopGameDescriptor;

struct RelaunchRequest {
  uint8_t requested, resume, launcher;
  char rom_path[kPlatformPathCapacity];  // any path the launcher accepts
  char resume_state_path[kPlatformPathCapacity];
};

// Each field starts at the value the host had before start-up touched it;
// host_state_reset puts them all back.
struct HostState {
  const DesktopGameDescriptor *game;  // the game's descriptor, set first at start-up
  char window_title[128];
  char launcher_title[160];
  double simulation_hz = 60.098811862;  // guest frames a second
  int snes_width = 256, snes_height = 224;  // the picture the PPU draws, margins included
  uint32_t win_flags = 0x20;         // SDL window flags (SDL_WINDOW_RESIZABLE)
  int current_window_scale = 2;      // 1..10
  int windowed_width, windowed_height;  // the window's size when it last went fullscreen; 0 before
  int windowed_x, windowed_y;           // and where its inside was, on the desktop
  bool windowed_maximized;              // and whether it was maximised then
  bool windowed_framed;                 // and whether a window manager's frame was around it then
  bool window_covers;                // fullscreen made by the program itself: no window manager runs to make it
  bool ws_active;
  int ws_extra;                      // widescreen columns per side
  uint32_t ppu_render_flags;         // bit 0 optimised renderer, bit 3 no sprite limits
  const char *active_config_file;    // the --config path or null
  bool config_dirty;                 // a setting changed: config.ini is rewritten at exit
  bool reset_clock;                  // the pacing clock restarts on the next pass
  SDL_Window *window;

  // Switches of the command table.
  bool paused, turbo;
  bool paused_dimmed;                // the pause was PauseDimmed: its redraws are dimmed too
  bool cursor = true;                // the mouse cursor is shown
  bool overlay_modal;                // a modal overlay loop runs
  uint32_t overlay_release_mask;     // buttons held when a modal loop closed, kept from the guest
  LoopCommands loop_commands;        // what the keys asked of the main loop

  // The last simulated frame's number and the blend factor of the
  // presentation in progress.
  uint32_t present_frame;
  double present_alpha = 1.0;

  RelaunchRequest relaunch;
};
extern HostState g_host;

// Puts every field back to its value before start-up (tests, a relaunch).
void host_state_reset(void);

// SDL 2 names the two fullscreen kinds apart: Fullscreen 2 changes the
// display mode (SDL_WINDOW_FULLSCREEN), anything else is borderless desktop
// fullscreen (SDL_WINDOW_FULLSCREEN_DESKTOP). Both carry the
// SDL_WINDOW_FULLSCREEN bit, which is what "fullscreen" tests look at.
uint32_t host_fullscreen_flag(int setting);
// Sets or clears fullscreen in g_host.win_flags and on the window.
void host_apply_fullscreen(bool on, int setting);

// Base window size at scale 1 for a picture frame_width columns wide: the
// descriptor's hooks (a result above 0), else 5/4 of the width by 240.
int host_base_window_width(const DesktopGameDescriptor *game, int frame_width);
int host_base_window_height(const DesktopGameDescriptor *game);
