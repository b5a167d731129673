// The desktop program's start-up and shutdown as steps, shared by the
// start-up family (startup_*.cpp) and desktop_main.cpp, which runs them in
// order. Each step takes what the steps before it made from one record and
// adds what it makes; the first step that ends the run gives its exit code,
// and one release then undoes what the steps took, in reverse order, on every
// way out. Private to the family and its tests.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/app/desktop_main.h"
#include "host/config/host_args.h"
#include "host/fatal.h"
#include "host/launcher/rom_resolve.h"
#include "runtime/state/save_owner.h"
#include "video/renderer_funcs.h"

struct DesktopGameDescriptor;

// A step's result when the run goes on; any other result is its exit code.
enum { kStartupGoOn = -1 };

// What the steps hand each other. The host's globals (g_host, g_config,
// g_renderer_funcs) are set by the step that makes their value, for the main
// loop and the other modules, but a step takes what an earlier step made
// from here, so that a step moved out of order has its inputs in its
// signature, not in a global set too late. The output chosen is kept in the
// settings alone (g_config.output_method): the SDL renderer and the
// presentation read it there, and a copy here would have to follow each
// change the display steps make to it, up to settle_settings.
struct DesktopStartup {
  const DesktopGameDescriptor *game;
  int argc;
  char **argv;          // without the program name once the command line is read
  const char *program;  // argument 0, or null without arguments
  HostArgs args;
  // From the descriptor.
  char window_title[128];
  double simulation_hz;  // guest frames a second
  int frame_width;       // the picture the PPU draws, margins included
  // The settings.
  const char *config_path;  // the settings file read and rewritten: the --config path, or null for config.ini
  RomRevision *rom_catalog;  // the descriptor's known dumps; the mod runtime holds the rows until the release
  int rom_catalog_count;
  bool mods_ready;
  bool exe_dir_declined;  // the program's folder refused the settings and saves: they stay in the working directory
  int window_scale;       // 1..10
  uint32_t window_flags;  // SDL window flags the window is made with (fullscreen; OpenGL once chosen)
  int audio_freq, audio_samples;  // the rates the device is asked for, as accepted
  // The ROM and its saves.
  RomAccepted rom;  // the accepted file: its path, its bytes (the console's source) and its held box
  SaveClaim claim;
  bool saves_claimed;  // the saves folder is this run's (and locked, where locks exist)
  // The display, the console and the sound.
  bool sdl_started;
  int window_width, window_height;
  int window_x, window_y;  // where it opens: SDL_WINDOWPOS_CENTERED unless fitted to its display
  // A fullscreen start where no window manager makes the window fullscreen:
  // the window covers the screen itself (no window manager runs), or opens
  // as a window (one runs that makes no window fullscreen).
  bool covers_screen, fullscreen_refused;
  // The operations of the output chosen (g_config.output_method); the SDL
  // output where OpenGL cannot start, and then why not.
  RendererFuncs renderer;
  bool opengl_replaced;
  char opengl_failure[512];  // SDL's reason, empty when it gave none
  bool console_built;
  SDL_Window *window;
  const char *ended_by;  // what asked the run to end while the window's showing was waited for, or null
  bool renderer_ready;  // the renderer's Init succeeded: its Destroy is owed
  bool sound_open;  // the audio device was opened, or tried: its close is owed
  // The session.
  bool gamepads_open;
  bool resume_refused;  // the --resume-state file was refused
  MainLoop loop;
  double loop_cpu_start;  // the process's CPU seconds as the loop began
};

// The steps, in the order halvex_desktop_main runs them.
int startup_install_hooks(DesktopStartup *s);
int startup_check_game(DesktopStartup *s);
int startup_read_command_line(DesktopStartup *s);
int startup_read_settings(DesktopStartup *s);
int startup_resolve_rom(DesktopStartup *s);
int startup_apply_settings(DesktopStartup *s);
int startup_register_game(DesktopStartup *s);
int startup_claim_saves(DesktopStartup *s);
int startup_open_sdl(DesktopStartup *s);
int startup_build_console(DesktopStartup *s);
int startup_open_window(DesktopStartup *s);
int startup_start_renderer(DesktopStartup *s);
int startup_tell_output_limits(DesktopStartup *s);
int startup_open_sound(DesktopStartup *s);
int startup_begin_saves(DesktopStartup *s);
int startup_open_gamepads(DesktopStartup *s);
int startup_load_resume_state(DesktopStartup *s);
int startup_settle_settings(DesktopStartup *s);
int startup_play(DesktopStartup *s);
int startup_end_session(DesktopStartup *s);

// What the steps took, each released when it was taken; desktop_main.cpp
// calls them in the reverse of the order the steps took them.
void startup_close_gamepads(DesktopStartup *s);
void startup_close_sound(DesktopStartup *s);
void startup_stop_renderer(DesktopStartup *s);
void startup_close_window(DesktopStartup *s);
void startup_release_console(DesktopStartup *s);
void startup_quit_sdl(DesktopStartup *s);
void startup_release_rom(DesktopStartup *s);
void startup_release_catalog(DesktopStartup *s);
// A start-up failure told as a fatal error (recorded, in a box, on standard
// error): the step returns its exit code, 1, and the release follows.
inline int startup_fail(const char *message) {
  host_tell_fatal(message);
  return 1;
}
// After the release: the relaunch a menu asked for, and the run's exit code.
int startup_finish(DesktopStartup *s);
