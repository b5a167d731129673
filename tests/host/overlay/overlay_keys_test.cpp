// The overlays' keys do what their legends say, with keybinds.ini changed:
// the whole program in-process, keys typed as SDL events (scancode and key)
// while the savestate browser and the rewind filmstrip have the keyboard.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/overlay/savestate_menu.h"
#include "host/overlay/slot_paths.h"
#include "runtime/frame/frame_core.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/program_run.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace overlay_keys {

struct KeyStep {
  uint32_t delay_ms;  // after the step before
  SDL_Scancode scancode;
  bool down;
};

// A key pressed for 120 ms after a pause (a loaded machine may take a while
// over one pass of the overlay's loop).
#define PRESS(sc) {200, sc, true}, {120, sc, false}

// Player 1's a, b and x on J, L and K, up and down on W and S.
const char kKeybinds[] = "[player1]\na = J\nb = L\nx = K\nup = W\ndown = S\n";

// Each script ends with a fallback, a key that closes its overlay should the
// keys before it fail to, so that a failing run still ends; it is typed
// only when the overlay is still open 10 s after the script's keys.
const std::vector<KeyStep> kBrowser = {
    {200, SDL_SCANCODE_J, false},  // pad A, held since before the browser opened: loaded nothing
    PRESS(SDL_SCANCODE_S),         // down a slot: the second
    PRESS(SDL_SCANCODE_K),  // pad X: save it
    PRESS(SDL_SCANCODE_X),  // keyboard x is no longer pad A: loads nothing
    PRESS(SDL_SCANCODE_L),  // pad B: close
    {0, SDL_SCANCODE_ESCAPE, true}, {120, SDL_SCANCODE_ESCAPE, false}};
const std::vector<KeyStep> kRewindCommit = {
    PRESS(SDL_SCANCODE_LEFT),  // one step back
    PRESS(SDL_SCANCODE_J),     // pad A: resume from it
    {0, SDL_SCANCODE_ESCAPE, true}, {120, SDL_SCANCODE_ESCAPE, false}};
const std::vector<KeyStep> kRewindBack = {
    PRESS(SDL_SCANCODE_LEFT),
    PRESS(SDL_SCANCODE_L),  // pad B: back to the game, nothing loaded
    {0, SDL_SCANCODE_RETURN, true}, {120, SDL_SCANCODE_RETURN, false}};

// The typist looks at its overlay this often while it waits for it to open,
// and to close after the script's keys.
const uint32_t kLookMs = 20;
const uint32_t kFallbackAfterMs = 10000;

struct Typist {
  const std::vector<KeyStep> *steps = nullptr;
  size_t next = 0;
  bool seen_open = false;
  uint32_t waited_ms = 0;
  std::atomic<bool> done{true};
  std::atomic<int> fallbacks{0};  // typed, in all scripts
};
Typist g_typist;

void push_key(SDL_Scancode scancode, bool down, uint16_t mod = 0) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// Whether a modal overlay has the keyboard (the main thread's flag, read
// from the timer's thread).
bool overlay_open(void) { return std::atomic_ref<bool>(g_host.overlay_modal).load(); }

// Types the next step of the script. The script waits for its overlay to
// open (the hotkey takes a pass of the main loop, longer on a busy machine)
// and, after its keys, for the overlay to close: a fallback is typed only
// when the keys left it open.
uint32_t type_next(uint32_t, void *) {
  Typist &t = g_typist;
  const std::vector<KeyStep> &steps = *t.steps;
  const size_t fallback = steps.size() - 2;
  if (!t.seen_open) {
    if (!overlay_open()) return kLookMs;
    t.seen_open = true;
    return steps[0].delay_ms;
  }
  if (t.next == fallback) {
    if (!overlay_open()) {
      t.done = true;
      return 0;
    }
    if (t.waited_ms < kFallbackAfterMs) {
      t.waited_ms += kLookMs;
      return kLookMs;
    }
    t.fallbacks++;
  }
  const KeyStep &s = steps[t.next++];
  push_key(s.scancode, s.down);
  if (t.next == fallback) return kLookMs;
  if (t.next < steps.size()) return steps[t.next].delay_ms;
  t.done = true;
  return 0;
}

// A hotkey, then the script typed while its overlay has the keyboard.
void open_and_type(SDL_Scancode hotkey, const std::vector<KeyStep> &steps) {
  push_key(hotkey, true);
  push_key(hotkey, false);
  g_typist.steps = &steps;
  g_typist.next = 0;
  g_typist.seen_open = false;
  g_typist.waited_ms = 0;
  g_typist.done = false;
  SDL_AddTimer(kLookMs, type_next, nullptr);
}

uint32_t g_frame, g_phase;
std::vector<uint64_t> g_generations;  // before each overlay and at the end

void drive(void) {
  g_frame++;
  if (g_frame == 20) {  // Shift+F1: slot 1 holds a state
    push_key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    push_key(SDL_SCANCODE_F1, true, KMOD_LSHIFT);
    push_key(SDL_SCANCODE_F1, false, KMOD_LSHIFT);
    push_key(SDL_SCANCODE_LSHIFT, false);
  }
  if (g_frame < 30 || !g_typist.done) return;
  switch (g_phase++) {
    case 0:
      g_generations.push_back(RtlStateGeneration());
      push_key(SDL_SCANCODE_J, true);  // the game's A, held
      open_and_type(SDL_SCANCODE_F11, kBrowser);
      break;
    case 1:
      g_generations.push_back(RtlStateGeneration());
      open_and_type(SDL_SCANCODE_F12, kRewindCommit);
      break;
    case 2:
      g_generations.push_back(RtlStateGeneration());
      open_and_type(SDL_SCANCODE_F12, kRewindBack);
      break;
    case 3: {
      g_generations.push_back(RtlStateGeneration());
      SDL_Event quit = {};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
      break;
    }
    default: break;
  }
}

TEST(OverlayKeys, TheOverlaysKeysAreTheGamesAndTheLegendNamesThem) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n";
  std::ofstream("keybinds.ini") << kKeybinds;
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = drive;
  const DesktopRun run =
      desktop_run(game, "showcase_hirom", 100000, {"HALVEX_OSD_FPS=1", "HALVEX_OVERLAY_DUMP=menu.ppm"});
  const std::string &log = run.err;
  ASSERT_EQ(run.exit_code, 0) << log;
  ASSERT_EQ(g_phase, 4u) << log;

  // Each overlay was closed by its script's keys: no fallback was typed.
  EXPECT_EQ(g_typist.fallbacks.load(), 0);

  // The browser: the keyboard row names the keys of keybinds.ini; the A
  // held as it opened and x loaded nothing, S moved to the second slot, K
  // saved it and L closed it.
  EXPECT_STREQ(snes_savestate_menu_key_hint(), "KEYS: W/S SLOT  J LOAD  K SAVE  ESC BACK  Q QUICK");
  char second[kSlotPathSize];
  ASSERT_TRUE(savestate_slot_path(1, second));
  EXPECT_TRUE(std::filesystem::exists(second)) << second;
  EXPECT_EQ(program_text_count(log, "save-state browser CLOSED"), 1u) << log;

  // The filmstrip: J resumed from the step back (one state load), L went
  // back to the game without one.
  EXPECT_EQ(program_text_count(log, "rewind filmstrip CLOSED"), 2u) << log;
  ASSERT_EQ(g_generations.size(), 4u);
  EXPECT_EQ(g_generations[1] - g_generations[0], 0u) << "the browser loaded a state";
  EXPECT_EQ(g_generations[2] - g_generations[1], 1u);
  EXPECT_EQ(g_generations[3] - g_generations[2], 0u);

  // The frame-rate box stays off the browser's heading: the header's own
  // colour where the box would start.
  std::vector<uint8_t> ppm = read_file_bytes("menu.ppm");
  int w = 0, h = 0, maxval = 0, consumed = 0;
  ASSERT_EQ(std::sscanf((const char *)ppm.data(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed), 3);
  ASSERT_EQ(w, 512);
  const uint8_t *px = ppm.data() + consumed + 1 + (8 * (size_t)w + 8) * 3;
  EXPECT_EQ((uint32_t)px[0] << 16 | px[1] << 8 | px[2], 0x171B25u);
}

}  // namespace overlay_keys
