// Start-up's session steps: the saves a session begins from (the battery
// save, the autosave, a resume state) with the warnings about them, the main
// loop, and the end of the session with its saves; then the relaunch a menu
// asked for and the run's exit code.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stdlib.h>

#include "host/app/save_warnings.h"
#include "host/app/saves_claim.h"
#include "host/app/startup.h"
#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/diag/script.h"
#include "host/display_watch.h"
#include "host/flight_recorder.h"
#include "host/frame_dump.h"
#include "host/game_descriptor.h"
#include "host/host_profile.h"
#include "host/host_state.h"
#include "host/input/gamepad.h"
#include "host/input/selftest_pad.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/render/present.h"
#include "host/render/settings_api.h"
#include "host/session_end.h"
#include "host/timeline/rewind.h"
#include "host/timeline/runahead.h"
#include "runtime/frame/frame_core.h"
#include "runtime/guest/apu_observers.h"
#include "platform/publish.h"
#include "runtime/state/battery_read.h"
#include "runtime/state/autosave_resume.h"
#include "runtime/state/save_files.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/slot_numbering.h"
#include "runtime/state/snapshot.h"
#include "runtime/state/stale_temporaries.h"

// The resume file a relaunch writes; only this one is removed after loading.
static const char kRelaunchResumeFile[] = "saves/relaunch-resume.state";

HostRunTotals g_host_run_totals;

static void after_state_load(const DesktopStartup *s) {
  if (s->game->after_state_load) s->game->after_state_load();
  g_host.reset_clock = true;
}

static bool same_file(const char *a, const char *b) {
  char ra[PATH_MAX], rb[PATH_MAX];
  return realpath(a, ra) && realpath(b, rb) && !std::strcmp(ra, rb);
}

// The game plays on from where it would have started when the file is
// refused, but the run did not do what it was asked: the exit code says so,
// and the screen why.
static void load_resume_state(DesktopStartup *s) {
  const char *path = s->args.resume_state;
  if (!RtlLoadPlayerNamedState(path)) {
    s->resume_refused = true;
    host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    char text[64];
    std::snprintf(text, sizeof text, "Resume state not loaded: %s", RtlSnapshotLastRefusalBrief());
    snes_osd_push_notice(text, 10000);
    return;
  }
  after_state_load(s);
  host_report_breadcrumb("resume state %s: %s", "loaded", path);
  // Only the program's own relaunch file is consumed; a file the user named
  // is theirs to keep.
  if (same_file(path, kRelaunchResumeFile)) std::remove(path);
}

// Where the session starts from, said once the window is there and before
// the first frame, while the player can still choose not to play: the
// battery save is read, the autosave resumed beside the battery save it goes
// with (runtime/state/autosave_resume.h), and the warnings about the saves
// name what is played.
int startup_begin_saves(DesktopStartup *s) {
  PreparePpuFrame();
  HostTellSaveClaim(s->claim, s->rom.path);
  RtlSweepStaleTemporaries();
  RtlMigrateSlotNumbering(g_config.autosave == 1);
  RtlReadSram();
  HostSessionSavesBegin();
  if (RtlBeginAutosave(g_config.autosave == 1) == kAutosaveResumed) after_state_load(s);
  if (s->exe_dir_declined) HostWarnIfSavesAwayFromProgram(s->claim.root_new);
  HostWarnIfSavesUnwritable();
  HostWarnIfBatterySaveUnreadable();
  HostWarnIfBatterySaveNotWritten();
  HostWarnIfAutosaveNotWritten(g_config.autosave == 1);
  HostWarnIfBatterySaveShort();
  HostWarnIfBatteryBackupKept();
  HostWarnIfUnfinishedSaveKept();
  HostWarnIfOlderSaveReplaced();
  HostSayWhereTheSessionStarts();
  // After where the session starts from, which matters more to the player:
  // nothing of this file is lost.
  HostWarnIfBatterySaveLong();
  return kStartupGoOn;
}

int startup_open_gamepads(DesktopStartup *s) {
  s->gamepads_open = true;
  OverlaySelftestPadAttach();
  OpenAllGamepads();
  return kStartupGoOn;
}

int startup_load_resume_state(DesktopStartup *s) {
  if (s->args.resume_state) load_resume_state(s);
  return kStartupGoOn;
}

void startup_close_gamepads(DesktopStartup *s) {
  if (!s->gamepads_open) return;
  CloseAllGamepads();
  selftest_pad_detach();
  s->gamepads_open = false;
}

// The session in play, for an end the display's loss forces from inside the
// window library (host/display_watch.h): null before play and once the
// orderly end has begun.
static DesktopStartup *s_ending;
static void end_session(DesktopStartup *s);

// The display went away under the game: the orderly end, as far as it goes
// without a display (the loop's lines with the reason, the saves, the
// settings); the release is left to the process's exit. Reached on the way
// out of an end already made (its box up when the display went), it only
// gives that end's exit code.
static int end_after_display_lost(void) {
  if (DesktopStartup *s = s_ending) {
    s_ending = nullptr;
    s->loop.exit_reason = "the display went away";
    end_session(s);
  }
  return HostSessionExitCode(1);
}

int startup_play(DesktopStartup *s) {
  MainLoop &loop = s->loop;
  if (s->args.framedump) FrameDump_Init(s->args.framedump);
  if (s->game->rewind_keys)
    snes_rewind_set_defaults(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  RtlEnableExtendedFrameTiming();
  main_loop_init(&loop);
  snes_runahead_set_capture(RunaheadCapture, &loop.frame_counter);
  loop.start_time = MonotonicSeconds();
  s->loop_cpu_start = ProcessCpuSeconds();
  loop.presentation_hz = host_presentation_rate(DisplayRefresh());
  snes_host_clock_reset(&loop.clock, loop.start_time, s->simulation_hz, loop.presentation_hz);
  snes_rewind_configure();
  if (const char *fps = HostGetenv("OSD_FPS")) {
    snes_osd_set_fps_visible(std::atoi(fps) != 0 || g_config.display_perf_in_title != 0);
  } else {
    snes_osd_set_fps_visible(g_config.display_perf_in_title == 1);
  }
  loop.state_generation = RtlStateGeneration();
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  host_report_breadcrumb("entering main loop");
  // The session is in play: every end from here on writes its autosave too,
  // and a display lost from here on ends the run through the end below.
  HostSessionInPlay(g_config.autosave == 1);
  s_ending = s;
  HostWatchDisplay(g_host.window, end_after_display_lost);
  main_loop_run(&loop);
  return kStartupGoOn;
}

// The loop's end: its clocks read and its lines in the log. Only prints:
// the files of the loop's diagnostics are closed once the saves are written.
static void report_totals(DesktopStartup *s) {
  MainLoop &loop = s->loop;
  double end_time = MonotonicSeconds();
  double cpu_end = ProcessCpuSeconds();
  double seconds = end_time - loop.start_time;
  g_host_run_totals = HostRunTotals{loop.frame_counter, loop.presentations, loop.clock.presentations_missed, seconds,
                                    loop.first_present_time};
  host_report_breadcrumb("exit: %s after %u frames", loop.exit_reason, loop.frame_counter);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", loop.frame_counter,
                         (unsigned long long)loop.presentations, seconds);
  const double cpu_start = s->loop_cpu_start;
  double cpu_seconds = (cpu_start < 0 || cpu_end < 0 || cpu_end < cpu_start) ? -1.0 : cpu_end - cpu_start;
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "LLE", seconds,
                         seconds > 0 ? loop.frame_counter / seconds : 0.0, cpu_seconds);
  host_profile_report(loop.profile_start_frame, loop.frame_counter, end_time);
}

// The loop's diagnostic files, which may fail or take their time on a full
// or slow disk: after the saves.
static void close_loop_files(MainLoop *loop) {
  if (loop->state_trace) std::fclose(loop->state_trace);
  loop->state_trace = nullptr;
  if (loop->frame_timing_path) host_frame_timing_write(loop->frame_timing_path);
  loop->frame_timing_path = nullptr;
}

// The saves go before anything that can fail on the way out: the loop's
// diagnostic files, then config.ini, so that a kill while they are written
// costs a setting, never the session's progress. A save that a box before
// play said would not be written, and that still cannot be, is no new loss:
// the log says it, and the run ends as a normal end.
static void end_session(DesktopStartup *s) {
  report_totals(s);
  HostWriteSessionSaves();
  close_loop_files(&s->loop);
  if (g_host.config_dirty) WriteConfigFile(s->config_path);
}

int startup_end_session(DesktopStartup *s) {
  s_ending = nullptr;
  end_session(s);
  return kStartupGoOn;
}

static bool relaunch(const DesktopStartup *s) {
  const char *list[8];
  int n = 0;
  list[n++] = g_host.relaunch.launcher ? "--launcher" : "--no-launcher";
  if (s->config_path) {
    list[n++] = "--config";
    list[n++] = s->config_path;
  }
  if (g_host.relaunch.resume == 1) {
    list[n++] = "--resume-state";
    list[n++] = g_host.relaunch.resume_state_path;
  }
  list[n++] = "--rom";
  list[n++] = g_host.relaunch.rom_path;
  if (halvex_host_relaunch(n, list)) {
    host_report_breadcrumb("in-game launcher: restarted");
    return true;
  }
  host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
  return false;
}

// A relaunched copy may take the saves folder: the release has written and
// unlocked it. A lost save outranks everything, as it is the player's data;
// a refused resume state outranks a failed script, which then ran from the
// wrong state.
int startup_finish(DesktopStartup *s) {
  if (g_host.relaunch.requested && !relaunch(s)) return 1;
  // A display that went away ends the run with 1, as a start-up that found
  // none does.
  const int code = host_display_gone() ? 1 : s->resume_refused ? 5 : ScriptFailed() ? 3 : 0;
  return HostSessionExitCode(code);
}
