// keybinds.ini: reading, defaults and writing of the per-player keyboard
// bindings, and the pad words they produce.
#include "host/config/keybinds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config_lines.h"
#include "host/config/settings_file.h"
#include "host/config/settings_folder.h"
#include "base/text/text_util.h"
#include "base/text/wide_text.h"
#include "platform/exe_paths.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/publish.h"

namespace {
const char *const kButtonNames[kKeybindButtons] = {"a",  "b",    "x",    "y",    "l",    "r",
                                                   "start", "select", "up", "down", "left", "right"};
const int32_t s_default_binds[kKeybindButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};

KeyBinds s_binds;
// Held in the capacity of any path the system opens, as config.ini's own
// path is: a folder that holds config.ini holds keybinds.ini.
char s_path[kPlatformPathCapacity];
// The file beside the program while s_path is beside config.ini instead
// (the program's folder cannot be written); empty otherwise.
char s_program_copy[kPlatformPathCapacity];
// Its path would not fit (said once): nothing is read or written, and the
// defaults are in force.
bool s_path_refused;
uint8_t s_present_mask;  // players 3-8 whose section the file named
// The file began with a UTF-8 byte-order mark (an editor's "UTF-8 with
// BOM"): it is skipped when read and written again when the file is.
bool s_bom;
// The file was saved as UTF-16 or UTF-32 (this encoding): none of its
// lines is read, and it is not written over (a rewrite would lose the
// player's bindings for good); null for any other file.
const char *s_utf16;

int player_index(int player) { return player >= 1 && player <= kKeybindPlayers ? player - 1 : 0; }

void reset_defaults(void) {
  std::memset(&s_binds, 0, sizeof s_binds);
  for (int p = 0; p < 2; p++) std::memcpy(s_binds.key[p], s_default_binds, sizeof s_default_binds);
}

// The defaults, and nothing of a file read.
void forget_file(void) {
  reset_defaults();
  s_present_mask = 0;
  s_bom = false;
  s_utf16 = nullptr;
}

// The path of keybinds.ini in a folder that cannot hold it (its path past
// what the system opens) is refused, never replaced by the name alone, which
// is a file in another folder (the working directory).
void refuse_path(const char *folder) {
  s_path[0] = 0;
  s_path_refused = true;
  std::fprintf(stderr,
               "[Keybinds] keybinds.ini cannot be kept in %s: its path would be longer than the %d characters a path "
               "may have; the default bindings are used, and none are saved\n",
               folder, (int)kPlatformPathCapacity - 1);
}

// keybinds.ini beside the real executable: an absolute program path names
// its directory; a relative one would resolve against whatever the working
// directory is now, so the executable's own path is asked instead. False
// when the path does not fit; the working directory only when the
// executable's directory is unknown.
bool beside_program(const char *program_path, char *out, size_t size) {
  const char *cut = nullptr;
  if (program_path && program_path[0] == '/')
    for (const char *p = program_path; *p; p++)
      if (*p == '/' || *p == '\\') cut = p;
  if (cut) {
    const int n = std::snprintf(out, size, "%.*skeybinds.ini", (int)(cut + 1 - program_path), program_path);
    if (n >= 0 && (size_t)n < size) return true;
    out[0] = 0;
    return false;
  }
  if (halvex_exe_dir_path("keybinds.ini", out, size)) return true;
  std::snprintf(out, size, "keybinds.ini");
  return true;
}

// Beside the program, unless the settings are kept away from a program
// folder that cannot be written: then beside config.ini, and the file
// beside the program is only read, when config.ini's folder has none.
void choose_path(const char *program_path) {
  s_program_copy[0] = 0;
  s_path_refused = false;
  if (!settings_folder_away()) {
    if (!beside_program(program_path, s_path, sizeof s_path))
      refuse_path(std::string(program_path, std::strrchr(program_path, '/')).c_str());
    return;
  }
  if (!settings_folder_path("keybinds.ini", s_path, sizeof s_path)) {
    refuse_path(settings_folder_name());
    return;
  }
  // A copy beside the program that cannot be named is no copy to read.
  if (!beside_program(program_path, s_program_copy, sizeof s_program_copy)) s_program_copy[0] = 0;
}

char *trim(char *s) {
  while (std::isspace((unsigned char)*s)) s++;
  size_t n = std::strlen(s);
  while (n && std::isspace((unsigned char)s[n - 1])) s[--n] = 0;
  return s;
}

int32_t scancode_for(const char *value) {
  if (!*value) return 0;
  SDL_Scancode sc = SDL_GetScancodeFromName(value);
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  char lower[32];
  size_t n = 0;
  for (; value[n] && n < sizeof lower - 1; n++) lower[n] = (char)std::tolower((unsigned char)value[n]);
  lower[n] = 0;
  static const struct {
    const char *name;
    int32_t code;
  } kAliases[] = {{"enter", 40},  {"return", 40},  {"tab", 43},       {"space", 44}, {"lshift", 225},
                  {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49}, {"esc", 41},
                  {"escape", 41}, {"backspace", 42}};
  for (const auto &a : kAliases)
    if (!std::strcmp(lower, a.name)) return a.code;
  return 0;  // "None" and unknown names unbind
}

// The text of one line, cut in place; length: its bytes, then the text's.
// Its ends pass over white space, a vertical tab or a form feed too, and
// NUL bytes (what a crash leaves where nothing was written, like the blanks
// of an emptied file); a NUL byte among a line's characters makes it no
// header, key or value.
char *trim_line(char *line, size_t *length) { return TrimEdgesInPlace(line, length, IsLineEdgeWhiteSpace); }

// One line's text (no NUL byte in it) under the player it stands for;
// *player is -1 before the first header and under any header that names no
// player.
void read_line(char *line, int *player) {
  if (*line == '[') {
    char *close = std::strchr(line, ']');
    if (close) *close = 0;
    *player = -1;
    for (int p = 1; p <= kKeybindPlayers; p++) {
      char name[16];
      std::snprintf(name, sizeof name, "player%d", p);
      if (std::strcmp(line + 1, name) != 0) continue;
      *player = p - 1;
      if (p >= 3) s_present_mask |= (uint8_t)(1u << (p - 1));
    }
    return;
  }
  if (*player < 0) return;
  char *eq = std::strchr(line, '=');
  if (!eq) return;
  *eq = 0;
  char *key = trim(line);
  for (char *k = key; *k; k++) *k = (char)std::tolower((unsigned char)*k);
  char *value = trim(eq + 1);
  for (int row = 0; row < kKeybindButtons; row++)
    if (!std::strcmp(key, kButtonNames[row])) s_binds.key[*player][row] = scancode_for(value);
}

// Reads the file line by line, each by its length: a NUL byte ends neither
// a line nor the file, so that a crash's NUL bytes in one line cost no
// binding of the lines after it.
bool read_file(const char *path, PlatformInputStatus *status) {
  FILE *f = platform_open_input(path, "rb", status);
  if (!f) return false;
  // Its encoding from its first bytes as they are.
  char head[kTextWideSniffBytes];
  s_utf16 = TextWideEncoding(head, std::fread(head, 1, sizeof head, f));
  if (s_utf16 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return true;
  }
  char *buffer = nullptr;
  size_t capacity = 0;
  int player = -1;
  ssize_t got;
  for (int number = 1; (got = getline(&buffer, &capacity, f)) >= 0; number++) {
    char *raw = buffer;
    size_t length = (size_t)got;
    if (number == 1 && Utf8BomLength(raw, length)) {
      s_bom = true;
      raw += 3;
      length -= 3;
    }
    char *line = trim_line(raw, &length);
    if (!length || *line == '#' || *line == ';') continue;
    if (std::memchr(line, 0, length)) {
      // A header that holds one names no player, as any other header.
      if (*line == '[') player = -1;
      std::fprintf(stderr, "[Keybinds] %s:%d: the line holds a NUL byte; it is not read\n", path, number);
      continue;
    }
    read_line(line, &player);
  }
  std::free(buffer);
  std::fclose(f);
  return true;
}

void write_player_section(std::string *out, const char *name, const int32_t *binds) {
  char line[64];
  std::snprintf(line, sizeof line, "[%s]\n", name);
  *out += line;
  for (int row = 0; row < kKeybindButtons; row++) {
    const char *key = binds[row] ? SDL_GetScancodeName((SDL_Scancode)binds[row]) : "";
    std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[row], key && *key ? key : "None");
    *out += line;
  }
  *out += "\n";
}

std::string file_text(void) {
  std::string out = s_bom ? kUtf8Bom : "";
  out +=
      "# SNES Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n"
      "\n";
  for (int p = 0; p < kKeybindPlayers; p++) {
    bool any = false;
    for (int row = 0; row < kKeybindButtons; row++) any |= s_binds.key[p][row] != 0;
    if (p >= 2 && !any && !(s_present_mask & (1u << p))) continue;
    char name[16];
    std::snprintf(name, sizeof name, "player%d", p + 1);
    write_player_section(&out, name, s_binds.key[p]);
  }
  return out;
}

// A file that holds no text (nothing, or blanks, line ends, NUL bytes and a
// byte-order mark alone) holds no binding of the player's: a first start of
// an older build cut off before its write reached the disk, an emptied
// file, what a crash left of one. A file with a comment in it is the
// player's.
bool empty_file(const char *path) { return ConfigFileHoldsNothing(path); }

// Writes the current table through the settings files' one writer.
// only_in_place_of_none: written only where no file, or an empty one, is
// there by then, and nothing while another process holds the folder (a
// later start writes it); otherwise written all the same.
SettingsWriteResult write_defaults(bool only_in_place_of_none, PublishStatus *publish = nullptr) {
  if (s_path_refused) return kSettingsNotNeeded;
  const char *path = s_path[0] ? s_path : "keybinds.ini";
  // Only a regular file, or none, is replaced: never a FIFO or a folder.
  if (s_utf16 || platform_input_status(path) == kInputNotRegular) return kSettingsNotNeeded;
  SettingsFileWrite write{path, "[Keybinds]", only_in_place_of_none ? kSettingsLeaveForLater : kSettingsWriteWithoutLock};
  const SettingsWriteResult result = settings_file_write(&write, [&](std::string *text) {
    if (only_in_place_of_none && platform_input_status(path) != kInputMissing && !empty_file(path)) return false;
    *text = file_text();
    return true;
  });
  if (publish) *publish = write.publish;
  // A link that is not written through (another user's in a folder others
  // can write in): said once a run, as the bindings then stay this run's.
  static bool link_said;
  if (result == kSettingsNotWritten && write.publish == kPublishLinkRefused && !link_said) {
    link_said = true;
    std::fprintf(stderr, "[Keybinds] %s cannot be written: it is %s (%s); the bindings are not saved\n", path,
                 platform_publish_failure_reason(write.failure).c_str(), write.failure.target.c_str());
  }
  return result;
}

// An empty file holds no binding of the player's and is replaced; one that
// stays is said as it stays.
void replace_empty_file(void) {
  PublishStatus publish = kPublished;
  const SettingsWriteResult result = write_defaults(true, &publish);
  if (result == kSettingsWritten) {
    std::fprintf(stderr, "[Keybinds] %s is empty; the default bindings are written in its place\n", s_path);
    std::printf("[Keybinds] Wrote %s\n", s_path);
  } else if (result == kSettingsNotWritten && publish == kPublishReadOnly) {
    std::fprintf(stderr, "[Keybinds] %s is empty and read-only: it is kept as it is, and the default bindings are used\n",
                 s_path);
  } else {
    std::fprintf(stderr, "[Keybinds] %s is empty: it is kept as it is for now, and the default bindings are used\n",
                 s_path);
  }
}

// Beside config.ini there is no keybinds.ini yet, and beside the program,
// whose folder cannot be written, there is one (an install's own, or one
// from before its folder became read-only): its bindings are read, and
// written beside config.ini (only where no file is there by then), where
// the player changes them from now on. The program's folder is never
// written. False when there is no such file to read.
bool read_program_copy(void) {
  if (!s_program_copy[0] || std::strcmp(s_program_copy, s_path) == 0 ||
      platform_input_status(s_program_copy) != kInputOpened || empty_file(s_program_copy))
    return false;
  PlatformInputStatus status;
  if (!read_file(s_program_copy, &status)) return false;
  if (s_utf16) {
    std::fprintf(stderr, "[Keybinds] %s is saved as %s, which is not read: the default bindings are used\n",
                 s_program_copy, s_utf16);
    forget_file();
    return false;
  }
  std::printf("[Keybinds] Loaded %s\n", s_program_copy);
  if (write_defaults(true) == kSettingsWritten)
    std::printf("[Keybinds] Wrote %s with the bindings of %s, whose folder cannot be written; they are changed in "
                "%s from now on\n",
                s_path, s_program_copy, s_path);
  return true;
}
}  // namespace

void keybinds_init(const char *program_path) {
  choose_path(program_path);
  forget_file();
  if (s_path_refused) return;
  settings_file_sweep(s_path, "[Keybinds]");
  PlatformInputStatus status;
  if (empty_file(s_path)) {
    replace_empty_file();
  } else if (read_file(s_path, &status)) {
    if (!s_utf16) std::printf("[Keybinds] Loaded %s\n", s_path);
    else
      std::fprintf(stderr,
                   "[Keybinds] %s is saved as %s (an editor's \"Unicode\"), which is not read: the default "
                   "bindings are used, and it is not rewritten; saved as UTF-8 it is read\n",
                   s_path, s_utf16);
  } else if (status != kInputMissing) {
    // Something is there that is no readable file: it is neither read nor
    // replaced, and the defaults stay in force.
    std::fprintf(stderr, "[Keybinds] Cannot read %s: %s; using the default bindings\n", s_path,
                 platform_input_status_text(status));
  } else if (!read_program_copy() && write_defaults(true) == kSettingsWritten) {
    std::printf("[Keybinds] Wrote %s\n", s_path);
  }
}

void keybinds_save(void) { write_defaults(false); }
const KeyBinds *keybinds_get(void) { return &s_binds; }
int keybinds_button_count(void) { return kKeybindButtons; }
const char *keybinds_button_name(int row) { return row >= 0 && row < kKeybindButtons ? kButtonNames[row] : "?"; }
const char *keybinds_path(void) { return s_path; }

int32_t keybinds_get_button(int player, int row) {
  return row >= 0 && row < kKeybindButtons ? s_binds.key[player_index(player)][row] : 0;
}

void keybinds_set_button(int player, int row, int32_t scancode) {
  if (row >= 0 && row < kKeybindButtons) s_binds.key[player_index(player)][row] = scancode;
}

void keybinds_reset_player(int player) {
  int p = player_index(player);
  if (p < 2) std::memcpy(s_binds.key[p], s_default_binds, sizeof s_default_binds);
  else std::memset(s_binds.key[p], 0, sizeof s_binds.key[p]);
}

static bool held(const uint8_t *state, int32_t scancode) {
  return scancode > 0 && scancode < SDL_NUM_SCANCODES && state[scancode];
}

// Bit of each row (a, b, x, y, l, r, start, select, up, down, left, right)
// in the pad word: b y select start up down left right a x l r.
static const int kRunnerBits[kKeybindButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};

uint16_t keybinds_read_player_runner(const uint8_t *state, int player) {
  if (!state) return 0;
  const int32_t *keys = s_binds.key[player_index(player)];
  uint16_t word = 0;
  for (int row = 0; row < kKeybindButtons; row++)
    if (held(state, keys[row])) word |= (uint16_t)(1u << kRunnerBits[row]);
  return word;
}

uint16_t keybinds_read_player(const uint8_t *state, int player) {
  if (!state) return 0;
  const int32_t *keys = s_binds.key[player_index(player)];
  uint16_t word = 0;
  for (int row = 0; row < kKeybindButtons; row++)
    if (held(state, keys[row])) word |= (uint16_t)(1u << (11 - kRunnerBits[row]));
  return word;
}
