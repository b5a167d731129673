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

#include "host/app/desktop_main.h"
#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/launcher/rom_cache_path.h"
#include "host/config/config.h"
#include "host/overlay/osd.h"
#include "runtime/frame/frame_core.h"
#include "support/fresh_process.h"
#include "support/rom_image.h"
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

void push_key(SDL_Scancode scancode, bool down, uint16_t mod, bool repeat) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void hold_row(const Row &r) {
  if (r.modifier != SDL_SCANCODE_UNKNOWN) push_key(r.modifier, true, r.mod, false);
  push_key(r.key, true, r.mod, false);
  for (int i = 0; i < r.repeats; i++) push_key(r.key, true, r.mod, true);
  push_key(r.key, false, r.mod, false);
  if (r.modifier != SDL_SCANCODE_UNKNOWN) push_key(r.modifier, false, 0, false);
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

size_t count_of(const std::string &text, const char *what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(HeldKeys, HotkeysActOncePerPressAndTheVolumeRepeats) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\nVolume = 75\n[General]\nDisableFrameDelay = 1\n";
  std::string rom = test_rom_path("showcase_hirom");
  std::string program = std::filesystem::current_path().string() + "/brinmoor-test";
  std::string frames = std::to_string(20 + 4 * rows().size());
  setenv("HALVEX_RUN_FRAMES", frames.c_str(), 1);
  setenv("HALVEX_NO_DIALOGS", "1", 1);
  char *argv[] = {program.data(), const_cast<char *>("--config"), const_cast<char *>("config.ini"), rom.data(),
                  nullptr};
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = step;
  g_frame = 0;
  testing::internal::CaptureStdout();
  // rom.cfg goes with the test's own files, not beside the test program.
  rom_cache_set_path((dir.path + "/rom.cfg").c_str());
  int code = halvex_desktop_main(&game, 4, argv);
  rom_cache_set_path(nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  // The paused loop ran no frame after the last row: measure it now.
  if (g_after.size() + 1 == rows().size()) g_after.push_back(rows().back().measure());
  unsetenv("HALVEX_RUN_FRAMES");
  g_host.game = nullptr;
  ASSERT_EQ(code, 0);
  ASSERT_EQ(g_after.size(), rows().size());
  for (size_t i = 0; i < rows().size(); i++) {
    SCOPED_TRACE(rows()[i].what);
    EXPECT_EQ(g_after[i] - g_before[i], rows()[i].change);
  }
  EXPECT_EQ(count_of(out, "*** Saving slot"), 1u) << out;
  EXPECT_EQ(count_of(out, "*** Loading slot"), 1u) << out;
  // The reset says so on screen.
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages[0], "Reset");
}

}  // namespace held_keys
