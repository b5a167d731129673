#include "host/input/modal_loops.h"

#include "host/audio/audio_device.h"
#include "host/config/key_map.h"
#include "host/display_watch.h"
#include "host/flight_recorder.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/input/commands.h"
#include "host/input/gamepad.h"
#include "host/input/key_hold.h"
#include "host/input/overlay_keys.h"
#include "host/input/selftest_pad.h"
#include "host/overlay/savestate_menu.h"
#include "host/render/present.h"
#include "host/timeline/rewind.h"
#include "runtime/frame/frame_core.h"

uint32_t overlay_buttons(void) { return g_pad_buttons | g_input_state | g_gamepad[0].stick_latch; }

enum : uint32_t { kPadB = 0x001, kPadA = 0x100 };

// A held arrow scrubs on; a held Return commits once.
void RewindKeyDown(int32_t key, bool repeat) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_SPACE:
      if (!repeat) snes_rewind_commit();
      break;
    case SDLK_ESCAPE:
      if (!repeat) snes_rewind_close();
      break;
    case SDLK_RIGHT: snes_rewind_step(1); break;
    case SDLK_LEFT: snes_rewind_step(-1); break;
    default: break;
  }
}

void PumpOverlayEvents(bool *running, OverlayKeyHandler *handler) {
  SDL_Event e;
  if (host_display_gone()) *running = false;
  while (host_poll_event(&e)) {
    if (HandleDeviceEvent(&e)) continue;
    switch (e.type) {
      case SDL_QUIT:
        *running = false;
        break;
      case SDL_KEYUP: {
        int cmd = FindCmdForSdlKey(e.key.keysym.sym, e.key.keysym.mod);
        key_hold_note_up(&e.key);
        if (cmd) ReleaseSeatCommand(cmd);
        break;
      }
      case SDL_KEYDOWN: {
        key_hold_note_taken(&e.key);
        // Seat 1's buttons reach the overlay's pad word.
        int cmd = FindCmdForSdlKey(e.key.keysym.sym, e.key.keysym.mod);
        if (cmd >= kCmd_Controls && cmd < kCmd_Controls + 12) HandleCommand(cmd, true);
        if (handler) handler(e.key.keysym.sym, e.key.repeat != 0);
        // The overlay reads the keys held after the pump: a press must be
        // seen down before its release is taken, or a key tapped while the
        // machine was busy (both in the queue) would be lost.
        if (!e.key.repeat) return;
        break;
      }
      default: break;
    }
  }
}

static void leave_modal(void) {
  g_host.overlay_modal = false;
  ResetAudioTimeline();
  SetAudioPaused(g_host.paused);
  // Buttons still held when the overlay closes stay away from the guest
  // until they are released.
  g_host.overlay_release_mask |= overlay_buttons();
}

// The keyboard's A and B commit and close the filmstrip as its legend says;
// its arrows scrub through RewindKeyDown alone, so that one press is one
// step.
static uint32_t rewind_buttons(void) {
  return g_pad_buttons | (g_input_state & (kPadA | kPadB)) | g_gamepad[0].stick_latch;
}

void RunRewindLoop(bool *running, uint64_t *state_generation) {
  host_report_breadcrumb(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  g_host.overlay_modal = true;
  SetAudioPaused(true);
  uint32_t passes = 0, previous = rewind_buttons();
  uint32_t held_since = 0, last_repeat = 0, held_direction = 0;
  while (snes_rewind_is_open() && *running) {
    PumpOverlayEvents(running, RewindKeyDown);
    if (!*running) {
      snes_rewind_close();
      break;
    }
    overlay_keys_poll();
    OverlaySelftestPadTick(passes);
    uint32_t buttons = rewind_buttons();
    uint32_t pressed = buttons & ~previous;
    uint32_t now = SDL_GetTicks();
    if (pressed & kPadLeft) snes_rewind_step(-1);
    if (pressed & kPadRight) snes_rewind_step(1);
    if (pressed & kPadA) snes_rewind_commit();
    if (pressed & kPadB) snes_rewind_close();
    // Holding one direction repeats its step every 90 ms after 350 ms.
    uint32_t direction = buttons & (kPadLeft | kPadRight);
    if (direction == kPadLeft || direction == kPadRight) {
      if (direction != held_direction) {
        held_direction = direction;
        held_since = last_repeat = now;
      } else if (now - held_since >= 350 && now - last_repeat >= 90) {
        snes_rewind_step(direction == kPadLeft ? -1 : 1);
        last_repeat = now;
      }
    } else {
      held_direction = 0;
    }
    previous = buttons;
    PresentFrozenWithOverlay();
    SDL_Delay(8);
    passes++;
  }
  leave_modal();
  // A committed rewind is not a state change for the main loop.
  *state_generation = RtlStateGeneration();
  host_report_breadcrumb("rewind filmstrip CLOSED after %u pumps - guest resuming", passes);
  if (g_host.game && g_host.game->after_state_load) g_host.game->after_state_load();
  g_host.reset_clock = true;
}

void RunSavestateMenuLoop(bool *running) {
  host_report_breadcrumb(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  g_host.overlay_modal = true;
  SetAudioPaused(true);
  char hint[64];
  overlay_keys_browser_hint(hint, sizeof hint);
  snes_savestate_menu_set_key_hint(hint);
  uint32_t passes = 0;
  while (snes_savestate_menu_is_open() && *running) {
    PumpOverlayEvents(running, snes_savestate_menu_handle_key);
    if (!*running) {
      snes_savestate_menu_close();
      break;
    }
    overlay_keys_poll();
    OverlaySelftestPadTick(passes);
    snes_savestate_menu_poll_nav(overlay_buttons(), SDL_GetTicks());
    PresentFrozenWithOverlay();
    SDL_Delay(8);
    passes++;
  }
  leave_modal();
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", passes);
}
