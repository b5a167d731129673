// The life of the desktop process as its steps, in order, and the one way out
// of it: whichever step ends the run, what the steps took is released in
// reverse order before the exit code is returned.
#include "host/app/desktop_main.h"

#include "host/app/save_warnings.h"
#include "host/app/saves_claim.h"
#include "host/display_watch.h"
#include "host/session_end.h"
#include "host/app/startup.h"
#include "platform/game_process.h"
#include "platform/standard_streams.h"

// Each step is a function of the start-up family (startup_*.cpp); the order
// carries three promises. The saves folder is claimed and locked
// (claim_saves) before SDL, any window, the sound device or a box about the
// ROM opens, so that a second copy on the same folder shows only why it does
// not start. The settings become the player's (settle_settings) after every
// step that works a setting out from them and before play, where the player
// changes them: what start-up derived (the output that could start, HD mode
// 7 off on a software OpenGL, the audio rates) is never written into
// config.ini, and every change made in play is; a step that derives a
// setting goes above it. And at the end of the session its saves are
// written before config.ini (end_session), so a kill while the settings are
// written costs a setting, never the session's progress.
static int (*const kSteps[])(DesktopStartup *) = {
    startup_install_hooks,    // the lower floors' calls up into the host
    startup_check_game,       // the descriptor, titles and rates
    startup_read_command_line,
    startup_read_settings,    // working directory, config.ini, coverage, ROM catalog, mods
    startup_resolve_rom,      // which file, its identity and bytes, the mods' plan, the script
    startup_apply_settings,   // what needs no device: widescreen, scale, audio rates
    startup_register_game,    // the game's registration with the ROM's bytes
    startup_claim_saves,      // the saves folder the ROM names, locked
    startup_open_sdl,         // SDL, keybinds.ini and the choice of output
    startup_build_console,
    startup_open_window,
    startup_start_renderer,   // in the window, or the SDL output in a new one
    startup_tell_output_limits,  // what the output started leaves out: a Shader, HD mode 7
    // (the APU lock needs no step: it exists from static construction)
    startup_open_sound,
    startup_begin_saves,      // the battery save, the autosave beside it, the warnings, before play
    startup_open_gamepads,
    startup_load_resume_state,  // a state named on the command line
    startup_settle_settings,  // the settings become the player's: after all of the above, before play
    startup_play,             // the main loop
    startup_end_session,      // the session's saves, then config.ini
};

// Everything the steps took, in the reverse of the order they took it: what
// the session kept on the console (the rewind ring, run-ahead's state, the
// game's own), the gamepads, the sound, the renderer, the window, SDL. A
// lost save is said first where no box can reach the screen, on the game's
// screen while its window is still there; else its box comes once the
// window is gone and before SDL ends. The lock goes last but for the ROM's
// bytes and the catalog of known dumps, once every save of the run is
// written.
static void release(DesktopStartup *s) {
  // With the display gone, no box nor picture can say it: the log and the
  // exit code do.
  const bool lost_save = HostSessionSaveLost() && !host_display_gone();
  const bool lost_save_said = lost_save && HostSayLostSaveOnGameScreen();
  startup_release_console(s);
  startup_close_gamepads(s);
  startup_close_sound(s);
  startup_stop_renderer(s);
  startup_close_window(s);
  if (lost_save && !lost_save_said) HostReportLostSave();
  // The display is watched until SDL lets it go: one lost under the box
  // above ends the run with the session's own exit code.
  HostStopDisplayWatch();
  startup_quit_sdl(s);
  if (s->saves_claimed) HostUnlockSaves();
  s->saves_claimed = false;
  startup_release_rom(s);
  startup_release_catalog(s);
}

int halvex_desktop_main(const DesktopGameDescriptor *game, int argc, char **argv) {
  // Before anything opens a file or a connection (no static constructor
  // does): a standard descriptor the run was started without would be taken
  // by the next one opened, and what the program prints would go there.
  platform_open_closed_standard_streams();
  // The handlers that end the run (a lost display, a crash, the exit
  // report) end the run of this process only, never a copy SDL forks.
  platform_note_game_process();
  HostSessionSavesReset();
  HostDisplayWatchReset();
  DesktopStartup s = {};
  s.game = game;
  s.argc = argc;
  s.argv = argv;
  int exit_code = kStartupGoOn;
  for (auto step : kSteps)
    if ((exit_code = step(&s)) != kStartupGoOn) break;
  release(&s);
  return exit_code == kStartupGoOn ? startup_finish(&s) : exit_code;
}
