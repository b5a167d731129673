// The key map and the gamepad map: key lists, chords, defaults, the menu-key
// rule, migrations and the lookups.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "host/config/config.h"
#include "host/config/key_map.h"
#include "support/config_fixture.h"

namespace {

// Parses a config.ini made of text and returns what was printed.
std::string load(const std::string &text) {
  write_text_file("config.ini", text);
  testing::internal::CaptureStderr();
  ParseConfigFile(nullptr);
  return testing::internal::GetCapturedStderr();
}

int key(SDL_Keycode k, uint16_t mods = KMOD_NONE) { return FindCmdForSdlKey(k, mods); }

TEST(KeyMap, DefaultsWithoutAnyKeyMapLine) {
  ConfigFixtureState s;
  EXPECT_EQ(load("[Sound]\n"), "");
  struct Case {
    SDL_Keycode key;
    uint16_t mods;
    int command;
  } cases[] = {
      {SDLK_UP, 0, kCmd_Controls},      {SDLK_RSHIFT, 0, kCmd_Controls + 4}, {SDLK_v, 0, kCmd_Controls + 11},
      {SDLK_F1, 0, kCmd_Load},          {SDLK_F10, 0, kCmd_Load + 9},       {SDLK_F1, KMOD_LSHIFT, kCmd_Save},
      {SDLK_RETURN, KMOD_RALT, kCmd_Fullscreen}, {SDLK_r, KMOD_LCTRL, kCmd_Reset}, {SDLK_p, KMOD_SHIFT, kCmd_Pause},
      {SDLK_p, 0, kCmd_PauseDimmed},    {SDLK_TAB, 0, kCmd_Turbo},          {SDLK_f, 0, kCmd_DisplayPerf},
      {SDLK_r, 0, kCmd_ToggleRenderer}, {SDLK_w, KMOD_LALT, kCmd_ToggleWidescreen},
      {SDLK_KP_PLUS, 0, kCmd_VolumeUp}, {SDLK_KP_MINUS, 0, kCmd_VolumeDown}, {SDLK_F11, 0, kCmd_SaveStateMenu},
      {SDLK_F12, 0, kCmd_Rewind},       {SDLK_l, KMOD_CTRL, 0},             {SDLK_F11, KMOD_SHIFT, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(key(c.key, c.mods), c.command) << SDL_GetKeyName(c.key);
}

TEST(KeyMap, StateMenuAndLauncherDefaults) {
  ConfigFixtureState s;
  ConfigUseStateMenuDefaults();
  ConfigUseInGameLauncherDefaults();
  load("[KeyMap]\nSave = Shift+F1\n");
  EXPECT_EQ(key(SDLK_F7), kCmd_SaveStateMenu);
  EXPECT_EQ(key(SDLK_F8), kCmd_Rewind);
  EXPECT_EQ(key(SDLK_F11), kCmd_Load + 6);
  EXPECT_EQ(key(SDLK_F12), kCmd_Load + 7);
  EXPECT_EQ(key(SDLK_l, KMOD_LCTRL), kCmd_OpenLauncher);
  // A file that still names F7 and F8 for those slots gets F11 and F12.
  ConfigFixtureState t;
  ConfigUseStateMenuDefaults();
  load("[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8\nSaveStateMenu = F7\n");
  EXPECT_EQ(key(SDLK_F11), kCmd_Load + 6);
  EXPECT_EQ(key(SDLK_F12), kCmd_Load + 7);
  EXPECT_EQ(key(SDLK_F7), kCmd_SaveStateMenu);
}

TEST(KeyMap, KeyListRules) {
  ConfigFixtureState s;
  std::string err = load(
      "[KeyMap]\n"
      "Load = F1, , F3\n"
      "Turbo = Tab, Shift+Tab\n"
      "Save = F1\n"
      "Reset = ctrl+shift+s\n"
      "Pause = None\n"
      "Screenshot = Shift+Ctrl+S, Bogus Key, (unbound)\n"
      "Null = q\n"
      "NoSuchCommand = x\n");
  EXPECT_EQ(err,
            "Duplicate key: 'F1'\n"
            "Duplicate key: 'S'\n"
            "Unknown key: 'Bogus Key'\n"
            "config.ini:9: Can't parse 'NoSuchCommand'\n");
  EXPECT_EQ(key(SDLK_F1), kCmd_Load);
  EXPECT_EQ(key(SDLK_F2), 0);  // a listed name gets no defaults
  EXPECT_EQ(key(SDLK_F3), kCmd_Load + 2);
  EXPECT_EQ(key(SDLK_TAB), kCmd_Turbo);
  EXPECT_EQ(key(SDLK_TAB, KMOD_LSHIFT), kCmd_Turbo);
  EXPECT_EQ(key(SDLK_s, KMOD_LSHIFT | KMOD_RCTRL), kCmd_Reset);
  EXPECT_EQ(key(SDLK_p, KMOD_LSHIFT), 0);  // Pause = None
  EXPECT_EQ(key(SDLK_q), 0);                // held by Null, so no default can take it
}

TEST(KeyMap, MenuKeysTakeSlotKeysAndNeverTheOtherWay) {
  ConfigFixtureState s;
  EXPECT_EQ(load("[KeyMap]\nLoad = F1\nSaveStateMenu = F1\nRewind = F9\nSave = F9\n"), "");
  EXPECT_EQ(key(SDLK_F1), kCmd_SaveStateMenu);
  EXPECT_EQ(key(SDLK_F9), kCmd_Rewind);
}

TEST(KeyMap, ModifierKeysAndTheScancodeRange) {
  ConfigFixtureState s;
  load("[KeyMap]\nFullscreen = Right Ctrl\nDisplayPerf = Shift+R\n");
  EXPECT_EQ(key(SDLK_RCTRL, KMOD_RCTRL), kCmd_Fullscreen);  // no Ctrl bit for the Ctrl key itself
  EXPECT_EQ(key(SDLK_r, KMOD_LSHIFT), kCmd_DisplayPerf);
  EXPECT_EQ(key(0x40000400), 0);  // outside bits 0-8 and the scancode flag
  EXPECT_EQ(key(0x1234), 0);
}

TEST(KeyMap, VolumeKeysMigrate) {
  ConfigFixtureState s;
  EXPECT_EQ(load("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n"), "");
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_EQ(key(SDLK_KP_PLUS), kCmd_VolumeUp);
  EXPECT_EQ(key(SDLK_KP_MINUS), kCmd_VolumeDown);
  EXPECT_EQ(key(SDLK_EQUALS, KMOD_LSHIFT), 0);
}

// The migration moves the former default entry alone: every other entry of
// the line stays as the player wrote it, blanks and all.
TEST(KeyMap, TheVolumeKeyMigrationRewritesOnlyTheFormerDefaultEntry) {
  ConfigFixtureState s;
  struct Case {
    const char *name, *value;
    const char *want;  // null: the list has nothing to move
  } cases[] = {
      {"VolumeUp", "Shift+=", "Keypad +"},
      {"volumeup", "shift+=", "Keypad +"},
      {"VolumeDown", "Shift+-,  Ctrl+d", "Keypad -,  Ctrl+d"},
      {"VolumeUp", "Ctrl+u ,\tShift+=, None", "Ctrl+u ,\tKeypad +, None"},
      {"VolumeUp", "Ctrl+u", nullptr},
      {"VolumeUp", "Shift+Ctrl+=", nullptr},
      {"VolumeUp", "Shift+-", nullptr},
      {"VolumeDown", "Shift+=", nullptr},
      {"Turbo", "Shift+=", nullptr},
      {"Bogus", "Shift+=", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.value);
    std::string out = "untouched";
    EXPECT_EQ(KeyMapMigrateList(c.name, c.value, &out), c.want != nullptr);
    EXPECT_EQ(out, c.want ? c.want : "untouched");
  }
}

TEST(KeyMap, TooManyKeysEndsTheProcess) {
  ConfigFixtureState s;
  EXPECT_DEATH(
      {
        for (int code = 1; code <= 10241; code++) KeyMapHash_Add((uint16_t)code, 66);
      },
      "Too many keys");
}

int pad(int player, int button, uint32_t held = 0) {
  return FindCmdForGamepadButton(player * kGamepadButtons + button, held | (1u << button));
}

TEST(GamepadMap, DefaultsForTheConfiguredSeats) {
  ConfigFixtureState s;
  ConfigSetPadSeats(3);
  load("[Sound]\n");
  struct Case {
    int player, button, command;
  } cases[] = {{0, 11, kCmd_Controls},          {0, 4, kCmd_Controls + 4},       {0, 1, kCmd_Controls + 6},
               {0, 0, kCmd_Controls + 7},       {0, 9, kCmd_Controls + 10},      {1, 14, kCmd_ControlsP2 + 3},
               {2, 10, kCmd_ControlsP3 + 11},   {3, 11, 0},                      {0, 15, 0}};
  for (const Case &c : cases) EXPECT_EQ(pad(c.player, c.button), c.command) << c.player << "/" << c.button;
  EXPECT_EQ(FindCmdForGamepadButton(-1, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(8 * 17, 0), 0);
}

TEST(GamepadMap, ChordsComeBeforePlainButtons) {
  ConfigFixtureState s;
  EXPECT_EQ(load("[GamepadMap]\nControls = A+B, A\nReset = Start + Back\nControlsP2 = Lb, Bogus, L2+Q\n"
                 "Fullscreen = Guide+Start+Back\n"),
            "Unknown gamepad button: 'Bogus'\nUnknown gamepad button: 'L2+Q'\n");
  // The last name fires; the earlier ones must be held.
  EXPECT_EQ(pad(0, 1, 1u << 0), kCmd_Controls);  // A held, B pressed: Up
  EXPECT_EQ(pad(0, 1), 0);                       // B alone: nothing
  EXPECT_EQ(pad(0, 0), kCmd_Controls + 1);       // A alone: Down
  EXPECT_EQ(pad(0, 11), 0);                      // player 1 has no defaults now
  EXPECT_EQ(pad(0, 4, 1u << 6), kCmd_Reset);      // Start held, Back pressed
  EXPECT_EQ(pad(1, 4, 1u << 6), 0);               // only on the first seat
  EXPECT_EQ(pad(0, 4, 1u << 6 | 1u << 5), kCmd_Fullscreen);  // the longest chord held wins
  EXPECT_EQ(pad(1, 9), kCmd_ControlsP2);
  EXPECT_EQ(pad(1, 11), 0);
  const char *rest;
  EXPECT_EQ(GamepadButtonFromName("dpadleft+x", &rest), 13);
  EXPECT_STREQ(rest, "+x");
  EXPECT_EQ(GamepadButtonFromName("Ax", &rest), -1);
  EXPECT_EQ(GamepadButtonFromName("r2", &rest), 16);
}

TEST(GamepadMap, ReloadStartsAgainFromTheFiles) {
  ConfigFixtureState s;
  load("[GamepadMap]\nControls = Guide\n");
  EXPECT_EQ(pad(0, 5), kCmd_Controls);
  write_text_file("config.ini", "[GamepadMap]\nEnableGamepad1 = false\n");
  g_config.enable_gamepad[0] = 1;
  ConfigReloadGamepadMap(nullptr);
  EXPECT_EQ(pad(0, 5), 0);
  EXPECT_EQ(pad(0, 11), kCmd_Controls);  // defaults again
  EXPECT_EQ(g_config.enable_gamepad[0], 1);  // the pad switches are left alone
  write_text_file("config.ini", "[KeyMap]\nPause = x\n");
  ConfigReloadKeyMap(nullptr);
  EXPECT_EQ(key(SDLK_x), kCmd_Pause);
  EXPECT_EQ(key(SDLK_p, KMOD_LSHIFT), 0);
}

}  // namespace
