// Held keys act once per press: each row holds a hotkey, as SDL delivers a
// held key (one key-down, then key-downs marked as repeats, then the key-up),
// pushed into the real main loop of the whole program (in-process). Toggles,
// the reset and the slots act once; the volume steps on every repeat.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/config/config.h"
#include "host/overlay/osd.h"
#include "runtime/frame/frame_core.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace held_keys {

struct Row {
  const char *what;
  SDL_Scancode modifier;  // SDL_SCANCODE_UNKNOWN: none
  uint16_t mod;           // the modifier state SDL reports with the key
  SDL_Scancode key;
  int repeats;
  std::function<int()> measure;  // read before the row and after it
  int change;                    // the change the row makes to it
};

int generation(void) { return (int)RtlStateGeneration(); }

const std::vector<Row> &rows(void) {
  static const std::vector<Row> kRows = {
      {"Ctrl+R resets once", SDL_SCANCODE_LCTRL, KMOD_LCTRL, SDL_SCANCODE_R, 5, generation, 1},
      {"Shift+F3 saves slot 3 once (counted in the log)", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, SDL_SCANCODE_F3, 5,
       generation, 0},
      {"F3 loads slot 3 once", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_F3, 5, generation, 1},
      {"Alt+Return toggles fullscreen once", SDL_SCANCODE_LALT, KMOD_LALT, SDL_SCANCODE_RETURN, 3,
       [] { return g_config.fullscreen; }, 1},
      {"Alt+Return again: windowed", SDL_SCANCODE_LALT, KMOD_LALT, SDL_SCANCODE_RETURN, 1,
       [] { return g_config.fullscreen; }, -1},
      {"f shows the frame rate once", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_F, 3,
       [] { return snes_osd_fps_visible() ? 1 : 0; }, 1},
      {"Keypad - steps the volume on every repeat", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_KP_MINUS, 3,
       [] { return g_config.volume; }, -20},
      // Last: a paused loop runs no more frames; a quit ends it.
      {"Shift+P pauses once", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, SDL_SCANCODE_P, 3,
       [] { return g_host.paused ? 1 : 0; }, 1},
  };
  return kRows;
}

void hold_row(const Row &r) {
  if (r.modifier != SDL_SCANCODE_UNKNOWN) desktop_push_key(r.modifier, true, r.mod, false);
  desktop_push_key(r.key, true, r.mod, false);
  for (int i = 0; i < r.repeats; i++) desktop_push_key(r.key, true, r.mod, true);
  desktop_push_key(r.key, false, r.mod, false);
  if (r.modifier != SDL_SCANCODE_UNKNOWN) desktop_push_key(r.modifier, false, 0, false);
}

uint32_t quit_later(uint32_t, void *) {
  SDL_Event e = {};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  return 0;
}

uint32_t g_frame;
std::vector<int> g_before, g_after;
std::vector<std::string> g_messages;  // the OSD's message after each row

// Row i is held before frame 10 + 4i and measured before frame 14 + 4i.
void step(void) {
  g_frame++;
  if (g_frame < 10 || (g_frame - 10) % 4) return;
  size_t i = (g_frame - 10) / 4;
  if (i > 0 && i <= rows().size()) {
    g_after.push_back(rows()[i - 1].measure());
    g_messages.push_back(snes_osd_message());
  }
  if (i >= rows().size()) return;
  g_before.push_back(rows()[i].measure());
  hold_row(rows()[i]);
  if (i + 1 == rows().size()) SDL_AddTimer(400, quit_later, nullptr);
}

TEST(HeldKeys, HotkeysActOncePerPressAndTheVolumeRepeats) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 75\n[General]\nDisableFrameDelay = 1\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = step;
  g_frame = 0;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 20 + 4 * (unsigned)rows().size());
  const std::string &out = run.out;
  // The paused loop ran no frame after the last row: measure it now.
  if (g_after.size() + 1 == rows().size()) g_after.push_back(rows().back().measure());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(g_after.size(), rows().size());
  for (size_t i = 0; i < rows().size(); i++) {
    SCOPED_TRACE(rows()[i].what);
    EXPECT_EQ(g_after[i] - g_before[i], rows()[i].change);
  }
  EXPECT_EQ(program_text_count(out, "*** Saving slot"), 1u) << out;
  EXPECT_EQ(program_text_count(out, "*** Loading slot"), 1u) << out;
  // The reset says so on screen.
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages[0], "Reset");
}

}  // namespace held_keys
