#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/digest/digest.h"
#include "console/snes.h"
#include "host/app/desktop_main.h"
#include "host/app/overlay_selftest.h"
#include "host/app/settings_sweep.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/display_watch.h"
#include "host/config/config_write.h"
#include "host/diag/crash_report.h"
#include "host/diag/script.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_profile.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/gamepad.h"
#include "host/input/key_hold.h"
#include "host/input/modal_loops.h"
#include "host/input/selftest_pad.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/render/present.h"
#include "host/render/settings_api.h"
#include "host/render/window_fullscreen.h"
#include "host/render/window_hold.h"
#include "host/timeline/rewind.h"
#include "host/timeline/runahead.h"
#include "runtime/audio/audio_output.h"
#include "runtime/frame/frame_core.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/cpu_state.h"
#include "platform/hangup.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"
#include "video/hd/hd_capture.h"

uint32_t host_run_frames_limit(const char *text) {
  // "N" stops after frame N; 0 (and unset) wrap to no limit.
  if (!text) return 0xFFFFFFFFu;
  return (uint32_t)std::strtoul(text, nullptr, 10) - 1u;
}

double host_presentation_rate(double display_hz) {
  if (g_host.game && g_host.game->presentation_hz) {
    double hz = g_host.game->presentation_hz(display_hz);
    if (hz > 0.0) return hz;
  }
  return g_host.simulation_hz;
}

static bool separate_presentation(void) {
  return g_host.game && g_host.game->presentation_hz && g_host.game->presentation_hz(0.0) > 0.0;
}

void main_loop_init(MainLoop *loop) {
  key_hold_reset();
  loop->running = true;
  loop->frame_counter = 0;
  loop->last_paused = true;  // the device opens paused; the first pass resumes it
  loop->paused_picture_lost = false;
  loop->presentations = 0;
  loop->first_present_time = 0;
  loop->exit_reason = "loop ended";
  loop->settings_save_checked = false;
  loop->next_refresh_check = 0;
  loop->last_stall_check = 0;
  loop->run_frames_limit = host_run_frames_limit(HostGetenv("RUN_FRAMES"));
  loop->state_trace = nullptr;
  if (const char *path = HostGetenv("STATE_TRACE")) loop->state_trace = platform_open_report(path, "w");
  const char *first = HostGetenv("STATE_TRACE_START_FRAME");
  loop->state_trace_first = first ? (uint32_t)std::strtoul(first, nullptr, 10) : 1;
  loop->frame_timing_path = HostGetenv("FRAME_TIMING");
  loop->profile_allowed = false;
  if (loop->frame_timing_path) {
    loop->profile_allowed = host_frame_timing_alloc();
  } else if (const char *p = HostGetenv("HOST_PROFILE")) {
    loop->profile_allowed = std::strtol(p, nullptr, 10) != 0;
  }
  const char *start = HostGetenv("HOST_PROFILE_START_FRAME");
  loop->profile_start_frame = start ? (uint32_t)std::strtoul(start, nullptr, 10) : 1;
  if (loop->profile_start_frame == 0) loop->profile_start_frame = 1;
}

static void present_now(MainLoop *loop, double now, bool separate) {
  g_host.present_alpha = separate && loop->clock.presentation_hz != g_host.simulation_hz
                        ? snes_host_clock_alpha(&loop->clock, now)
                        : 1.0;
  DrawPpuFrameWithPerf();
  if (loop->presentations++ == 0) loop->first_present_time = MonotonicSeconds();
  snes_host_clock_presentation_done(&loop->clock, now);
}

static void after_state_load_hook(void) {
  if (g_host.game && g_host.game->after_state_load) g_host.game->after_state_load();
}

// The window's picture is gone after a change of its size or mode, or when
// it is uncovered: the running game draws the next frame anyway, the paused
// picture must be drawn again.
static bool window_lost_its_picture(const SDL_Event &e) {
  if (e.type != SDL_WINDOWEVENT) return false;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: return true;
    default: return false;
  }
}

// SDL's quit comes from the window's close button, Ctrl+C, SIGTERM, the
// terminal closed (SIGHUP, raised as SIGTERM) or a Wayland display gone,
// during play or with the browser or the filmstrip open.
static const char *quit_reason(void) {
  if (platform_hangup_received()) return "the terminal closed (SIGHUP)";
  if (host_display_gone()) return "the display went away";
  return "SDL_QUIT event";
}

static bool pump_events(MainLoop *loop) {
  SDL_Event e;
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) == 0) commands_events_caught_up();
  while (host_poll_event(&e)) {
    if (window_lost_its_picture(e)) loop->paused_picture_lost = true;
    if (HandleDeviceEvent(&e)) continue;
    bool was_running = loop->running;
    HandleInputEvent(&e, &loop->running);
    if (was_running && !loop->running) loop->exit_reason = quit_reason();
  }
  if (loop->running && host_display_gone()) {
    loop->running = false;
    loop->exit_reason = quit_reason();
  }
  return loop->running;
}

// Diagnostic drills, read once: "VOLUME_DEMO" turns the volume down one
// step at that frame; "INGAME_LAUNCHER_SELFTEST" raises the launcher hotkey.
struct Drills {
  bool read;
  long volume_demo;
  long launcher_selftest;
};
static Drills s_drills;

static long drill_value(const char *name) {
  const char *v = HostGetenv(name);
  return v ? std::strtol(v, nullptr, 0) : -1;
}

static void run_drills(const MainLoop *loop) {
  if (!s_drills.read) {
    s_drills.read = true;
    s_drills.volume_demo = drill_value("VOLUME_DEMO");
    s_drills.launcher_selftest = drill_value("INGAME_LAUNCHER_SELFTEST");
  }
  long frame = (long)loop->frame_counter;
  if (s_drills.volume_demo >= 0 && frame == s_drills.volume_demo) {
    s_drills.volume_demo = -1;
    HandleVolumeAdjustment(-1);
  }
  if (g_host.game && g_host.game->ingame_launcher && s_drills.launcher_selftest >= 0 && frame == s_drills.launcher_selftest) {
    std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", frame);
    s_drills.launcher_selftest = -1;
    loop_commands_post(&g_host.loop_commands, kLoopOpenLauncher);
  }
}

// Settings are written at exit, too late to say that they could not be:
// so once a run, when the first setting changes, a config.ini that will not
// take them is said on screen, while the player can still act on it.
static void tell_if_settings_unsaved(MainLoop *loop) {
  loop->settings_save_checked = true;
  const char *path = g_host.active_config_file ? g_host.active_config_file : "config.ini";
  const char *problem = ConfigSaveProblem(path);
  if (!problem || HostSettingsUnsavedToldBeforePlay()) return;
  const char *name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  // The reason first: a notice this long takes two lines of the picture.
  // Sized to the name, so that a long one keeps the rest of the notice.
  const std::string remedy = ConfigSaveRemedy(path);
  std::string text = std::string(name) + " " + problem + ": settings will not be saved";
  if (!remedy.empty()) {
    text += ". To keep them, " + remedy;
    std::fprintf(stderr,
                 "[config.ini] %s %s: it leads to %s, which is not written through; the settings changed in this "
                 "run are not saved; to keep them, %s\n",
                 path, problem, platform_link_target(path).c_str(), remedy.c_str());
  } else {
    std::fprintf(stderr, "[config.ini] %s %s: the settings changed in this run are not saved\n", path, problem);
  }
  host_report_breadcrumb_whole("on screen", text.c_str());
  snes_osd_push_notice(text.c_str(), 5000);
}

// A change that a file read after config.ini (config.local.ini, a later
// include) undoes at the next start is said once for each setting, when it
// is made, naming that file: one notice with what sets it and what follows,
// so that two such settings each keep their explanation.
static void tell_unkept_changes(void) {
  ConfigUnkeptChange change;
  while (ConfigNextUnkeptChange(&change)) {
    const char *name = std::strrchr(change.file, '/');
    name = name ? name + 1 : change.file;
    const std::string text = std::string(change.key) + " set in " + name + ": change not kept";
    std::fprintf(stderr,
                 "[config.ini] %s is set in %s (line %d), which is read after config.ini: this run's change to it "
                 "is not kept\n",
                 change.key, change.file, change.line);
    host_report_breadcrumb_whole("on screen", text.c_str());
    snes_osd_push_notice(text.c_str(), 5000);
  }
}

static void trace_state(MainLoop *loop) {
  if (!loop->state_trace || g_host.present_frame < loop->state_trace_first) return;
  double t = ProfileStart();
  std::fprintf(loop->state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", g_host.present_frame,
               crc32_compute(g_ram, sizeof g_ram), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB,
               g_cpu.PB, cpu_state_pack_flags(&g_cpu));
  ProfileEnd(kStageStateTrace, t);
}

void main_loop_run(MainLoop *loop) {
  double last_reading = MonotonicSeconds();
  while (loop->running) {
    g_profile_frame = loop->frame_counter + 1;
    if (loop->profile_allowed && !g_profile && g_profile_frame >= loop->profile_start_frame) {
      g_profile = true;
      g_profile_start_time = MonotonicSeconds();
    }
    uint64_t generation = RtlStateGeneration();
    if (generation != loop->state_generation) {
      SnesHdCaptureReset(host_hd_capture());
      ResetAudioTimeline();
      snes_rewind_shutdown();
      snes_rewind_configure();
      loop->state_generation = generation;
    }
    host_report_crash_test_tick();
    double pump_start = ProfileStart();
    if (!pump_events(loop)) break;
    host_window_settle();
    host_window_fullscreen_settle();
    OverlaySelftestPadStep(loop->frame_counter);
    run_drills(loop);
    if (g_host.config_dirty && !loop->settings_save_checked) tell_if_settings_unsaved(loop);
    tell_unkept_changes();
    ProfileEnd(kStageEventPump, pump_start);

    if (g_host.paused != loop->last_paused) {
      SetAudioPaused(g_host.paused);
      loop->last_paused = g_host.paused;
    }
    if (g_host.paused && !loop_commands_waiting(&g_host.loop_commands)) {
      // Nothing else draws while paused: a volume key, a slot key, a
      // screenshot or a message running out shows on the paused picture at
      // once, and a screenshot's flash fades as it does in play.
      KeepPausedNotice();
      uint32_t shown = snes_osd_revision();
      if (shown != loop->paused_osd_shown || loop->paused_picture_lost || ScreenshotDue() ||
          ScreenshotFlashShowing()) {
        loop->paused_osd_shown = shown;
        loop->paused_picture_lost = false;
        PresentPausedFrame(g_host.paused_dimmed);
      }
      snes_host_clock_reset(&loop->clock, MonotonicSeconds(), g_host.simulation_hz, loop->presentation_hz);
      SDL_Delay(16);
      continue;
    }
    // Each frame draws the whole window again.
    loop->paused_picture_lost = false;
    // A keyboard d-pad overrides the stick's latch of the same seat.
    if (g_input_state & 0xF0u) g_gamepad[0].stick_latch = 0;
    if (g_input_state & 0xF0000u) g_gamepad[1].stick_latch = 0;

    double now = MonotonicSeconds();
    if (now - last_reading > 0.05) g_host.reset_clock = true;  // a stall: do not run to catch up
    last_reading = now;
    bool paced = !g_host.turbo && !g_config.disable_frame_delay;
    bool separate = paced && separate_presentation();
    if (now >= loop->next_refresh_check) {
      double rate = host_presentation_rate(DisplayRefresh());
      if (rate != loop->presentation_hz) {
        loop->presentation_hz = rate;
        loop->clock.presentation_hz = rate;
        loop->clock.next_presentation = now;
      }
      loop->next_refresh_check = now + 0.25;
    }
    if (g_host.reset_clock) {
      snes_host_clock_reset(&loop->clock, now, g_host.simulation_hz, loop->presentation_hz);
      g_host.reset_clock = false;
    }
    if (paced && !snes_host_clock_simulation_due(&loop->clock, now)) {
      if (separate && snes_host_clock_presentation_due(&loop->clock, now)) present_now(loop, now, separate);
      WaitUntil(separate ? snes_host_clock_next_deadline(&loop->clock) : loop->clock.next_simulation);
      last_reading = MonotonicSeconds();
      continue;
    }

    PollKeyboardControls(key_hold_pad_state(SDL_GetKeyboardState(nullptr)));
    if (OverlaySelftestLoadDrill(loop->frame_counter)) {
      after_state_load_hook();
      g_host.reset_clock = true;
    }
    uint32_t guest_input = snes_savestate_menu_filter_guest_input(g_pad_buttons | g_input_state |
                                                                  g_gamepad[0].stick_latch);
    g_host.overlay_release_mask &= guest_input;
    if (OverlaySelftestBrowserDrill(loop->frame_counter)) {
      after_state_load_hook();
      g_host.reset_clock = true;
    }
    // The loop's commands are taken here, once a pass; one that opens a
    // modal overlay ends the pass, and the commands it did not reach wait
    // for the next one.
    const uint32_t wanted = loop_commands_drain(&g_host.loop_commands);
    const uint32_t rewind_bit = loop_command_bit(kLoopOpenRewind);
    const uint32_t menu_bit = loop_command_bit(kLoopOpenSavestateMenu);
    bool modal_open = snes_rewind_is_open() || snes_savestate_menu_is_open();
    if (g_host.game && g_host.game->ingame_launcher &&
        ((wanted & loop_command_bit(kLoopOpenLauncher)) || PadGesturePressed(&g_launcher_gesture)) && !modal_open) {
      loop_commands_keep(&g_host.loop_commands, wanted & (rewind_bit | menu_bit));
      host_report_breadcrumb("in-game launcher: this build has no launcher");
      continue;
    }
    bool rewind_wanted = (wanted & rewind_bit) || PadGesturePressed(&g_rewind_gesture);
    if (rewind_wanted && !modal_open && snes_rewind_open()) {
      loop_commands_keep(&g_host.loop_commands, wanted & menu_bit);
      RunRewindLoop(&loop->running, &loop->state_generation);
      // Only a quit ends the loop from inside the filmstrip.
      if (!loop->running) loop->exit_reason = quit_reason();
      continue;
    }
    const uint32_t held = guest_input & ~g_host.overlay_release_mask;
    snes_savestate_menu_poll_open(held);
    // The hotkey stands for the Select+R chord; the buttons held with it are
    // held, not pressed, when the browser opens (an A held in play must not
    // load a slot at once).
    if ((wanted & menu_bit) && !snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(0x0804 | held);
    if (snes_savestate_menu_is_open()) {
      RunSavestateMenuLoop(&loop->running);
      // Only a quit ends the loop from inside the browser.
      if (!loop->running) loop->exit_reason = quit_reason();
      after_state_load_hook();
      g_host.reset_clock = true;
      continue;
    }
    if (g_host.paused) continue;

    bool script_quit = false;
    uint32_t script_buttons = TickScript(&script_quit);
    if (script_quit) {
      loop->exit_reason = ScriptFailed() ? "script until timed out" : "script quit";
      loop->running = false;
      break;
    }

    double guest_start = ProfileStart();
    double frame_start = MonotonicSeconds();
    PushExtraSeats();
    if (g_host.game && g_host.game->pre_frame) g_host.game->pre_frame();
    g_audio_producer_active = paced && g_audio_device != 0;
    uint32_t input = ((uint32_t)g_gamepad[1].stick_latch << 12) | script_buttons | GetActiveControllers() |
                     (guest_input & ~g_host.overlay_release_mask);
    // The audio renderer trims and crossfades the sound ring once turbo
    // ends, so that the backlog made at speed adds no lag afterwards.
    RtlAudioSetFastForward(g_host.turbo);
    if (g_host.turbo || !snes_runahead_run_frame(input)) RtlRunFrame(input);
    ApplyScriptForcePokes();
    snes_osd_note_frame();
    ProfileEnd(kStageGuest, guest_start);
    loop->frame_counter++;
    g_host.present_frame = loop->frame_counter;
    if (g_host.game && g_host.game->post_frame) {
      double hook_start = ProfileStart();
      DesktopPostFrame info = {};
      info.frame = loop->frame_counter;
      info.seconds = MonotonicSeconds() - loop->start_time;
      info.frame_seconds = MonotonicSeconds() - frame_start;
      info.audio_rate = (uint32_t)g_audio_rate;
      g_host.game->post_frame(&info);
      ProfileEnd(kStageGameHook, hook_start);
    }
    if (loop->frame_counter == 1) {
      host_report_breadcrumb("first frame simulated");
    } else if (loop->frame_counter % 3600 == 0) {
      host_report_breadcrumb("heartbeat: frame=%u", loop->frame_counter);
    }

    g_snes_skip_render = g_host.turbo && (loop->frame_counter % 16) != 0;
    snes_osd_set_turbo(g_host.turbo);
    double capture_start = ProfileStart();
    if (!snes_runahead_drew_frame()) CaptureSimulationFrame(loop->frame_counter);
    NoteStateFrame();
    ProfileEnd(kStageRasterCapture, capture_start);
    g_audio_producer_active = false;
    trace_state(loop);

    now = MonotonicSeconds();
    if (paced) {
      bool strict = g_host.game && g_host.game->strict_timing && g_host.game->strict_timing() != 0;
      snes_host_clock_simulation_done(&loop->clock, now, strict, RtlLastFramePeriods());
    } else {
      snes_host_clock_reset(&loop->clock, now, g_host.simulation_hz, loop->presentation_hz);
    }
    bool past_limit = loop->frame_counter > loop->run_frames_limit;
    if (!g_snes_skip_render &&
        (!separate || snes_host_clock_presentation_due(&loop->clock, now) || past_limit))
      present_now(loop, now, separate);
    if (past_limit) {
      loop->running = false;
      loop->exit_reason = "RUN_FRAMES reached";
    }
  }
}
