// Reading config.ini, its include files and config.local.ini into g_config.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/game_descriptor.h"
#include "host/config/config.h"
#include "host/config/config_default.h"
#include "host/config/config_lines.h"
#include "host/config/config_settings.h"
#include "host/config/key_map.h"
#include "base/text/text_util.h"
#include "base/text/wide_text.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace {
int s_pad_seats = 2;
bool s_player_source_seen[kConfigMaxPadSeats];
bool s_mode7_enabled_seen;
bool s_deadzone_migrated;
const char *s_env_prefix;
const char *s_default_text;
bool s_default_state_menu_keys;
bool s_have_snapshots;
// config.ini could not be read and the game's default text stands in for it.
bool s_default_text_in_use;
// config.ini is the file start-up made sure of (no --config path): one that
// is missing or holds nothing stands for the game's default file.
bool s_game_defaults_apply;
Config s_own_values;
Config s_loaded_values;

// One read of a configuration file with its includes. Only the depth bounds
// a chain of distinct files; a file that includes itself, directly or
// through others, would be read again at every level (N includes of it cost
// N^11 reads), and a diamond repeated at every level doubles the work each
// time. So the files on the include path are remembered, and the included
// bytes of one read are counted against a cap.
struct IncludeChain {
  PlatformFileInfo files[kConfigMaxIncludeDepth + 2];
  int count;
  uint64_t included_bytes;
  bool cap_reported;
  // A diamond of includes meets the depth limit once per path through it,
  // thousands of times: one message per read says so.
  bool depth_reported;
};
IncludeChain s_includes;

void apply_defaults(Config *c) {
  c->display_aspect = kDisplayAspect4x3;
  c->enable_audio = 1;
  c->mode7_enabled = 1;
  c->mode7_scale = 8;
  c->mode7_supersample = 1;
  c->audio_freq = 32040;
  c->audio_channels = 2;
  c->audio_samples = 512;
  c->skip_launcher = 0;
  c->coverage_capture = -1;
  c->vsync = 1;
  c->rewind_enabled = 1;
  c->rewind_depth = 60;
  c->rewind_interval = 6;
  c->volume = 100;
  c->enable_oracle = 1;
  for (int i = 0; i < kConfigMaxPadSeats; i++) {
    c->enable_gamepad[i] = i < 2;
    c->player_source[i] = i == 0;
  }
  c->gamepad_deadzone = 3277;
}

long number(const char *text) { return std::strtol(text, nullptr, 10); }

void copy_text(char *dst, size_t size, const char *src) {
  std::snprintf(dst, size, "%s", src);
}

// The readers of the keys the program never writes.
ConfigValueRead parse_audio_samples(Config *c, const char *value, int) {
  c->audio_samples = (uint16_t)number(value);
  return kValueTaken;
}

ConfigValueRead parse_audio_channels(Config *c, const char *value, int) {
  c->audio_channels = (uint8_t)number(value);
  return kValueTaken;
}

ConfigValueRead parse_autosave(Config *c, const char *value, int) {
  c->autosave = number(value) != 0;
  return kValueTaken;
}

ConfigValueRead parse_rewind_gesture(Config *c, const char *value, int) {
  copy_text(c->rewind_gesture, sizeof c->rewind_gesture, value);
  return kValueTaken;
}

ConfigValueRead parse_launcher_gesture(Config *c, const char *value, int) {
  copy_text(c->launcher_gesture, sizeof c->launcher_gesture, value);
  return kValueTaken;
}

ConfigValueRead parse_coverage_capture(Config *c, const char *value, int) {
  bool b;
  if (!ParseBool(value, &b)) return kValueRefused;
  c->coverage_capture = b;
  return kValueTaken;
}

// The keys the reader takes beside the settings' own keys (the settings
// table, config_settings.h): the keys of settings the program never writes,
// and the other names that [Video] and [Emulation] give a few settings,
// which are read as the setting's own key is. A key neither lists is left
// to its section's rule (handle_unlisted).
struct KeyRule {
  int section;
  const char *key;
  int setting;  // a setting's other name, read as its own key; kSetting_None: read by `read`
  ConfigValueReader read;
};

constexpr KeyRule flag_key(int section, const char *key, uint8_t Config::*field) {
  return {section, key, kSetting_None, {field, nullptr, nullptr, nullptr}};
}
constexpr KeyRule parsed_key(int section, const char *key, ConfigValueRead (*parse)(Config *, const char *, int)) {
  return {section, key, kSetting_None, {nullptr, nullptr, parse, nullptr}};
}
constexpr KeyRule other_name(int section, const char *key, int setting) {
  return {section, key, setting, {}};
}

const KeyRule kKeyRules[] = {
    flag_key(kSection_Graphics, "NewRenderer", &Config::new_renderer),
    flag_key(kSection_Graphics, "IgnoreAspectRatio", &Config::ignore_aspect_ratio),
    flag_key(kSection_Graphics, "NoSpriteLimits", &Config::no_sprite_limits),

    parsed_key(kSection_Sound, "AudioSamples", parse_audio_samples),
    parsed_key(kSection_Sound, "AudioChannels", parse_audio_channels),

    parsed_key(kSection_General, "Autosave", parse_autosave),
    flag_key(kSection_General, "DisplayPerfInTitle", &Config::display_perf_in_title),
    flag_key(kSection_General, "DisableFrameDelay", &Config::disable_frame_delay),
    flag_key(kSection_General, "EnableReferenceOracle", &Config::enable_oracle),

    parsed_key(kSection_Controller, "RewindGesture", parse_rewind_gesture),
    parsed_key(kSection_Controller, "LauncherGesture", parse_launcher_gesture),

    // [Video] and [Emulation]: older names of a few settings.
    other_name(kSection_Video, "FrameBlend", kSetting_FrameBlend),
    other_name(kSection_Video, "Vsync", kSetting_VSync),
    other_name(kSection_Video, "Renderer", kSetting_Renderer),
    other_name(kSection_Video, "LinearFilter", kSetting_LinearFiltering),
    other_name(kSection_Video, "RunAhead", kSetting_RunAhead),

    flag_key(kSection_Diagnostics, "ExposeCoverageMod", &Config::expose_coverage_mod),
    parsed_key(kSection_Diagnostics, "CoverageCapture", parse_coverage_capture),
};

// How a key of section is read: the setting it sets (kSetting_None for a
// key the program never writes) and its reader; false when neither the
// settings table nor the reader's own keys list it.
bool find_key(int section, const char *key, int *setting, ConfigValueReader *read, int *seat) {
  *setting = ConfigSettingOfOwnKey(section, key);
  if (*setting == kSetting_None) {
    const KeyRule *rule = nullptr;
    for (const KeyRule &r : kKeyRules)
      if (!rule && r.section == section && StringEqualsNoCase(key, r.key)) rule = &r;
    if (!rule) return false;
    *setting = rule->setting;
    if (*setting == kSetting_None) {
      *read = rule->read;
      *seat = 0;
      return true;
    }
  }
  const ConfigSettingRule &own = ConfigSettingRuleOf(*setting);
  *read = own.read;
  *seat = own.seat < 0 ? 0 : own.seat;
  return true;
}

// A key no rule lists: the key lists of [KeyMap] and [GamepadMap] name
// commands; [Controller], its sub-sections, [Video] and [Rewind] take any
// other key without effect; every other section refuses it.
bool handle_unlisted(int section, const char *key, char *value) {
  switch (section) {
    case kSection_KeyMap:
      return KeyMapHandleLine(key, value);
    case kSection_GamepadMap:
      return GamepadMapHandleLine(key, value);
    case kSection_Controller:
    case kSection_ControllerSub:
    case kSection_Video:
    case kSection_Rewind:
      return true;
    default:
      return false;
  }
}

// One key=value line of section; *setting tells what it sets.
bool handle_line(int section, const char *key, char *value, int *setting) {
  ConfigValueReader read;
  int seat;
  if (!find_key(section, key, setting, &read, &seat)) return handle_unlisted(section, key, value);
  const ConfigValueRead result = config_read_value(read, &g_config, value, seat);
  if (result == kValueRefused) {
    if (read.refusal) std::fprintf(stderr, read.refusal, value);
    return false;
  }
  if (result == kValueMigrated) s_deadzone_migrated = true;
  if (*setting == kSetting_Mode7Enabled) s_mode7_enabled_seen = true;
  if (*setting >= kSetting_SourceP1 && *setting < kSettingCount)
    s_player_source_seen[*setting - kSetting_SourceP1] = true;
  return true;
}

// The files read in this start that were saved as UTF-16 or UTF-32, with
// the encoding of each, and whether the top file (config.ini itself) was one.
struct WideFile {
  std::string path;
  const char *encoding;
};
std::vector<WideFile> s_utf16_files;
bool s_top_file_utf16;

void note_utf16_file(const char *path, int depth, const char *encoding) {
  if (depth == 0) s_top_file_utf16 = true;
  for (const WideFile &seen : s_utf16_files)
    if (seen.path == path) return;
  s_utf16_files.push_back(WideFile{path, encoding});
  std::fprintf(stderr,
               "[config.ini] %s is saved as %s (an editor's \"Unicode\"), which is not read: none of its settings "
               "is used, and it is not rewritten; saved as UTF-8 it is read\n",
               path, encoding);
}

// Where each setting's value in force was read (see ConfigSettingSetElsewhere).
struct SettingSource {
  std::string file;
  int line;
  bool elsewhere;
};
SettingSource s_sources[kSettingCount];
// The file read at the top is config.ini itself (or the --config file),
// whose lines a rewrite decides, and not config.local.ini, read after it.
bool s_reading_main = true;

void clear_sources(void) {
  for (SettingSource &s : s_sources) s = SettingSource{};
}

}  // namespace

bool HandleIniConfig(int section, const char *key, char *value) {
  int setting;
  return handle_line(section, key, value, &setting);
}

int ConfigSettingOfKey(int section, const char *key) {
  int setting, seat;
  ConfigValueReader read;
  return find_key(section, key, &setting, &read, &seat) ? setting : kSetting_None;
}

const char *ConfigSettingSetElsewhere(int setting, int *line) {
  if (setting < 0 || setting >= kSettingCount || !s_sources[setting].elsewhere) return nullptr;
  if (line) *line = s_sources[setting].line;
  return s_sources[setting].file.c_str();
}

static bool on_include_path(const PlatformFileInfo &file) {
  for (int i = 0; i < s_includes.count; i++)
    if (platform_same_file(s_includes.files[i], file)) return true;
  return false;
}

// An include line of path: reads the file it names unless that would loop
// or pass the cap; every refusal names the line.
static void include_file(const char *path, int line_number, const char *resolved, int depth) {
  if (depth > kConfigMaxIncludeDepth) {
    if (!s_includes.depth_reported)
      std::fprintf(stderr,
                   "%s:%d: includes nest at most %d levels deep; %s and every include past that depth not read\n",
                   path, line_number, (int)kConfigMaxIncludeDepth + 1, resolved);
    s_includes.depth_reported = true;
    return;
  }
  PlatformFileInfo file;
  if (!platform_file_info(resolved, &file)) {
    std::fprintf(stderr, "Warning: Unable to read %s\n", resolved);
    return;
  }
  if (on_include_path(file)) {
    std::fprintf(stderr, "%s:%d: include cycle: %s is already being read; not read again\n", path, line_number,
                 resolved);
    return;
  }
  if (s_includes.included_bytes + file.size > kConfigIncludeBytesLimit) {
    if (!s_includes.cap_reported)
      std::fprintf(stderr, "%s:%d: included files pass %u bytes in all; %s and later includes not read\n", path,
                   line_number, (unsigned)kConfigIncludeBytesLimit, resolved);
    s_includes.cap_reported = true;
    return;
  }
  if (!ParseOneConfigFile(resolved, depth + 1)) std::fprintf(stderr, "Warning: Unable to read %s\n", resolved);
}

bool ParseOneConfigFile(const char *path, int depth) {
  if (depth == 0) s_includes = IncludeChain{};
  size_t length = 0;
  char *text = (char *)ReadWholeFile(path, &length);
  if (!text) return false;
  if (const char *encoding = TextWideEncoding(text, length)) {
    note_utf16_file(path, depth, encoding);
    std::free(text);
    return true;
  }
  if (depth > 0) s_includes.included_bytes += length;
  PlatformFileInfo file;
  const bool known = platform_file_info(path, &file) && s_includes.count < (int)(sizeof s_includes.files /
                                                                                 sizeof s_includes.files[0]);
  if (known) s_includes.files[s_includes.count++] = file;
  ParseConfigText(path, text, length, depth);
  if (known) s_includes.count--;
  // Nothing keeps pointing into the text: Shader is copied out.
  std::free(text);
  return true;
}

void ParseConfigText(const char *path, char *text, size_t length, int depth) {
  ConfigLineScan scan;
  int line_number = 0;
  size_t at = Utf8BomLength(text, length);
  char *raw;
  size_t raw_length;
  while (config_next_line(text, length, &at, &raw, &raw_length)) {
    line_number++;
    const ConfigLine line = config_line_scan(&scan, raw, raw_length);
    switch (line.kind) {
      case kConfigLineEmpty:
        continue;
      case kConfigLineInclude: {
        char *rest_cursor = line.text;
        char *name = NextPossiblyQuotedString(&rest_cursor);
        char *resolved = ReplaceFilenameWithNewPath(path, name);
        include_file(path, line_number, resolved, depth);
        std::free(resolved);
        continue;
      }
      case kConfigLineHeader:
        if (scan.section == kConfigIgnoringSection)
          std::fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_number, line.text);
        continue;
      case kConfigLineNoSection:
        std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_number);
        continue;
      case kConfigLineNoEquals:
        std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_number);
        continue;
      case kConfigLineNulByte:
        if (line.text[0] == '[')
          std::fprintf(stderr, "%s:%d: Invalid .ini section: the header holds a NUL byte\n", path, line_number);
        else
          std::fprintf(stderr, "%s:%d: The line holds a NUL byte; it is not read\n", path, line_number);
        continue;
      case kConfigLineKeyValue:
        break;
    }
    if (scan.section == kConfigIgnoringSection) continue;
    int setting;
    if (!handle_line(scan.section, line.key, line.value, &setting)) {
      std::fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_number, line.key);
    } else if (setting != kSetting_None) {
      s_sources[setting] = SettingSource{path, line_number, depth > 0 || !s_reading_main};
    }
  }
}

static void parse_file(const char *path, bool restore_defaults, bool game_defaults_when_unread = false) {
  if (!path) path = "config.ini";
  if (restore_defaults) {
    apply_defaults(&g_config);
    std::memset(s_player_source_seen, 0, sizeof s_player_source_seen);
    s_mode7_enabled_seen = false;
    clear_sources();
  }
  s_reading_main = restore_defaults;
  s_top_file_utf16 = false;
  bool unread = !ParseOneConfigFile(path, 0);
  if (unread) std::fprintf(stderr, "Warning: Unable to read config file %s\n", path);
  // An empty config.ini (one emptied in an editor, a first start of an
  // older build cut off, a file that could not be replaced) holds no
  // settings of the player's: blanks, line ends and a byte-order mark at most.
  if (!unread && game_defaults_when_unread && !s_top_file_utf16 && ConfigFileHoldsNothing(path)) {
    std::fprintf(stderr, "[config.ini] %s is empty\n", path);
    unread = true;
  }
  // A file saved as UTF-16 has been said; its settings are the defaults.
  if (s_top_file_utf16) unread = true;
  // The settings start-up would have written are the ones it uses, written
  // or not (a folder the program cannot write to).
  if (unread && game_defaults_when_unread) {
    std::string text = config_default_text();
    s_includes = IncludeChain{};
    ParseConfigText(path, text.data(), text.size(), 0);
    s_default_text_in_use = true;
    // No file there, in a folder that takes one (another process held it
    // while start-up would have written it): the rewrite of a run that
    // changes a setting writes the default file with the change, and
    // otherwise the next start writes it.
    if (platform_input_status(path) == kInputMissing && platform_publish_place(path, *platform_kept_file_rule(), nullptr, nullptr) == kPlaceFree)
      std::fprintf(stderr,
                   "[config.ini] using the game's default settings; they are written to %s at exit when a setting "
                   "changes, else by the next start\n",
                   path);
    else
      std::fprintf(stderr, "[config.ini] using the game's default settings; they are not saved\n");
  }
  KeyMapAddDefaults();
  AddDefaultGamepadControls();
  s_own_values = g_config;
  s_loaded_values = g_config;
  s_have_snapshots = true;
  s_reading_main = true;
}

void ParseConfigFile(const char *path) { parse_file(path, true); }

void ConfigNoteSettled(void) {
  if (s_have_snapshots) s_loaded_values = g_config;
}

bool ConfigDefaultTextInUse(void) { return s_default_text_in_use; }
bool ConfigGameDefaultsApply(void) { return s_game_defaults_apply; }

void ParseConfigOverlayFile(const char *path) {
  Config own = s_have_snapshots ? s_own_values : g_config;
  parse_file(path, false);
  s_own_values = own;
}

Config ConfigOwnValuesOfText(const char *text, size_t length) {
  Config own{};
  apply_defaults(&own);
  // Every line is read, as the reader reads them, after a UTF-8 byte-order mark.
  const size_t bom = Utf8BomLength(text, length);
  std::string lines(text + bom, length - bom);
  ConfigLineScan scan;
  size_t at = 0;
  char *raw;
  size_t raw_length;
  while (config_next_line(lines.data(), lines.size(), &at, &raw, &raw_length)) {
    const ConfigLine line = config_line_scan(&scan, raw, raw_length);
    if (line.kind != kConfigLineKeyValue || scan.section < 0) continue;
    int setting, seat;
    ConfigValueReader read;
    if (find_key(scan.section, line.key, &setting, &read, &seat) && setting != kSetting_None)
      config_read_value(read, &own, line.value, seat);
  }
  return own;
}

void ConfigReadFiles(const char *path) {
  s_default_text_in_use = false;
  s_utf16_files.clear();
  // Only the file start-up made sure of: a --config path names the user's own.
  s_game_defaults_apply = path == nullptr;
  parse_file(path, true, s_game_defaults_apply);
  // config.ini's own values, without its includes and config.local.ini.
  size_t length = 0;
  if (char *text = (char *)ReadWholeFile(path ? path : "config.ini", &length)) {
    s_own_values = ConfigOwnValuesOfText(text, length);
    std::free(text);
  }
  // Anything of that name is read (and a FIFO or folder refused with the
  // reader's warning); only a missing one is skipped without a word.
  if (platform_input_status("config.local.ini") != kInputMissing) ParseConfigOverlayFile("config.local.ini");
}

const char *ConfigUtf16File(int index, const char **encoding) {
  if (index < 0 || index >= (int)s_utf16_files.size()) return nullptr;
  if (encoding) *encoding = s_utf16_files[(size_t)index].encoding;
  return s_utf16_files[(size_t)index].path.c_str();
}

void ConfigResetReadState(void) {
  s_utf16_files.clear();
  s_top_file_utf16 = false;
  // Every caller resets the record first; nothing points at the names now.
  g_config.shader = nullptr;
  ConfigForgetShaderNames();
  s_includes = IncludeChain{};
  s_have_snapshots = false;
  s_default_text_in_use = false;
  s_game_defaults_apply = false;
  s_deadzone_migrated = false;
  std::memset(s_player_source_seen, 0, sizeof s_player_source_seen);
  s_mode7_enabled_seen = false;
  clear_sources();
  s_reading_main = true;
}

const Config *ConfigFileOwnValues(void) { return s_have_snapshots ? &s_own_values : nullptr; }
const Config *ConfigLoadedValues(void) { return s_have_snapshots ? &s_loaded_values : nullptr; }

bool ConfigKeyMapMigrated(void) { return KeyMapMigrated(); }
bool ConfigDeadzoneMigrated(void) { return s_deadzone_migrated; }

void ConfigSetPadSeats(int seats) { s_pad_seats = seats < 3 ? 2 : seats > 8 ? 8 : seats; }
int ConfigPadSeats(void) { return s_pad_seats; }

bool ConfigHasPlayerSource(int player) {
  return player >= 0 && player < kConfigMaxPadSeats && s_player_source_seen[player];
}

bool ConfigNamesMode7Enabled(void) { return s_mode7_enabled_seen; }

void SwitchDirectory(void) {
  char dir[kPlatformPathCapacity];
  if (!getcwd(dir, sizeof dir) || !dir[0]) return;
  // Room for the name after any folder the system names: never cut to
  // another file's name.
  char path[kPlatformPathCapacity + sizeof "/config.ini"];
  std::snprintf(path, sizeof path, "%s/config.ini", dir);
  if (platform_input_status(path) == kInputOpened) return;
  for (int level = 0; level < 2; level++) {
    char *cut = nullptr;
    for (char *p = dir; *p; p++)
      if (*p == '/' || *p == '\\') cut = p;
    if (!cut) return;
    *cut = 0;
    std::snprintf(path, sizeof path, "%s/config.ini", dir);
    if (platform_input_status(path) != kInputOpened) continue;
    // A directory above ours may belong to someone else: a file there that
    // another user could have placed or edited is not taken as ours.
    if (!platform_file_owned_and_private(path)) {
      std::fprintf(stderr, "Ignoring %s: it is not owned by you or others can write to it\n", path);
      continue;
    }
    std::printf("Found config.ini in %s\n", dir);
    if (chdir(dir[0] ? dir : "/") != 0) std::fprintf(stderr, "Warning: could not chdir to %s\n", dir);
    return;
  }
}

void ConfigSetEnvPrefix(const char *prefix) { s_env_prefix = prefix; }
void ConfigSetGameDefaultText(const char *text, bool state_menu_keys) {
  s_default_text = text;
  s_default_state_menu_keys = state_menu_keys;
}
const char *ConfigGameDefaultText(void) { return s_default_text; }
bool ConfigGameWantsStateMenuKeys(void) { return s_default_state_menu_keys; }

void ConfigSetGame(const DesktopGameDescriptor *game) {
  ConfigSetEnvPrefix(game ? game->env_prefix : nullptr);
  ConfigSetGameDefaultText(game ? game->default_config_ini : nullptr, game && game->state_menu_keys);
}

const char *HostGetenv(const char *name) {
  if (!name) return nullptr;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "HALVEX_%s", name);
  if (const char *v = env_switch_value(buffer)) return v;
  if (s_env_prefix && *s_env_prefix) {
    std::snprintf(buffer, sizeof buffer, "%s_%s", s_env_prefix, name);
    return env_switch_value(buffer);
  }
  return nullptr;
}
