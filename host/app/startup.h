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
#include "runtime/state/save_owner.h"

struct DesktopGameDescriptor;
struct RomRevision;

// A step's result when the run goes on; any other result is its exit code.
enum { kStartupGoOn = -1 };

struct DesktopStartup {
  const DesktopGameDescriptor *game;
  int argc;
  char **argv;          // without the program name once the command line is read
  const char *program;  // argument 0, or null without arguments
  HostArgs args;
  // The settings.
  const RomRevision *rom_catalog;  // the descriptor's known dumps, owned by the settings step
  int rom_catalog_count;
  bool mods_ready;
  bool exe_dir_declined;  // the program's folder refused the settings and saves: they stay in the working directory
  // The ROM and its saves.
  uint8_t *rom;  // the ROM file's bytes, the console's source
  size_t rom_size;
  bool no_header;  // no plausible cartridge header: not remembered, no shared saves folder
  SaveClaim claim;
  bool saves_claimed;  // the saves folder is this run's (and locked, where locks exist)
  // The display, the console and the sound.
  bool sdl_started;
  int window_width, window_height;
  bool console_built;
  bool renderer_ready;  // the renderer's Init succeeded: its Destroy is owed
  bool sound_open;  // the audio device was opened, or tried: its close is owed
  // The session.
  bool gamepads_open;
  bool resume_refused;  // the --resume-state file was refused
  bool session_ended;   // the loop ran and the session's saves were written, or tried
  bool saves_written;   // ... and reached the disk, but for those said before play not to be written
  MainLoop loop;
  double loop_cpu_start;  // the process's CPU seconds as the loop began
};

// The steps, in the order halvex_desktop_main runs them.
int startup_check_game(DesktopStartup *s);
int startup_read_command_line(DesktopStartup *s);
int startup_read_settings(DesktopStartup *s);
int startup_resolve_rom(DesktopStartup *s);
int startup_apply_settings(DesktopStartup *s);
int startup_claim_saves(DesktopStartup *s);
int startup_open_sdl(DesktopStartup *s);
int startup_build_console(DesktopStartup *s);
int startup_open_window(DesktopStartup *s);
int startup_open_sound(DesktopStartup *s);
int startup_load_saves(DesktopStartup *s);
int startup_play(DesktopStartup *s);
int startup_end_session(DesktopStartup *s);

// What the steps took, each released when it was taken; desktop_main.cpp
// calls them in the reverse of the order the steps took them.
void startup_close_gamepads(DesktopStartup *s);
void startup_close_sound(DesktopStartup *s);
void startup_close_window(DesktopStartup *s);
void startup_release_console(DesktopStartup *s);
void startup_quit_sdl(DesktopStartup *s);
// After the release: the relaunch a menu asked for, and the run's exit code.
int startup_finish(DesktopStartup *s);
