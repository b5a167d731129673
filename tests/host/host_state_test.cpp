#include <gtest/gtest.h>

#include <SDL.h>

#include "host/game_descriptor.h"
#include "host/host_state.h"
#include "host/loop_commands.h"

TEST(HostState, ResetPutsEveryFieldBackToItsStartValue) {
  g_host.simulation_hz = 50.0;
  g_host.snes_width = 800;
  g_host.win_flags |= SDL_WINDOW_FULLSCREEN;
  g_host.current_window_scale = 7;
  g_host.cursor = false;
  g_host.paused = g_host.turbo = g_host.config_dirty = true;
  g_host.present_alpha = 0.25;
  g_host.window_title[0] = 'x';
  g_host.relaunch.requested = 1;
  loop_commands_post(&g_host.loop_commands, kLoopOpenRewind);
  host_state_reset();
  EXPECT_EQ(g_host.simulation_hz, 60.098811862);
  EXPECT_EQ(g_host.snes_width, 256);
  EXPECT_EQ(g_host.snes_height, 224);
  EXPECT_EQ(g_host.win_flags, (uint32_t)SDL_WINDOW_RESIZABLE);
  EXPECT_EQ(g_host.current_window_scale, 2);
  EXPECT_TRUE(g_host.cursor);
  EXPECT_FALSE(g_host.paused || g_host.turbo || g_host.config_dirty);
  EXPECT_EQ(g_host.present_alpha, 1.0);
  EXPECT_EQ(g_host.window_title[0], '\0');
  EXPECT_EQ(g_host.relaunch.requested, 0);
  EXPECT_FALSE(loop_commands_waiting(&g_host.loop_commands));
}

namespace {
int wider_by_ten(int frame_width) { return frame_width + 10; }
int no_answer_width(int) { return 0; }
int tall(void) { return 300; }
int no_answer_height(void) { return 0; }
}  // namespace

// The window's base size at scale 1 is that of the width it is given, not of
// the host's frame as the presentation last settled it: a hook's answer
// above 0, else 5/4 of the width (256 for none) by 240.
TEST(HostState, BaseWindowSizeIsThatOfTheGivenWidth) {
  DesktopGameDescriptor hooked{}, silent{};
  hooked.window_width = wider_by_ten;
  hooked.window_height = tall;
  silent.window_width = no_answer_width;
  silent.window_height = no_answer_height;
  struct Case {
    const DesktopGameDescriptor *game;
    int frame_width, want_width, want_height;
  } cases[] = {
      {nullptr, 256, 320, 240}, {nullptr, 0, 320, 240},  {nullptr, 800, 1000, 240},
      {&hooked, 256, 266, 300}, {&hooked, 0, 266, 300},  {&silent, 512, 640, 240},
  };
  g_host.snes_width = 400;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame_width);
    EXPECT_EQ(host_base_window_width(c.game, c.frame_width), c.want_width);
    EXPECT_EQ(host_base_window_height(c.game), c.want_height);
  }
  host_state_reset();
}

// A command waits once however often it is posted; the loop takes them all
// at once, and puts back, in the order it acts on them, what it did not reach.
TEST(LoopCommands, PostedOnceTakenOnceKeptInTheLoopsOrder) {
  LoopCommands q{};
  EXPECT_FALSE(loop_commands_waiting(&q));
  EXPECT_EQ(loop_commands_drain(&q), 0u);
  EXPECT_TRUE(loop_commands_post(&q, kLoopOpenSavestateMenu));
  EXPECT_FALSE(loop_commands_post(&q, kLoopOpenSavestateMenu));
  EXPECT_TRUE(loop_commands_post(&q, kLoopOpenRewind));
  EXPECT_TRUE(loop_commands_waiting(&q));
  const uint32_t both = loop_command_bit(kLoopOpenSavestateMenu) | loop_command_bit(kLoopOpenRewind);
  EXPECT_EQ(loop_commands_drain(&q), both);
  EXPECT_FALSE(loop_commands_waiting(&q));

  loop_commands_keep(&q, both | loop_command_bit(kLoopOpenLauncher));
  ASSERT_EQ(q.count, 3);
  EXPECT_EQ(q.items[0], kLoopOpenLauncher);
  EXPECT_EQ(q.items[1], kLoopOpenRewind);
  EXPECT_EQ(q.items[2], kLoopOpenSavestateMenu);
  loop_commands_keep(&q, both);  // already waiting: nothing more
  EXPECT_EQ(q.count, 3);
}
