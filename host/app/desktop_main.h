// The desktop entry: the whole life of the desktop process. Start-up checks
// the game descriptor, installs crash reporting, parses the command line,
// anchors the working directory, reads the configuration, resolves and
// identifies the ROM, starts SDL, builds the console, opens the window, the
// renderer and the audio device, loads saves, runs the main loop, and shuts
// everything down in a fixed order.
//
// Exit codes: 0 normal end or --help; 1 a start-up failure (another running
// copy holding the saves folder among them) or any Die; 2 an invalid
// descriptor or invalid arguments; 3 a failed automation script; 4 the
// session's last save (battery save or autosave) could not be written; 5 the
// --resume-state file was refused (the game ran without it).
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/host_clock.h"

struct DesktopGameDescriptor;

int halvex_desktop_main(const DesktopGameDescriptor *game, int argc, char **argv);
// Resets the game's music player, when the descriptor gave one (the
// runtime's console reset calls it through its hooks).
void halvex_spc_player_reset(void);

// Totals of the last main loop, kept after shutdown for the benchmark.
struct HostRunTotals {
  uint32_t frames;
  uint64_t presentations;
  uint64_t presentations_missed;
  double seconds;
  double first_present_time;  // MonotonicSeconds when the first presentation ended; 0: none
};
extern HostRunTotals g_host_run_totals;

// The main loop's state (on start-up's stack).
struct MainLoop {
  bool running;
  uint32_t frame_counter;
  bool last_paused;
  uint32_t paused_osd_shown;  // the OSD revision the paused picture was drawn with
  bool paused_picture_lost;   // the window was resized, changed mode or uncovered since
  uint64_t presentations;
  double first_present_time;  // MonotonicSeconds when the first presentation ended; 0: none
  const char *exit_reason;
  double start_time;
  double presentation_hz;
  double next_refresh_check;
  double last_stall_check;
  uint32_t run_frames_limit;
  FILE *state_trace;
  uint32_t state_trace_first;
  uint32_t profile_start_frame;
  bool profile_allowed;
  uint64_t state_generation;
  const char *frame_timing_path;
  HostClock clock;
  bool settings_save_checked;  // the first changed setting has been checked against config.ini
};

// Reads the loop's diagnostic switches (RUN_FRAMES, STATE_TRACE,
// FRAME_TIMING, HOST_PROFILE...).
void main_loop_init(MainLoop *loop);
void main_loop_run(MainLoop *loop);
// The presentation rate for a display refresh (the descriptor's hook, else
// the simulation rate).
double host_presentation_rate(double display_hz);
// RUN_FRAMES as the loop reads it: last frame index, 0xFFFFFFFF for none.
uint32_t host_run_frames_limit(const char *text);
