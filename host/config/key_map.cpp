// The key map and the gamepad map with their defaults and lookups.
#include "host/config/key_map.h"

#include <SDL.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/fatal.h"
#include "host/config/config.h"
#include "host/config/config_lines.h"
#include "base/text/text_util.h"

namespace {
// A command name covers count command numbers starting at first. A line for a name with count 1
// binds every listed key to that one command. A longer range binds its entries by position.
struct CommandName {
  const char *name;
  int first;
  int count;
};
// The order is relied on. Index 0 ("Null") is skipped by KeyMapAddDefaults, and indexes 1 to 8 are
// taken by GamepadMapHandleLine as the controls of players 1 to 8. "Null" has first 0, so its keys
// are stored with command 0: lookup yields 0, and later lines binding the same key are refused as
// duplicates.
const CommandName kCommandNames[] = {
    {"Null", 0, 65535},
    {"Controls", kCmd_Controls, 12},
    {"ControlsP2", kCmd_ControlsP2, 12},
    {"ControlsP3", 81, 12},
    {"ControlsP4", 93, 12},
    {"ControlsP5", 105, 12},
    {"ControlsP6", 117, 12},
    {"ControlsP7", 129, 12},
    {"ControlsP8", 141, 12},
    {"Load", kCmd_Load, 20},
    {"Save", kCmd_Save, 20},
    {"Fullscreen", kCmd_Fullscreen, 1},
    {"Reset", kCmd_Reset, 1},
    {"Pause", kCmd_Pause, 1},
    {"PauseDimmed", kCmd_PauseDimmed, 1},
    {"Turbo", kCmd_Turbo, 1},
    {"WindowBigger", kCmd_WindowBigger, 1},
    {"WindowSmaller", kCmd_WindowSmaller, 1},
    {"VolumeUp", kCmd_VolumeUp, 1},
    {"VolumeDown", kCmd_VolumeDown, 1},
    {"DisplayPerf", kCmd_DisplayPerf, 1},
    {"ToggleRenderer", kCmd_ToggleRenderer, 1},
    {"ToggleWidescreen", kCmd_ToggleWidescreen, 1},
    {"SaveStateMenu", kCmd_SaveStateMenu, 1},
    {"Rewind", kCmd_Rewind, 1},
    {"Screenshot", kCmd_Screenshot, 1},
    {"OpenLauncher", kCmd_OpenLauncher, 1},
    {"ToggleVSync", kCmd_ToggleVSync, 1},
    {"ToggleFrameBlend", kCmd_ToggleFrameBlend, 1},
    {"ToggleRunAhead", kCmd_ToggleRunAhead, 1},
};
constexpr int kCommandNameCount = sizeof kCommandNames / sizeof kCommandNames[0];

// Entries are referred to by index + 1 in 16-bit links, with 0 ending a chain. The limits keep
// every index inside that range.
enum { kBuckets = 255, kKeyGrow = 256, kKeyLimit = 10240, kPadGrow = 64, kPadLimit = 1024 };

// next is the index + 1 of the following entry in the same bucket, or 0 at the end of the chain.
struct KeyEntry {
  uint16_t code, command, next;
};
// mask holds the other buttons that must be held when the chain's own button fires. It is 0 for a
// plain button.
struct PadEntry {
  uint32_t mask;
  uint16_t command, next;
};

uint16_t s_buckets[kBuckets];
KeyEntry *s_keys;
int s_key_count, s_key_capacity;
// Indexed like kCommandNames. A name given by any [KeyMap] line gets no defaults.
bool s_name_seen[kCommandNameCount];
bool s_key_migrated;
bool s_state_menu_defaults;
bool s_launcher_defaults;

// One chain head per player * kGamepadButtons + button.
uint16_t s_pad_heads[kGamepadPlayers * kGamepadButtons];
PadEntry *s_pads;
int s_pad_count, s_pad_capacity;
// One bit per player whose Controls line was read, so defaults skip that player.
uint8_t s_pad_assigned;
// One bit per player already given default buttons, so a repeated AddDefaultGamepadControls adds
// nothing twice.
uint8_t s_pad_defaults_added;

// Covers Load slots 25 to 44 and Save slots 45 to 64.
bool is_slot(int command) { return command >= kCmd_Load && command < kCmd_Save + 20; }
bool is_menu(int command) { return command == kCmd_SaveStateMenu || command == kCmd_Rewind; }

// Keeps the low nine bits of the keycode and turns SDL's scancode bit into bit 9. For example,
// SDLK_F1 (SDL's scancode 58 with the scancode mask) gives 58 | 0x200 = 0x23A, and Shift+F1 gives
// 0xA3A.
uint16_t make_code(int32_t keycode, int modifiers) {
  return (uint16_t)((keycode & 0x1FF) | ((keycode & SDLK_SCANCODE_MASK) ? kKeyMod_ScancodeFlag : 0) | modifiers);
}

// The default key code of every command number (0: none).
uint16_t default_code(int command) {
  // Player 1's controls index this table by command - 1, in the Up to R order of HostCommand.
  static const int32_t kControls[12] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RSHIFT, SDLK_RETURN,
                                        SDLK_x,  SDLK_z,    SDLK_s,    SDLK_a,     SDLK_c,      SDLK_v};
  if (command >= kCmd_Controls && command < kCmd_Controls + 12) return make_code(kControls[command - 1], 0);
  // These choices are checked before the general slot and switch rules, so they win. Load+6 and
  // Load+7 take F11 and F12, and the menu and rewind move to F7 and F8.
  if (s_state_menu_defaults) {
    if (command == kCmd_Load + 6) return make_code(SDLK_F11, 0);
    if (command == kCmd_Load + 7) return make_code(SDLK_F12, 0);
    if (command == kCmd_SaveStateMenu) return make_code(SDLK_F7, 0);
    if (command == kCmd_Rewind) return make_code(SDLK_F8, 0);
  }
  // F1 to F10 have consecutive keycodes, so Load+n takes F(n+1) and Save+n takes Shift+F(n+1). For
  // example, Save+3 is Shift+F4. Slots 10 to 19 have no default key.
  if (command >= kCmd_Load && command < kCmd_Load + 10) return make_code(SDLK_F1 + (command - kCmd_Load), 0);
  if (command >= kCmd_Save && command < kCmd_Save + 10)
    return make_code(SDLK_F1 + (command - kCmd_Save), kKeyMod_Shift);
  switch (command) {
    case kCmd_Fullscreen: return make_code(SDLK_RETURN, kKeyMod_Alt);
    case kCmd_Reset: return make_code(SDLK_r, kKeyMod_Ctrl);
    case kCmd_Pause: return make_code(SDLK_p, kKeyMod_Shift);
    case kCmd_PauseDimmed: return make_code(SDLK_p, 0);
    case kCmd_Turbo: return make_code(SDLK_TAB, 0);
    case kCmd_DisplayPerf: return make_code(SDLK_f, 0);
    case kCmd_ToggleRenderer: return make_code(SDLK_r, 0);
    case kCmd_ToggleWidescreen: return make_code(SDLK_w, kKeyMod_Alt);
    case kCmd_VolumeUp: return make_code(SDLK_KP_PLUS, 0);
    case kCmd_VolumeDown: return make_code(SDLK_KP_MINUS, 0);
    case kCmd_SaveStateMenu: return make_code(SDLK_F11, 0);
    case kCmd_Rewind: return make_code(SDLK_F12, 0);
    case kCmd_OpenLauncher: return s_launcher_defaults ? make_code(SDLK_l, kKeyMod_Ctrl) : 0;
    default: return 0;
  }
}

// A case-insensitive linear search. It returns the index into kCommandNames, not a command number.
int find_name(const char *name) {
  for (int i = 0; i < kCommandNameCount; i++)
    if (StringEqualsNoCase(name, kCommandNames[i].name)) return i;
  return -1;
}

bool is_unbound_word(const char *entry) {
  return !*entry || StringEqualsNoCase(entry, "None") || StringEqualsNoCase(entry, "(unbound)");
}

// A key-list entry: its keycode (SDLK_UNKNOWN for a name SDL does not
// know), its modifier bits, and the key name after the prefixes.
struct KeyEntryText {
  SDL_Keycode key;
  int modifiers;
  const char *name;
};

// The prefixes may come in any order and may repeat. For example, "ctrl+Shift+F1" gives Ctrl|Shift
// and the name "F1".
KeyEntryText read_key_entry(const char *entry) {
  KeyEntryText out = {SDLK_UNKNOWN, 0, entry};
  for (;;) {
    if (const char *r = StringStartsWithNoCase(out.name, "Shift+")) out.modifiers |= kKeyMod_Shift, out.name = r;
    else if (const char *r2 = StringStartsWithNoCase(out.name, "Ctrl+")) out.modifiers |= kKeyMod_Ctrl, out.name = r2;
    else if (const char *r3 = StringStartsWithNoCase(out.name, "Alt+")) out.modifiers |= kKeyMod_Alt, out.name = r3;
    else break;
  }
  out.key = SDL_GetKeyFromName(out.name);
  return out;
}

// The former default volume keys, Shift+= and Shift+-, move to the keypad
// (the shifted signs sit elsewhere on many layouts). True when the entry was
// one of them and now names the keypad key.
bool migrate_volume_key(int command, KeyEntryText *entry) {
  // Only Shift on its own is migrated. Ctrl+Shift+= is left as written.
  if (entry->modifiers != kKeyMod_Shift) return false;
  if (command == kCmd_VolumeUp && entry->key == SDLK_EQUALS) entry->key = SDLK_KP_PLUS;
  else if (command == kCmd_VolumeDown && entry->key == SDLK_MINUS) entry->key = SDLK_KP_MINUS;
  else return false;
  entry->modifiers = 0;
  return true;
}

void bind_key_entry(char *entry, int command) {
  if (is_unbound_word(entry)) return;
  KeyEntryText e = read_key_entry(entry);
  // With the state-menu defaults, a file that still binds Load+6 and Load+7 to F7 and F8 is moved
  // to F11 and F12, clearing the keys the menus now take by default.
  if (s_state_menu_defaults && e.modifiers == 0) {
    if (command == kCmd_Load + 6 && e.key == SDLK_F7) e.key = SDLK_F11;
    if (command == kCmd_Load + 7 && e.key == SDLK_F8) e.key = SDLK_F12;
  }
  if (migrate_volume_key(command, &e)) s_key_migrated = true;
  if (e.key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "Unknown key: '%s'\n", e.name);
    return;
  }
  // A refusal is reported but changes nothing: the key's first binding stays in force.
  if (!KeyMapHash_Add(make_code(e.key, e.modifiers), (uint16_t)command))
    std::fprintf(stderr, "Duplicate key: '%s'\n", e.name);
}

// The entry array and its capacity are kept for reuse. The migration flag and the default choices
// survive too; KeyMapResetAll clears them.
void empty_key_map(void) {
  std::memset(s_buckets, 0, sizeof s_buckets);
  s_key_count = 0;
  std::memset(s_name_seen, 0, sizeof s_name_seen);
}

void empty_pad_map(void) {
  std::memset(s_pad_heads, 0, sizeof s_pad_heads);
  s_pad_count = 0;
  s_pad_assigned = 0;
  s_pad_defaults_added = 0;
}

// The array grows by kPadGrow entries, up to kPadLimit, and the program dies beyond that. The new
// entry goes in front of the first entry holding as many buttons or fewer, so among chords of
// equal size the newest is tried first. For example, a chain of L1+R1+A then A takes L1+A between
// them.
void pad_insert(int player, int button, uint32_t mask, int command) {
  if (s_pad_count == s_pad_capacity) {
    if (s_pad_capacity >= kPadLimit) Die("Too many joypad keys");
    PadEntry *grown = (PadEntry *)std::realloc(s_pads, sizeof(PadEntry) * (size_t)(s_pad_capacity + kPadGrow));
    if (!grown) Die("realloc failure");
    s_pads = grown;
    s_pad_capacity += kPadGrow;
  }
  int index = s_pad_count++;
  s_pads[index].mask = mask;
  s_pads[index].command = (uint16_t)command;
  // Chains run from the chords with the most buttons down to plain buttons,
  // so a chord wins over the button it ends in.
  int held = std::popcount(mask);
  uint16_t *link = &s_pad_heads[player * kGamepadButtons + button];
  while (*link && std::popcount(s_pads[*link - 1].mask) > held) link = &s_pads[*link - 1].next;
  s_pads[index].next = *link;
  *link = (uint16_t)(index + 1);
}

// For "L1 + A", L1 is followed by '+' and enters the mask as bit 9. A then ends the entry and
// becomes the firing button. An entry that is blank or only spaces binds nothing, and any bad name
// rejects the whole entry.
void bind_pad_entry(int player, char *entry, int command) {
  const char *p = entry;
  uint32_t mask = 0;
  int fire = -1;
  while (*p == ' ' || *p == '\t') p++;
  if (!*p) return;
  for (;;) {
    const char *rest;
    int button = GamepadButtonFromName(p, &rest);
    if (button < 0) {
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", entry);
      return;
    }
    while (*rest == ' ' || *rest == '\t') rest++;
    if (*rest == '+') {
      mask |= 1u << button;
      p = rest + 1;
      while (*p == ' ' || *p == '\t') p++;
      continue;
    }
    if (*rest) {
      std::fprintf(stderr, "Unknown gamepad button: '%s'\n", entry);
      return;
    }
    fire = button;
    break;
  }
  // The firing button's own bit is taken out of the mask, so "A+A" binds plain A.
  pad_insert(player, fire, mask & ~(1u << fire), command);
}
}  // namespace

// Matching is by case-insensitive prefix, in table order. The first prefix that matches decides
// the result: if anything other than the end, a blank or '+' follows it, the name is refused
// without trying later entries. That is why "Back" comes before "B". Lb and Rb are other names for
// L1 and R1.
int GamepadButtonFromName(const char *name, const char **rest) {
  static const struct {
    const char *name;
    int button;
  } kNames[] = {{"Back", 4},      {"Guide", 5},     {"Start", 6},     {"L3", 7},         {"R3", 8},
                {"L1", 9},        {"R1", 10},       {"DpadUp", 11},   {"DpadDown", 12},  {"DpadLeft", 13},
                {"DpadRight", 14}, {"L2", 15},      {"R2", 16},       {"Lb", 9},         {"Rb", 10},
                {"A", 0},         {"B", 1},         {"X", 2},         {"Y", 3}};
  for (const auto &n : kNames) {
    const char *after = StringStartsWithNoCase(name, n.name);
    if (!after) continue;
    if (*after && *after != ' ' && *after != '\t' && *after != '+') return -1;
    if (rest) *rest = after;
    return n.button;
  }
  return -1;
}

// When the code is already in its chain, nothing new is stored. A menu command replaces a slot
// binding. A slot meeting a menu binding returns true without a change. Any other clash returns
// false.
bool KeyMapHash_Add(uint16_t code, uint16_t command) {
  if (code == 0) return false;
  uint16_t *link = &s_buckets[code % kBuckets];
  while (*link) {
    KeyEntry &e = s_keys[*link - 1];
    if (e.code == code) {
      // The menu keys may take a key from a numbered slot, and a slot never
      // takes one from them: the menus reach every slot.
      if (is_menu(command) && is_slot(e.command)) {
        e.command = command;
        return true;
      }
      return is_slot(command) && is_menu(e.command);
    }
    link = &e.next;
  }
  if (s_key_count == s_key_capacity) {
    if (s_key_capacity >= kKeyLimit) Die("Too many keys");
    KeyEntry *grown = (KeyEntry *)std::realloc(s_keys, sizeof(KeyEntry) * (size_t)(s_key_capacity + kKeyGrow));
    if (!grown) Die("realloc failure");
    s_keys = grown;
    s_key_capacity += kKeyGrow;
    // The old link pointed into the array before realloc moved it, so the chain is walked again to
    // find its last next field.
    link = &s_buckets[code % kBuckets];
    while (*link) link = &s_keys[*link - 1].next;
  }
  int index = s_key_count++;
  s_keys[index] = KeyEntry{code, command, 0};
  *link = (uint16_t)(index + 1);
  return true;
}

int FindCmdForSdlKey(int32_t keycode, uint16_t modifiers) {
  // Keycodes with bits outside the nine low bits and the scancode flag are never stored, so they
  // find nothing. This also stops two such keycodes from colliding in the hash.
  if (keycode & ~(0x1FF | SDLK_SCANCODE_MASK)) return 0;
  int mods = 0;
  // A modifier key does not count as its own modifier. Pressing Right Shift therefore matches the
  // plain RSHIFT code, which is player 1's default Select.
  if ((modifiers & KMOD_SHIFT) && keycode != SDLK_LSHIFT && keycode != SDLK_RSHIFT) mods |= kKeyMod_Shift;
  if ((modifiers & KMOD_CTRL) && keycode != SDLK_LCTRL && keycode != SDLK_RCTRL) mods |= kKeyMod_Ctrl;
  if ((modifiers & KMOD_ALT) && keycode != SDLK_LALT && keycode != SDLK_RALT) mods |= kKeyMod_Alt;
  uint16_t code = make_code(keycode, mods);
  for (uint16_t i = s_buckets[code % kBuckets]; i; i = s_keys[i - 1].next)
    if (s_keys[i - 1].code == code) return s_keys[i - 1].command;
  return 0;
}

// Only host commands count; controller buttons bound with Shift are left out.
int KeyMapCommandModifiers(void) {
  int mods = 0;
  for (int i = 0; i < s_key_count; i++)
    if (s_keys[i].command && !HostCommandIsSeatButton(s_keys[i].command))
      mods |= s_keys[i].code & (kKeyMod_Alt | kKeyMod_Shift | kKeyMod_Ctrl);
  return mods;
}

uint16_t KeyMapCodeForCommand(int command) {
  // The first binding in insertion order, which is not bucket order.
  for (int i = 0; i < s_key_count; i++)
    if (s_keys[i].command == command) return s_keys[i].code;
  return 0;
}

bool KeyMapHandleLine(const char *name, char *value) {
  int n = find_name(name);
  if (n < 0) return false;
  s_name_seen[n] = true;
  const CommandName &c = kCommandNames[n];
  char *cursor = value;
  // Each entry takes a position, even an empty one or one that is "None", so "Up,,Left" leaves the
  // second command unbound. In a range, entries past count are dropped. The Null name (first 0)
  // binds all its entries to command 0.
  for (int i = 0; cursor; i++) {
    char *entry = NextDelim(&cursor, ',');
    if (c.count > 1 && i >= c.count) break;
    bind_key_entry(entry, c.count > 1 ? (c.first == 0 ? 0 : c.first + i) : c.first);
  }
  return true;
}

bool KeyMapMigrateList(const char *name, const char *value, std::string *out) {
  const int n = find_name(name);
  // Only names of a single command are migrated, which covers VolumeUp and VolumeDown.
  if (n < 0 || kCommandNames[n].count != 1) return false;
  const int command = kCommandNames[n].first;
  bool moved = false;
  std::string list;
  // The entries as the reader cuts them: at commas, without the blanks in
  // front, which stay in the text as they were.
  for (const char *p = value;;) {
    const char *comma = std::strchr(p, ',');
    std::string piece = comma ? std::string(p, (size_t)(comma - p)) : std::string(p);
    const size_t lead = piece.find_first_not_of(" \t");
    const std::string entry = lead == std::string::npos ? "" : piece.substr(lead);
    KeyEntryText e = read_key_entry(entry.c_str());
    if (!is_unbound_word(entry.c_str()) && migrate_volume_key(command, &e)) {
      // The whole entry after its leading blanks is replaced, Shift+ included. For example, "
      // Shift+=" under VolumeUp becomes " " followed by SDL's name for SDLK_KP_PLUS.
      piece = piece.substr(0, lead) + SDL_GetKeyName(e.key);
      moved = true;
    }
    list += piece;
    if (!comma) break;
    list += ',';
    p = comma + 1;
  }
  if (moved) *out = list;
  return moved;
}

void KeyMapAddDefaults(void) {
  // Starts at 1 to skip Null. A default is added through KeyMapHash_Add, so a key already bound by
  // a line keeps that binding and the refused default is dropped silently.
  for (int n = 1; n < kCommandNameCount; n++) {
    if (s_name_seen[n]) continue;
    for (int i = 0; i < kCommandNames[n].count; i++) {
      int command = kCommandNames[n].first + i;
      uint16_t code = default_code(command);
      if (code) KeyMapHash_Add(code, (uint16_t)command);
    }
  }
}

void ParseGamepadArray(int player, char *list, int first_command, int count) {
  // Players outside 0 to 7 bind nothing. Entries past count are ignored.
  if (player < 0 || player >= kGamepadPlayers) return;
  char *cursor = list;
  for (int i = 0; cursor && i < count; i++) {
    char *entry = NextDelim(&cursor, ',');
    bind_pad_entry(player, entry, first_command == 0 ? 0 : first_command + i);
  }
}

bool GamepadMapHandleLine(const char *name, char *value) {
  int n = find_name(name);
  if (n < 0) return false;
  int player = 0;
  // Only the Controls names mark their player as assigned. Every other name, Null included, is
  // bound on player 0's buttons with player 0's slot.
  if (n >= 1 && n <= 8) {
    player = n - 1;
    s_pad_assigned |= (uint8_t)(1u << player);
  }
  ParseGamepadArray(player, value, kCommandNames[n].first, kCommandNames[n].count);
  return true;
}

void AddDefaultGamepadControls(void) {
  // Through GamepadButtonFromName's numbers, Up to Right use the D-pad, Select is Back, Start is
  // Start, A is pad B, B is pad A, X is pad Y, Y is pad X, L is L1 and R is R1.
  static const int kDefaultButtons[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
  for (int player = 0; player < ConfigPadSeats() && player < kGamepadPlayers; player++) {
    uint8_t bit = (uint8_t)(1u << player);
    if ((s_pad_assigned | s_pad_defaults_added) & bit) continue;
    s_pad_defaults_added |= bit;
    // Player 2 starts at 13, player 3 at 81, and player 8 at 81 + 12 * 5 = 141.
    int first = player == 0 ? kCmd_Controls : player == 1 ? kCmd_ControlsP2 : kCmd_ControlsP3 + 12 * (player - 2);
    for (int i = 0; i < 12; i++) pad_insert(player, kDefaultButtons[i], 0, first + i);
  }
}

// A chain entry fires when all its mask buttons are held. Chords come first, so holding L1 while A
// fires picks a bound L1+A over plain A.
int FindCmdForGamepadButton(int slot, uint32_t held) {
  if (slot < 0 || slot >= kGamepadPlayers * kGamepadButtons) return 0;
  for (uint16_t i = s_pad_heads[slot]; i; i = s_pads[i - 1].next)
    if ((s_pads[i - 1].mask & held) == s_pads[i - 1].mask) return s_pads[i - 1].command;
  return 0;
}

void ConfigUseStateMenuDefaults(void) { s_state_menu_defaults = true; }
void ConfigUseInGameLauncherDefaults(void) { s_launcher_defaults = true; }
bool ConfigStateMenuDefaults(void) { return s_state_menu_defaults; }
bool KeyMapMigrated(void) { return s_key_migrated; }

// The arrays and capacities are kept; only the contents and flags are cleared.
void KeyMapResetAll(void) {
  empty_key_map();
  empty_pad_map();
  s_key_migrated = false;
  s_state_menu_defaults = false;
  s_launcher_defaults = false;
}

// Reads one section of the configuration file and then config.local.ini,
// handing its lines to HandleIniConfig; includes are not followed. The
// sections are the reader's own: a header it refuses opens none.
static void ReloadSection(const char *path, int section, bool skip_pad_settings) {
  // Missing or unreadable files are skipped. config.local.ini is read second, so a key it binds
  // again is refused as a duplicate. The line's key and value are used before the text is freed.
  const char *files[2] = {path ? path : "config.ini", "config.local.ini"};
  for (const char *file : files) {
    size_t length = 0;
    char *text = (char *)ReadWholeFile(file, &length);
    if (!text) continue;
    ConfigLineScan scan;
    size_t at = Utf8BomLength(text, length);
    char *raw;
    size_t raw_length;
    while (config_next_line(text, length, &at, &raw, &raw_length)) {
      const ConfigLine line = config_line_scan(&scan, raw, raw_length);
      if (line.kind != kConfigLineKeyValue || scan.section != section) continue;
      // When the gamepad map is reloaded, these three [GamepadMap] keys are not handed on.
      if (skip_pad_settings && (StringEqualsNoCase(line.key, "EnableGamepad1") ||
                                StringEqualsNoCase(line.key, "EnableGamepad2") ||
                                StringEqualsNoCase(line.key, "GamepadDeadzone")))
        continue;
      HandleIniConfig(section, line.key, line.value);
    }
    std::free(text);
  }
}

void ConfigReloadKeyMap(const char *path) {
  // The order matters. The map is emptied first, then the lines are read and mark their names as
  // seen, and only then are defaults added for the names no line gave.
  empty_key_map();
  ReloadSection(path, kSection_KeyMap, false);
  KeyMapAddDefaults();
}

void ConfigReloadGamepadMap(const char *path) {
  // The pad map is emptied, which also clears its assigned and defaulted player bits, so defaults
  // are worked out again from the reread lines.
  empty_pad_map();
  ReloadSection(path, kSection_GamepadMap, true);
  AddDefaultGamepadControls();
}
