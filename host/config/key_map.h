// The key map and the gamepad map: host commands bound to keys with
// modifiers ([KeyMap]) and to gamepad buttons and chords ([GamepadMap]),
// with the defaults that fill in what the files do not name.
#pragma once
#include <cstdint>
#include <string>

// Command numbers shared by the key map, the gamepad map, the scripts and
// the command dispatcher. A player's controller buttons run Up, Down, Left,
// Right, Select, Start, A, B, X, Y, L, R.
enum HostCommand {
  kCmd_None = 0,
  kCmd_Controls = 1,      // player 1, 12 commands
  kCmd_ControlsP2 = 13,   // 12
  kCmd_Load = 25,         // slots 0-19
  kCmd_Save = 45,         // slots 0-19
  kCmd_Fullscreen = 65,
  kCmd_Reset = 66,
  kCmd_Pause = 67,
  kCmd_PauseDimmed = 68,
  kCmd_Turbo = 69,
  kCmd_WindowBigger = 70,
  kCmd_WindowSmaller = 71,
  kCmd_DisplayPerf = 72,
  kCmd_ToggleRenderer = 73,
  kCmd_ToggleWidescreen = 74,
  kCmd_VolumeUp = 75,
  kCmd_VolumeDown = 76,
  kCmd_SaveStateMenu = 77,
  kCmd_Rewind = 78,
  kCmd_Screenshot = 79,
  kCmd_OpenLauncher = 80,
  kCmd_ControlsP3 = 81,  // P3..P8 at 81 + 12 * (player - 3)
  kCmd_ToggleVSync = 153,
  kCmd_ToggleFrameBlend = 154,
  kCmd_ToggleRunAhead = 155,
  kCmd_Count = 156,
};

// Key codes: low nine bits of the SDL keycode, bit 9 SDL's scancode flag,
// bit 10 Alt, bit 11 Shift, bit 12 Ctrl.
enum { kKeyMod_ScancodeFlag = 0x200, kKeyMod_Alt = 0x400, kKeyMod_Shift = 0x800, kKeyMod_Ctrl = 0x1000 };
enum { kGamepadButtons = 17, kGamepadPlayers = 8 };

// The controller buttons of seats 1-8 (Controls..ControlsP8), as opposed
// to the host's own commands.
inline bool HostCommandIsSeatButton(int command) {
  return (command >= kCmd_Controls && command < kCmd_Load) ||
         (command >= kCmd_ControlsP3 && command < kCmd_ControlsP3 + 72);
}

// True when stored (or settled by the menu-key rule); false for code 0 and
// for a code already bound.
bool KeyMapHash_Add(uint16_t code, uint16_t command);
// Command for an SDL keycode under an SDL modifier state; 0 when none.
int FindCmdForSdlKey(int32_t keycode, uint16_t modifiers);
// The modifier bits (kKeyMod_Alt, _Shift, _Ctrl) that some binding of a
// host command (not a controller button) uses.
int KeyMapCommandModifiers(void);
// The first key code bound to a command (0 when none), for legends.
uint16_t KeyMapCodeForCommand(int command);
// Handles one [KeyMap] line; false for an unknown command name.
bool KeyMapHandleLine(const char *name, char *value);
// Handles one [GamepadMap] command line; false for an unknown name.
bool GamepadMapHandleLine(const char *name, char *value);
void ParseGamepadArray(int player, char *list, int first_command, int count);
void AddDefaultGamepadControls(void);
// slot = player * 17 + button; held = mask of the buttons held.
int FindCmdForGamepadButton(int slot, uint32_t held);
// Adds the default keys for every command name no [KeyMap] line named.
void KeyMapAddDefaults(void);
void ConfigUseStateMenuDefaults(void);
void ConfigUseInGameLauncherDefaults(void);
bool ConfigStateMenuDefaults(void);
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);
// Empties both maps, their seen flags and the state-menu and launcher
// default choices (for a fresh start-up or a test).
void KeyMapResetAll(void);
// Set when a [KeyMap] line was migrated (Shift+= / Shift+- volume keys).
bool KeyMapMigrated(void);
// The key list of a [KeyMap] line of command name after that migration:
// each entry that the reader moved to the keypad names the keypad key, and
// every other entry stays as written. False, with out untouched, when the
// line has no such entry.
bool KeyMapMigrateList(const char *name, const char *value, std::string *out);
// The pad-button number of a name ("A", "Lb", "DpadUp", ...), -1 if none.
int GamepadButtonFromName(const char *name, const char **rest);
