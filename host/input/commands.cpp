#include "host/input/commands.h"

#include <cstdio>
#include <cstring>

#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/config/keybinds.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/input/key_hold.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/render/present.h"
#include "host/render/renderer.h"
#include "host/render/settings_api.h"
#include "host/render/window_frame.h"
#include "host/timeline/runahead.h"
#include "platform/platform.h"
#include "runtime/frame/frame_core.h"
#include "runtime/state/save_files.h"
#include "runtime/state/session_saves.h"
#include "runtime/state/snapshot.h"

const uint8_t kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

uint32_t g_input_state;
uint16_t g_seat_keymap[8];
uint16_t g_seat_keys[8];

// The modifiers held as of the event being handled. SDL's own state is the
// one after every event it has read, and it reads all that is waiting at
// once: Ctrl pressed, the wheel turned and Ctrl released while a frame ran
// come in one read, and the wheel, handled after it, would find Ctrl up
// already. Each key event carries the state as of itself, in order.
static uint16_t s_event_mods;

void commands_reset(void) {
  g_input_state = 0;
  std::memset(g_seat_keymap, 0, sizeof g_seat_keymap);
  std::memset(g_seat_keys, 0, sizeof g_seat_keys);
  g_host.paused = g_host.turbo = false;
  g_host.loop_commands = LoopCommands{};
  key_hold_reset();
  s_event_mods = 0;
}

static void set_bit32(uint32_t *word, int bit, bool on) {
  if (on) {
    *word |= 1u << bit;
  } else {
    *word &= ~(1u << bit);
  }
}

static bool seat_command(int command, bool pressed) {
  if (command >= kCmd_Controls && command < kCmd_Controls + 12) {
    set_bit32(&g_input_state, kKbdRemap[command - kCmd_Controls], pressed);
    return true;
  }
  if (command >= kCmd_ControlsP2 && command < kCmd_ControlsP2 + 12) {
    set_bit32(&g_input_state, 12 + kKbdRemap[command - kCmd_ControlsP2], pressed);
    return true;
  }
  if (command >= kCmd_ControlsP3 && command < kCmd_ControlsP3 + 72) {
    int seat = 2 + (command - kCmd_ControlsP3) / 12;
    uint16_t bit = (uint16_t)(1u << kKbdRemap[(command - kCmd_ControlsP3) % 12]);
    if (pressed) {
      g_seat_keymap[seat] |= bit;
    } else {
      g_seat_keymap[seat] &= (uint16_t)~bit;
    }
    return true;
  }
  return false;
}

void ReleaseSeatCommand(int command) {
  if (seat_command(command, false)) return;
  if (command == kCmd_Turbo) g_host.turbo = false;
}

static void after_state_change(void) {
  if (g_host.game && g_host.game->after_state_load) g_host.game->after_state_load();
  g_host.reset_clock = true;
}

// A slot key says on screen what it did, with the slot's number as the
// browser shows it; the thumbnail of a saved slot is written as the browser
// writes it. False when a load was not even tried (an empty slot).
static bool slot_hotkey(bool save, int slot) {
  char path[kSlotPathSize], text[96];
  const int number = RtlSlotNumber(slot);
  // A load looks where a save would go now, and settles nothing.
  if (!save && (!RtlSlotPathNow(slot, path, sizeof path) || !platform_file_exists(path))) {
    if (number) {
      snes_osd_push_slot_empty(number);
    } else {
      snes_osd_push("Quick slot is empty", 0);
    }
    return false;
  }
  // A save judges the folder, keeps the slot's picture and logs a failure
  // in the one path every slot save takes.
  const bool ok = RtlSaveLoad(save ? 1 : 0, slot);
  if (ok && number) {
    if (save) {
      snes_osd_push_slot_saved(number);
    } else {
      snes_osd_push_slot_loaded(number);
    }
  } else if (ok) {
    snes_osd_push(save ? "Quick state saved" : "Quick state loaded", 0);
  } else {
    // A refused load says why, as standard error does: another ROM's state,
    // an empty or damaged file; the player can act on each differently. A
    // save says what stopped it: a slot the player made read-only, a saves
    // folder another copy holds, the disk's own words.
    const char *why = save && !*RtlSnapshotLastRefusalBrief() ? RtlSaveFailureBrief() : RtlSnapshotLastRefusalBrief();
    const char *sep = *why ? ": " : "";
    if (number) {
      std::snprintf(text, sizeof text, "Slot %d %s failed%s%s", number, save ? "save" : "load", sep, why);
    } else {
      std::snprintf(text, sizeof text, "Quick %s failed%s%s", save ? "save" : "load", sep, why);
    }
    snes_osd_push(text, 0);
  }
  return true;
}

// Entering pause shows it on either output: the picture again, dimmed for
// PauseDimmed, with a notice that lasts until the game runs again.
static const char kPausedNotice[] = "Paused";

static void toggle_pause(bool dim) {
  g_host.paused = !g_host.paused;
  if (g_host.paused) {
    g_host.paused_dimmed = dim;
    snes_osd_push(kPausedNotice, 24 * 3600 * 1000);
    PresentPausedFrame(dim);
  } else {
    snes_osd_drop_message(kPausedNotice);
  }
}

void KeepPausedNotice(void) {
  if (g_host.paused && !*snes_osd_message()) snes_osd_push(kPausedNotice, 24 * 3600 * 1000);
}

// A key whose effect the picture does not show says it in words, on screen
// and on standard output alike.
static void say(const char *text) {
  std::printf("%s\n", text);
  snes_osd_push(text, 0);
}

// The two background renderers draw the same picture, the fast one tile by
// tile; widescreen margins keep it on whatever the setting says.
static void toggle_renderer(void) {
  halvex_desktop_set_new_renderer(!(g_host.ppu_render_flags & 1u));
  say((g_host.ppu_render_flags & 1u) ? "Renderer: fast (tile by tile)"
      : g_host.ws_active              ? "Renderer: fast (for widescreen)"
                                      : "Renderer: pixel by pixel");
}

// Widescreen margins are the game's own (its descriptor), and no setting or
// key turns them on or off.
static void say_widescreen(void) {
  say(g_host.game && g_host.game->widescreen ? "Widescreen is fixed by the game" : "This game has no widescreen");
}

void ConsoleReset(void) {
  host_report_breadcrumb("console reset");
  RtlReset(1);
  after_state_change();
}

void HandleCommand(int command, bool pressed) {
  if (seat_command(command, pressed)) return;
  if (command == kCmd_Turbo) {
    g_host.turbo = pressed;
    return;
  }
  if (!pressed) return;
  if (command >= kCmd_Load && command < kCmd_Load + 20) {
    if (slot_hotkey(false, command - kCmd_Load)) after_state_change();
    return;
  }
  if (command >= kCmd_Save && command < kCmd_Save + 20) {
    slot_hotkey(true, command - kCmd_Save);
    return;
  }
  switch (command) {
    case kCmd_Fullscreen: halvex_toggle_fullscreen(); break;
    case kCmd_Reset:
      ConsoleReset();
      snes_osd_push("Reset", 0);
      break;
    case kCmd_Pause: toggle_pause(false); break;
    case kCmd_PauseDimmed: toggle_pause(true); break;
    case kCmd_WindowBigger: ChangeWindowScale(1); break;
    case kCmd_WindowSmaller: ChangeWindowScale(-1); break;
    case kCmd_DisplayPerf: snes_osd_toggle_fps(); break;
    case kCmd_ToggleRenderer: toggle_renderer(); break;
    case kCmd_ToggleWidescreen: say_widescreen(); break;
    case kCmd_VolumeUp: HandleVolumeAdjustment(1); break;
    case kCmd_VolumeDown: HandleVolumeAdjustment(-1); break;
    case kCmd_SaveStateMenu: loop_commands_post(&g_host.loop_commands, kLoopOpenSavestateMenu); break;
    case kCmd_Rewind: loop_commands_post(&g_host.loop_commands, kLoopOpenRewind); break;
    case kCmd_Screenshot: RequestScreenshot(); break;
    case kCmd_OpenLauncher:
      if (g_host.game && g_host.game->ingame_launcher) loop_commands_post(&g_host.loop_commands, kLoopOpenLauncher);
      break;
    case kCmd_ToggleVSync: halvex_set_vsync(g_config.vsync == 0 ? 1 : 0); break;
    case kCmd_ToggleFrameBlend: halvex_set_frame_blend(!g_config.frame_blend); break;
    case kCmd_ToggleRunAhead: {
      // Cycles through the frame counts run-ahead uses and back to off.
      int next = g_config.run_ahead < 0 ? 0 : g_config.run_ahead + 1;
      if (next > 4) next = 0;
      halvex_set_run_ahead(next);
      break;
    }
    default: break;
  }
}

void HandleVolumeAdjustment(int steps) {
  const int volume = ConfigClampVolume((long)g_config.volume + 5L * steps);
  g_config.volume = volume;
  g_sdl_audio_mixer_volume.store(audio_mixer_volume_for(volume));
  g_host.config_dirty = true;
  snes_osd_note_volume(volume);
}

void PollKeyboardControls(const uint8_t *state) {
  uint32_t p1 = g_config.player_source[0] == 1 ? keybinds_read_player_runner(state, 1) : 0;
  uint32_t p2 = g_config.player_source[1] == 1 ? keybinds_read_player_runner(state, 2) : 0;
  g_input_state = (p1 & 0xFFF) | ((p2 & 0xFFF) << 12);
  for (int seat = 2; seat < 8; seat++)
    g_seat_keys[seat] = g_config.player_source[seat] == 1 ? keybinds_read_player_runner(state, seat + 1) : 0;
}


// A held key repeats its key-down. Only stepping commands act on a repeat:
// a toggle, a reset, a slot or a menu acts once per press (a held Ctrl+R
// would reset the game over and over, a held p leave pause at random). Seat
// buttons and Turbo are held states, which a repeat leaves as they are.
static bool acts_on_repeat(int command) {
  switch (command) {
    case kCmd_VolumeUp:
    case kCmd_VolumeDown:
    case kCmd_WindowBigger:
    case kCmd_WindowSmaller: return true;
    default: return false;
  }
}

void commands_events_caught_up(void) { s_event_mods = (uint16_t)SDL_GetModState(); }

void HandleInputEvent(const SDL_Event *e, bool *running) {
  if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) s_event_mods = e->key.keysym.mod;
  switch (e->type) {
    case SDL_QUIT:
      *running = false;
      break;
    case SDL_KEYDOWN: {
      int cmd = FindCmdForSdlKey(e->key.keysym.sym, e->key.keysym.mod);
      key_hold_note_down(&e->key, cmd && !HostCommandIsSeatButton(cmd));
      if (cmd && (!e->key.repeat || acts_on_repeat(cmd))) HandleCommand(cmd, true);
      break;
    }
    case SDL_KEYUP: {
      int cmd = FindCmdForSdlKey(e->key.keysym.sym, e->key.keysym.mod);
      key_hold_note_up(&e->key);
      if (cmd) ReleaseSeatCommand(cmd);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (e->button.button == SDL_BUTTON_LEFT && e->button.clicks == 2 && (s_event_mods & KMOD_SHIFT) &&
          !(g_host.win_flags & SDL_WINDOW_FULLSCREEN)) {
        bool was_borderless = (g_host.win_flags & SDL_WINDOW_BORDERLESS) != 0;
        g_host.win_flags ^= SDL_WINDOW_BORDERLESS;
        if (g_host.window) window_frame_set_bordered(g_host.window, was_borderless);
      }
      break;
    case SDL_MOUSEWHEEL:
      if ((s_event_mods & KMOD_CTRL) && e->wheel.y != 0) ChangeWindowScale(e->wheel.y > 0 ? 1 : -1);
      break;
    default: break;
  }
}
