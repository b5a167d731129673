#include <gtest/gtest.h>

#include "host/host_state.h"
#include "host/audio/audio_device.h"
#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/input/commands.h"

namespace {

struct CommandsTest : ::testing::Test {
  Config saved = g_config;
  void SetUp() override {
    commands_reset();
    g_config.volume = 100;
    g_config.run_ahead = 0;
    g_config.vsync = 1;
    g_host.config_dirty = false;
  }
  void TearDown() override {
    g_config = saved;
    commands_reset();
    g_host.config_dirty = false;
  }
};

TEST_F(CommandsTest, SeatButtonsSetAndClearTheirPadWordBits) {
  struct Case {
    int command;
    uint32_t input_state;  // seats 1 and 2
    int seat;              // for seats 3-8: index into g_seat_keymap
    uint16_t seat_word;
  } cases[] = {
      {kCmd_Controls + 0, 0x010, -1, 0},          // P1 Up
      {kCmd_Controls + 3, 0x080, -1, 0},          // P1 Right
      {kCmd_Controls + 6, 0x100, -1, 0},          // P1 A
      {kCmd_Controls + 7, 0x001, -1, 0},          // P1 B
      {kCmd_Controls + 11, 0x800, -1, 0},         // P1 R
      {kCmd_ControlsP2 + 5, 0x008 << 12, -1, 0},  // P2 Start
      {kCmd_ControlsP2 + 9, 0x002 << 12, -1, 0},  // P2 Y
      {kCmd_ControlsP3 + 4, 0, 2, 0x004},         // P3 Select
      {kCmd_ControlsP3 + 12 * 5 + 10, 0, 7, 0x400},  // P8 L
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    HandleCommand(c.command, true);
    EXPECT_EQ(g_input_state, c.input_state);
    if (c.seat >= 0) {
      EXPECT_EQ(g_seat_keymap[c.seat], c.seat_word);
    }
    // A key up goes through the release rules.
    ReleaseSeatCommand(c.command);
    EXPECT_EQ(g_input_state, 0u);
    if (c.seat >= 0) {
      EXPECT_EQ(g_seat_keymap[c.seat], 0);
    }
  }
}

TEST_F(CommandsTest, SwitchesHotkeysAndSettings) {
  HandleCommand(kCmd_Turbo, true);
  EXPECT_TRUE(g_host.turbo);
  HandleCommand(kCmd_Turbo, false);
  EXPECT_FALSE(g_host.turbo);
  HandleCommand(kCmd_Turbo, true);
  ReleaseSeatCommand(kCmd_Turbo);
  EXPECT_FALSE(g_host.turbo);

  HandleCommand(kCmd_Pause, true);
  EXPECT_TRUE(g_host.paused);
  HandleCommand(kCmd_Pause, false);  // press commands ignore releases
  EXPECT_TRUE(g_host.paused);
  HandleCommand(kCmd_Pause, true);
  EXPECT_FALSE(g_host.paused);

  // The overlay hotkeys become commands for the main loop, each queued once
  // however often it is pressed before the loop takes them.
  HandleCommand(kCmd_SaveStateMenu, true);
  HandleCommand(kCmd_Rewind, true);
  HandleCommand(kCmd_SaveStateMenu, true);
  HandleCommand(kCmd_OpenLauncher, true);  // this descriptor has no in-game launcher
  EXPECT_EQ(loop_commands_drain(&g_host.loop_commands),
            loop_command_bit(kLoopOpenSavestateMenu) | loop_command_bit(kLoopOpenRewind));

  HandleCommand(kCmd_VolumeDown, true);
  EXPECT_EQ(g_config.volume, 95);
  EXPECT_TRUE(g_host.config_dirty);
  for (int i = 0; i < 30; i++) HandleCommand(kCmd_VolumeDown, true);
  EXPECT_EQ(g_config.volume, 0);
  EXPECT_EQ(g_sdl_audio_mixer_volume.load(), 0);
  for (int i = 0; i < 30; i++) HandleCommand(kCmd_VolumeUp, true);
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_sdl_audio_mixer_volume.load(), 128);

  HandleCommand(kCmd_ToggleFrameBlend, true);
  EXPECT_EQ(g_config.frame_blend, 1);
  HandleCommand(kCmd_ToggleVSync, true);
  EXPECT_EQ(g_config.vsync, 0);
  HandleCommand(kCmd_ToggleVSync, true);
  EXPECT_EQ(g_config.vsync, 1);
}

TEST_F(CommandsTest, FullscreenTogglesDesktopOrModeChangingFullscreen) {
  uint32_t flags = g_host.win_flags;
  bool cursor = g_host.cursor;
  struct Case {
    int setting;
    uint32_t on_flags;
  } cases[] = {{0, SDL_WINDOW_FULLSCREEN_DESKTOP}, {1, SDL_WINDOW_FULLSCREEN_DESKTOP}, {2, SDL_WINDOW_FULLSCREEN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    g_host.win_flags = SDL_WINDOW_RESIZABLE;
    g_host.cursor = true;
    g_config.fullscreen = (uint8_t)c.setting;
    HandleCommand(kCmd_Fullscreen, true);
    EXPECT_EQ(g_host.win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, c.on_flags);
    EXPECT_EQ(g_config.fullscreen, 1);
    EXPECT_FALSE(g_host.cursor);
    EXPECT_TRUE(g_host.config_dirty);
    HandleCommand(kCmd_Fullscreen, true);
    EXPECT_EQ(g_host.win_flags, (uint32_t)SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(g_config.fullscreen, 0);
    EXPECT_TRUE(g_host.cursor);
  }
  g_host.win_flags = flags;
  g_host.cursor = cursor;
}

TEST_F(CommandsTest, RunAheadCyclesThroughItsValuesBackToOff) {
  int seen[6];
  for (int i = 0; i < 6; i++) {
    HandleCommand(kCmd_ToggleRunAhead, true);
    seen[i] = g_config.run_ahead;
  }
  int want[6] = {1, 2, 3, 4, 0, 1};
  for (int i = 0; i < 6; i++) EXPECT_EQ(seen[i], want[i]) << i;
  g_config.run_ahead = -3;
  HandleCommand(kCmd_ToggleRunAhead, true);
  EXPECT_EQ(g_config.run_ahead, 0);
}

TEST_F(CommandsTest, KeyboardPollReplacesSeatWordsFromKeybinds) {
  // Seat 1 from the keyboard, seat 2 not: only seat 1's keybinds reach the
  // guest, and they replace whatever Controls commands had set.
  g_config.player_source[0] = 1;
  g_config.player_source[1] = 0;
  HandleCommand(kCmd_ControlsP2 + 6, true);
  uint8_t keys[SDL_NUM_SCANCODES] = {};
  PollKeyboardControls(keys);
  EXPECT_EQ(g_input_state, 0u);
}

// A modifier counts as it was held at the click, in the order the events
// came: SDL reads all that waits at once, so Shift pressed, the window
// double-clicked and Shift released while a frame ran were handled with
// SDL's own state already saying Shift was up, and the click did nothing.
TEST_F(CommandsTest, AModifierCountsAsItWasHeldAtTheClickNotAsItIsOnceTheEventsAreRead) {
  const uint32_t flags = g_host.win_flags;
  g_host.win_flags = SDL_WINDOW_RESIZABLE;
  SDL_Event shift_down = {}, click = {}, shift_up = {};
  shift_down.type = SDL_KEYDOWN;
  shift_down.key.keysym.sym = SDLK_LSHIFT;
  shift_down.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
  shift_down.key.keysym.mod = KMOD_LSHIFT;
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.clicks = 2;
  shift_up = shift_down;
  shift_up.type = SDL_KEYUP;
  shift_up.key.keysym.mod = KMOD_NONE;
  bool running = true;
  for (const SDL_Event *e : {&shift_down, &click, &shift_up}) HandleInputEvent(e, &running);
  EXPECT_EQ(g_host.win_flags & SDL_WINDOW_BORDERLESS, (uint32_t)SDL_WINDOW_BORDERLESS);
  // Shift up before the click: nothing changes.
  for (const SDL_Event *e : {&shift_down, &shift_up, &click}) HandleInputEvent(e, &running);
  EXPECT_EQ(g_host.win_flags & SDL_WINDOW_BORDERLESS, (uint32_t)SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(running);
  g_host.win_flags = flags;
}

}  // namespace
