// Hotkeys stay out of the game: key chords pushed as SDL key events into the
// real main loop of the whole program (in-process), with the pad word seat 1
// latched for the frame after each step.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "runtime/frame/frame_core.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace {

struct Key {
  SDL_Scancode scancode;
  bool down;
  uint16_t mod;  // the modifier state SDL reports with the event
};

struct Step {
  const char *what;
  std::vector<Key> keys;
  uint16_t pad;  // seat 1's PadWord in the frame after the keys
};

enum : uint16_t { kSelect = 0x004, kStart = 0x008, kUp = 0x010, kLeft = 0x040, kA = 0x100 };

// Default keybinds.ini: Return is Start, Right Shift Select, X is A and the
// arrows the d-pad. Alt+Return (Fullscreen) and Shift+F1 (Save) bind by
// default; the config below adds Ctrl+Up.
const std::vector<Step> kSteps = {
    {"Return alone presses Start", {{SDL_SCANCODE_RETURN, true, 0}}, kStart},
    {"released", {{SDL_SCANCODE_RETURN, false, 0}}, 0},
    {"Alt+Return toggles fullscreen, no Start",
     {{SDL_SCANCODE_LALT, true, KMOD_LALT}, {SDL_SCANCODE_RETURN, true, KMOD_LALT}}, 0},
    {"Alt let go first: Return stays held back", {{SDL_SCANCODE_LALT, false, 0}}, 0},
    {"Return pressed anew is Start again", {{SDL_SCANCODE_RETURN, false, 0}, {SDL_SCANCODE_RETURN, true, 0}}, kStart},
    {"released", {{SDL_SCANCODE_RETURN, false, 0}}, 0},
    {"Select+Start: Right Shift is a pad key, not a modifier",
     {{SDL_SCANCODE_RSHIFT, true, KMOD_RSHIFT}, {SDL_SCANCODE_RETURN, true, KMOD_RSHIFT}}, kSelect | kStart},
    {"released", {{SDL_SCANCODE_RETURN, false, KMOD_RSHIFT}, {SDL_SCANCODE_RSHIFT, false, 0}}, 0},
    {"Ctrl+Up makes the window bigger, no Up",
     {{SDL_SCANCODE_LCTRL, true, KMOD_LCTRL}, {SDL_SCANCODE_UP, true, KMOD_LCTRL}}, 0},
    {"Ctrl+Left binds nothing but Ctrl is a command's modifier",
     {{SDL_SCANCODE_UP, false, KMOD_LCTRL}, {SDL_SCANCODE_LEFT, true, KMOD_LCTRL}}, 0},
    {"released", {{SDL_SCANCODE_LEFT, false, KMOD_LCTRL}, {SDL_SCANCODE_LCTRL, false, 0}}, 0},
    {"Left alone", {{SDL_SCANCODE_LEFT, true, 0}}, kLeft},
    {"Shift+X under Left Shift: held back",
     {{SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT}, {SDL_SCANCODE_X, true, KMOD_LSHIFT}}, kLeft},
    {"Shift+F1 saves slot 1; Left still held", {{SDL_SCANCODE_F1, true, KMOD_LSHIFT}}, kLeft},
    {"all released, then X alone is A",
     {{SDL_SCANCODE_F1, false, KMOD_LSHIFT},
      {SDL_SCANCODE_X, false, KMOD_LSHIFT},
      {SDL_SCANCODE_LSHIFT, false, 0},
      {SDL_SCANCODE_LEFT, false, 0},
      {SDL_SCANCODE_X, true, 0}},
     kA},
    {"Alt+Return again (fullscreen off)",
     {{SDL_SCANCODE_X, false, 0}, {SDL_SCANCODE_RALT, true, KMOD_RALT}, {SDL_SCANCODE_RETURN, true, KMOD_RALT}}, 0},
    {"released", {{SDL_SCANCODE_RETURN, false, KMOD_RALT}, {SDL_SCANCODE_RALT, false, 0}}, 0},
};

std::vector<uint16_t> g_pads;
uint32_t g_frame;

void push_key(const Key &k) { desktop_push_key(k.scancode, k.down, k.mod); }

// Step i's keys go in before frame 10 + 2i; the loop's event pump hands them
// to the host before frame 11 + 2i, whose latched pad is kept.
void push_step(void) {
  g_frame++;
  if (g_frame < 10 || (g_frame - 10) % 2) return;
  size_t i = (g_frame - 10) / 2;
  if (i < kSteps.size())
    for (const Key &k : kSteps[i].keys) push_key(k);
}

void note_pad(const DesktopPostFrame *info) {
  if (info->frame >= 11 && (info->frame - 11) % 2 == 0) g_pads.push_back(RtlGetPadState(0));
}

TEST(KeyChords, HotkeysAndModifierChordsNeverReachThePad) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n"
                                 "[KeyMap]\nWindowBigger = Ctrl+Up\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = push_step;
  game.post_frame = note_pad;
  g_pads.clear();
  g_frame = 0;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 12 + 2 * (unsigned)kSteps.size());
  const std::string &out = run.out;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(g_pads.size(), kSteps.size());
  for (size_t i = 0; i < kSteps.size(); i++) {
    SCOPED_TRACE(kSteps[i].what);
    EXPECT_EQ(g_pads[i], kSteps[i].pad) << "step " << i;
  }
  // The chords did their commands: slot 1 saved, the window went fullscreen
  // and back (the setting is written at exit).
  EXPECT_NE(out.find("*** Saving slot 1: saves/save1.sav"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists("saves/save1.sav"));
}

}  // namespace
