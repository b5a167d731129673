// Keys whose effect the picture does not show answer in words: Alt+W and the
// background-renderer key, pushed as SDL key events into the real main loop
// of the whole program (in-process), with what the screen shows read after
// each.
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "host/game_descriptor.h"
#include "host/overlay/osd.h"
#include "host/render/settings_api.h"
#include "support/desktop_run.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace {

struct AnswerKey {
  SDL_Scancode scancode;
  uint16_t mod;  // the modifier state SDL reports with the key
};

struct AnswerStep {
  AnswerKey key;
  std::string shown;  // the message on screen in the frame after it
  bool fast;          // the fast background renderer afterwards
};

// The test's config.ini starts on the per-pixel renderer.
const std::vector<AnswerStep> kAnswerSteps = {
    {{SDL_SCANCODE_W, KMOD_LALT}, "This game has no widescreen", false},
    {{SDL_SCANCODE_R, 0}, "Renderer: fast (tile by tile)", true},
    {{SDL_SCANCODE_R, 0}, "Renderer: pixel by pixel", false},
};

struct Seen {
  std::string shown;
  bool fast;
};
std::vector<Seen> g_answers_seen;
uint32_t g_answers_frame;

// Step i's key goes in before frame 10 + 2i, pressed and let go; the loop
// hands it to the host before frame 11 + 2i, after which the screen is read.
void push_answer_step(void) {
  g_answers_frame++;
  if (g_answers_frame < 10 || (g_answers_frame - 10) % 2) return;
  const size_t i = (g_answers_frame - 10) / 2;
  if (i >= kAnswerSteps.size()) return;
  desktop_tap_key(kAnswerSteps[i].key.scancode, kAnswerSteps[i].key.mod);
}

void note_answer(const DesktopPostFrame *info) {
  if (info->frame >= 11 && (info->frame - 11) % 2 == 0)
    g_answers_seen.push_back({snes_osd_message(), halvex_desktop_new_renderer()});
}

TEST(KeyAnswers, WidescreenAndRendererKeysSayWhatIsTrueOnScreen) {
  if (!in_fresh_process()) return expect_passes_in_fresh_process();
  TempDir dir;
  std::ofstream("config.ini") << "[Sound]\nEnableAudio = 0\n[General]\nDisableFrameDelay = 1\n"
                                 "[Graphics]\nNewRenderer = 0\n";
  DesktopGameDescriptor game = kGameHost;
  game.pre_frame = push_answer_step;
  game.post_frame = note_answer;
  g_answers_seen.clear();
  g_answers_frame = 0;
  const DesktopRun run = desktop_run(game, "showcase_hirom", 12 + 2 * (unsigned)kAnswerSteps.size());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_GE(g_answers_seen.size(), kAnswerSteps.size());
  std::string said;
  for (size_t i = 0; i < kAnswerSteps.size(); i++) {
    SCOPED_TRACE(kAnswerSteps[i].shown);
    EXPECT_EQ(g_answers_seen[i].shown, kAnswerSteps[i].shown);
    EXPECT_EQ(g_answers_seen[i].fast, kAnswerSteps[i].fast);
    // What the screen says fits its line, and standard output says it too.
    EXPECT_LE(kAnswerSteps[i].shown.size(), 31u);
    said += kAnswerSteps[i].shown + "\n";
  }
  EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
  // No launcher in this build to point at, and no bare setting value.
  EXPECT_EQ(run.out.find("launcher's Mods page"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("New renderer ="), std::string::npos) << run.out;
}

}  // namespace
