/*
 * Drives the gamepad layer through direct axis and button calls and through SDL's virtual
 * joysticks, then checks the shared input state it leaves behind. Pad events update g_gamepad
 * slots, each holding raw bits, a stick latch, per-button commands and a seat, and these combine
 * into g_pad_buttons with 12 bits per seat. PadTest saves g_config and resets slots, commands and
 * key maps around each test so globals don't leak between tests. Gestures are parsed from text,
 * then polled so each completed chord fires once.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/host_state.h"
#include "host/config/config.h"
#include "host/config/key_map.h"
#include "host/input/commands.h"
#include "host/input/gamepad.h"

namespace {

TEST(GamepadStick, EightSectorsAndTheDeadzone) {
  struct Case {
    int x, y;
    uint8_t want;
  } cases[] = {
      {20000, 0, 0x80},       {2000, 2000, 0},        {-20000, 0, 0x40},     {0, -20000, 0x10},
      {0, 20000, 0x20},       {20000, 20000, 0xA0},   {-20000, 20000, 0x60}, {-20000, -20000, 0x50},
      {20000, -20000, 0x90},  {20000, 7000, 0x80},    {20000, 9000, 0xA0},   {3277, 0, 0x80},
      {3276, 0, 0},           {-32768, -32768, 0x50}, {32767, 1, 0x80},
  };
  // The dead zone is inclusive: 3277 on one axis presses right, and 3276 does not. The sectors are
  // 45 degrees wide, so the right+down sector starts near 22.5 degrees. At 7000/20000, about 19
  // degrees, the stick stays right; at 9000/20000, about 24 degrees, it adds down.
  for (const Case &c : cases) EXPECT_EQ(stick_dpad_latch(c.x, c.y, 3277), c.want) << c.x << "," << c.y;
}

struct PadTest : ::testing::Test {
  Config saved = g_config;
  void SetUp() override {
    gamepad_slots_reset();
    commands_reset();
    KeyMapResetAll();
    ConfigSetPadSeats(2);
    AddDefaultGamepadControls();
    g_config.gamepad_deadzone = 3277;
    g_config.enable_gamepad[0] = g_config.enable_gamepad[1] = 1;
    // Any id other than -1 marks slot 0 as taken, so the direct calls below act on it.
    g_gamepad[0].instance_id = 1000;
  }
  void TearDown() override {
    gamepad_slots_reset();
    commands_reset();
    KeyMapResetAll();
    g_config = saved;
  }
};

TEST_F(PadTest, TriggersPressWithHysteresis) {
  struct Step {
    int value;
    bool held;
  } steps[] = {{0, false}, {14000, false}, {17000, true}, {13000, true}, {12000, true}, {11000, false}, {16000, true}};
  for (const Step &s : steps) {
    // Axis 5 is SDL's right trigger. From released, 14000 stays off and 17000 presses. Once held,
    // the trigger stays down at 13000 and 12000 and lets go only at 11000, so values between the
    // two thresholds never flicker.
    HandleGamepadAxisInput(0, 5, s.value);
    EXPECT_EQ((g_gamepad[0].raw >> kPadRightTrigger) & 1u, s.held ? 1u : 0u) << s.value;
  }
}

TEST_F(PadTest, ButtonsReachTheirSeatsAndReleaseTheCommandTheyStarted) {
  // Default map: south (0) is B, d-pad up (11) is Up.
  HandleGamepadInput(0, 0, true);
  HandleGamepadInput(0, 11, true);
  EXPECT_EQ(g_pad_buttons, 0x011u);
  HandleGamepadInput(0, 0, true);  // a repeat of the same state changes nothing
  EXPECT_EQ(g_pad_buttons, 0x011u);
  HandleGamepadInput(0, 0, false);
  // Releasing B clears only its bit and leaves Up (0x010).
  EXPECT_EQ(g_pad_buttons, 0x010u);
  // Seat 2's pad lands in bits 12-23.
  g_gamepad[1].instance_id = 1001;
  g_gamepad[1].seat = 1;
  HandleGamepadInput(1, 0, true);
  EXPECT_EQ(g_pad_buttons, 0x010u | (0x001u << 12));
  // Axis 0 is the left stick's X, and -30000 is far left, latched as 0x40.
  HandleGamepadAxisInput(0, 0, -30000);
  EXPECT_EQ(g_gamepad[0].stick_latch, 0x40);
}

TEST(PadGesture, ParsingAndFallbacks) {
  struct Case {
    const char *text;
    int result;
    uint32_t pad, raw;
  } cases[] = {
      {"select+r3", 2, 0x004, 1u << 8}, {"select r3", 1, 0x004, 0},  {"start", 1, 0x008, 0},
      {" l + r ", 2, 0xC00, 0},         {"back+l3", 2, 0x004, 1u << 7}, {"select+turbo", -1, 0x004, 0},
      {"", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Outputs start at 0xFFFF to show the parser writes both masks even when it fails. With the
    // unknown token turbo, select's bit is still kept.
    uint32_t pad = 0xFFFF, raw = 0xFFFF;
    // The result counts the buttons read. A space ends the chord after select, padding around + is
    // skipped, back is another name for select, and empty text reads none.
    EXPECT_EQ(PadGestureParse(c.text, &pad, &raw, "rewind", "RewindGesture"), c.result);
    EXPECT_EQ(pad, c.pad);
    EXPECT_EQ(raw, c.raw);
  }
  struct Configured {
    const char *text;
    bool enabled;
    uint32_t pad, raw;
  } configured[] = {
      {"", true, 0x004, 1u << 8},           {"Select+R3", true, 0x004, 1u << 8},
      {"Select R3", true, 0x004, 1u << 8},  {"Start", true, 0x004, 1u << 8},
      {"A+B+X", true, 0x301, 0},            {"NONE", false, 0, 0},
  };
  for (const Configured &c : configured) {
    SCOPED_TRACE(c.text);
    PadGesture g;
    // Text naming fewer than two buttons, including empty text and a lone Start, falls back to the
    // default Select+R3. NONE disables the gesture and clears both masks.
    PadGestureConfigure(&g, c.text, "Select+R3", "rewind", "RewindGesture");
    EXPECT_EQ(g.enabled, c.enabled);
    EXPECT_EQ(g.pad_mask, c.pad);
    EXPECT_EQ(g.raw_mask, c.raw);
  }
}

TEST_F(PadTest, AHeldChordFiresOnce) {
  PadGesture g;
  PadGestureConfigure(&g, "Select+R3", "Select+R3", "rewind", "RewindGesture");
  HandleGamepadInput(0, 4, true);  // back: Select on the default map
  // Pressed reports only the moment the chord completes. Holding the chord gives false, and it
  // fires again only after a button is released and pressed once more.
  EXPECT_FALSE(PadGesturePressed(&g));
  HandleGamepadInput(0, 8, true);  // right stick
  EXPECT_TRUE(PadGesturePressed(&g));
  EXPECT_FALSE(PadGesturePressed(&g));
  HandleGamepadInput(0, 8, false);
  EXPECT_FALSE(PadGesturePressed(&g));
  HandleGamepadInput(0, 8, true);
  EXPECT_TRUE(PadGesturePressed(&g));
}

// Hot-plug through SDL's virtual joystick: the pad is opened on its add
// event, drives seat 1, and on removal releases what it held, turbo too.
struct VirtualPad : PadTest {
  void SetUp() override {
    PadTest::SetUp();
    // Frees slot 0 so the pad has to claim it through its add event.
    g_gamepad[0].instance_id = -1;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    CloseAllGamepads();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    PadTest::TearDown();
  }
  static void pump() {
    // Updates controller state before handling queued events, so changes made on the virtual
    // device become events this loop sees.
    SDL_GameControllerUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleDeviceEvent(&e);
  }
};

TEST_F(VirtualPad, PlugPressUnplug) {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  pump();
  ASSERT_NE(g_gamepad[0].instance_id, -1) << "the added pad was not given seat 1";
  SDL_Joystick *joy = SDL_JoystickFromInstanceID(g_gamepad[0].instance_id);
  ASSERT_NE(joy, nullptr);
  // South button: B of seat 1. Left stick right: the d-pad latch. Right
  // trigger past its threshold: pseudo-button 16.
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 30000);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
  pump();
  EXPECT_EQ(g_pad_buttons & 0xFFF, 0x001u);
  EXPECT_EQ(g_gamepad[0].stick_latch, 0x80);
  EXPECT_TRUE((g_gamepad[0].raw >> kPadRightTrigger) & 1u);
  EXPECT_EQ(GetActiveControllers() & (1u << 30), 1u << 30);

  // Hold a button bound to Turbo, then unplug: turbo goes off with it.
  g_gamepad[0].command[9] = kCmd_Turbo;
  // Marks button 9 as held by hand, so the removal has a held Turbo command to release.
  g_gamepad[0].raw |= 1u << 9;
  g_host.turbo = true;
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
  pump();
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_FALSE(g_host.turbo);
  EXPECT_EQ(g_pad_buttons, 0u);

  // Plugged in again: the same seat.
  index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(index, 0);
  pump();
  EXPECT_NE(g_gamepad[0].instance_id, -1);
  SDL_JoystickDetachVirtual(index);
  pump();
}

TEST_F(VirtualPad, APlainJoystickDrivesItsSeatThroughJoystickEvents) {
  // A joystick of unknown type with 2 axes, 4 buttons and no hats is not a game controller. Its
  // button 0 reads as B, and axis 1 pushed negative reads as up (0x10).
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_FALSE(SDL_IsGameController(index));
  pump();
  ASSERT_NE(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_gamepad[0].plain_joystick, 1);
  SDL_Joystick *joy = g_gamepad[0].joystick;
  ASSERT_NE(joy, nullptr);
  SDL_JoystickSetVirtualButton(joy, 0, 1);
  SDL_JoystickSetVirtualAxis(joy, 1, -30000);
  pump();
  EXPECT_EQ(g_pad_buttons & 0xFFF, 0x001u);
  EXPECT_EQ(g_gamepad[0].stick_latch, 0x10);
  SDL_JoystickDetachVirtual(index);
  pump();
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(VirtualPad, ADisabledSeatLeavesTheSecondPadIdle) {
  // With seat 2 disabled, the second attached pad gets no slot.
  g_config.enable_gamepad[1] = 0;
  int a = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  int b = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  pump();
  EXPECT_NE(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_gamepad[1].instance_id, -1);
  SDL_JoystickDetachVirtual(b);
  SDL_JoystickDetachVirtual(a);
  pump();
}

}  // namespace
