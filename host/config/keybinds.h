// keybinds.ini: the keyboard bindings of the twelve controller buttons for
// players 1 to 8, kept beside the executable (beside config.ini when the
// executable's folder cannot be written: settings_folder.h).
#pragma once
#include <cstdint>

enum { kKeybindPlayers = 8, kKeybindButtons = 12 };

// SDL scancodes, 0 for unbound; rows a, b, x, y, l, r, start, select, up,
// down, left, right.
struct KeyBinds {
  int32_t key[kKeybindPlayers][kKeybindButtons];
};

// Reads keybinds.ini beside the executable (the directory of an absolute
// program path, else the real executable's directory, else the working
// directory), writing it with the defaults when it is missing. While the
// settings are kept away from the executable's folder (settings_folder.h)
// the file is beside config.ini, and a missing one is written with the
// bindings of the one beside the executable, when there is one.
void keybinds_init(const char *program_path);
void keybinds_save(void);
const KeyBinds *keybinds_get(void);
int keybinds_button_count(void);
const char *keybinds_button_name(int row);
int32_t keybinds_get_button(int player, int row);
void keybinds_set_button(int player, int row, int32_t scancode);
void keybinds_reset_player(int player);
// The path keybinds_init chose (empty before it ran).
const char *keybinds_path(void);
// Players are 1..8 (others mean 1); state is indexed by scancode.
uint16_t keybinds_read_player_runner(const uint8_t *keyboard_state, int player);
uint16_t keybinds_read_player(const uint8_t *keyboard_state, int player);
