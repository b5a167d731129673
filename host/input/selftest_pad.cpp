/*
 * Steers the save-state browser and rewind overlays from a virtual SDL gamepad when
 * OVERLAY_SELFTEST_PAD gives a start frame. Step runs once per frame value: it presses one chord
 * at the start frame and another 60 frames later, releases them after two frames, and reports at
 * start plus 120. Tick runs inside each modal loop and drives the overlay of the current phase.
 * The phase and opened bits join Step to Tick.
 */
#include "host/input/selftest_pad.h"

#include <cstdio>
#include <cstdlib>

#include "host/config/config.h"
#include "host/overlay/savestate_menu.h"
#include "host/timeline/rewind.h"

static SDL_Joystick *g_selftest_pad;
static int g_selftest_pad_index = -1;
static long g_selftest_pad_frame = -1;
static int g_selftest_pad_phase;    // 0 none, 1 browser, 2 rewind
static int g_selftest_pad_opened;   // bit 0 browser opened, bit 1 rewind opened
static bool g_selftest_pad_failed;
// The last frame value Step acted on, so a frame value seen twice is handled once.
static int64_t s_last_step_frame = -1;
// The frame counter value at which the held chord was pressed, -1 for none.
static int64_t s_chord_frame = -1;

bool selftest_pad_present(void) { return g_selftest_pad != nullptr; }
bool selftest_pad_is(SDL_JoystickID id) {
  return g_selftest_pad && SDL_JoystickInstanceID(g_selftest_pad) == id;
}

static void press(int button, bool down) {
  if (g_selftest_pad) SDL_JoystickSetVirtualButton(g_selftest_pad, button, down ? 1 : 0);
}

// 15 matches the nbuttons given at attach, so every button of the pad is let go.
void SelftestPadReleaseAll(void) {
  for (int b = 0; b < 15; b++) press(b, false);
}

void OverlaySelftestPadAttach(void) {
  const char *v = HostGetenv("OVERLAY_SELFTEST_PAD");
  // Base 0 also reads hex or octal; an unset or negative value leaves no pad attached.
  long frame = v ? std::strtol(v, nullptr, 0) : -1;
  g_selftest_pad_frame = frame < 0 ? -1 : frame;
  if (g_selftest_pad_frame < 0) return;
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "halvex self-test pad";
  g_selftest_pad_index = SDL_JoystickAttachVirtualEx(&desc);
  g_selftest_pad = g_selftest_pad_index >= 0 ? SDL_JoystickOpen(g_selftest_pad_index) : nullptr;
  std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", g_selftest_pad ? "attached" : "FAILED to attach");
  if (!g_selftest_pad) g_selftest_pad_failed = true;
}

// The opened handle is closed before the virtual device is detached, and both are reset, so a
// second call does nothing.
void selftest_pad_detach(void) {
  if (g_selftest_pad) SDL_JoystickClose(g_selftest_pad);
  if (g_selftest_pad_index >= 0) SDL_JoystickDetachVirtual(g_selftest_pad_index);
  g_selftest_pad = nullptr;
  g_selftest_pad_index = -1;
}

void OverlaySelftestPadStep(uint32_t frame) {
  if (!g_selftest_pad || g_selftest_pad_frame < 0 || (int64_t)frame == s_last_step_frame) return;
  s_last_step_frame = frame;
  long f = g_selftest_pad_frame;
  if ((long)frame == f) {
    std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
    g_selftest_pad_phase = 1;
    s_chord_frame = frame;
    press(4, true);
    press(10, true);
  } else if ((long)frame == f + 60) {
    std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
    g_selftest_pad_phase = 2;
    s_chord_frame = frame;
    press(4, true);
    press(8, true);
  } else if ((long)frame == f + 120) {
    // Example: opened 1 (browser only) names rewind as the one that never opened; 0 or 2 names the
    // browser.
    if ((g_selftest_pad_opened & 3) != 3) {
      std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                   (g_selftest_pad_opened & 1) ? "rewind" : "the save-state browser");
      g_selftest_pad_failed = true;
    }
    std::fprintf(stderr, "[overlay_selftest_pad] %s\n",
                 g_selftest_pad_failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
  } else if (s_chord_frame < 0 || (int64_t)frame >= s_chord_frame + 2) {
    // A chord pressed at frame F reaches the host at the next event pump,
    // and the frame after it may be one that only waits for its deadline;
    // the chord is therefore held until frame F + 2 has been simulated, so
    // that the gesture test of that frame has seen it, however the pacing
    // fell.
    SelftestPadReleaseAll();
    s_chord_frame = -1;
  }
}

void OverlaySelftestPadTick(uint32_t pass) {
  if (!g_selftest_pad || !g_selftest_pad_phase) return;
  switch (pass) {
    // Phases 1 and 2 equal opened bits 0 and 1, so OR-ing the phase marks the overlay now shown.
    case 0: g_selftest_pad_opened |= g_selftest_pad_phase; break;
    case 2: SelftestPadReleaseAll(); break;
    case 6: press(g_selftest_pad_phase == 1 ? 12 : 13, true); break;
    case 9: press(g_selftest_pad_phase == 1 ? 12 : 13, false); break;
    // Nothing in Tick releases button 0; the next release-all in Step or at pass 2 of a later loop
    // lets it go.
    case 14: press(0, true); break;
    // After 40 passes without closing, the test is failed and the overlay is closed here, so the
    // modal loop is still left.
    case 40: {
      bool browser = g_selftest_pad_phase == 1;
      std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                   browser ? "save-state browser" : "rewind");
      g_selftest_pad_failed = true;
      if (browser) {
        snes_savestate_menu_close();
      } else {
        snes_rewind_close();
      }
      break;
    }
    default: break;
  }
}
