// Reading config.ini, its include files and config.local.ini into g_config.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/game_descriptor.h"
#include "host/config/config.h"
#include "host/config/config_write.h"
#include "host/config/key_map.h"
#include "base/text/text_util.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"
#include "platform/paths.h"

namespace {
int s_pad_seats = 2;
bool s_player_source_seen[kConfigMaxPadSeats];
bool s_mode7_enabled_seen;
bool s_deadzone_migrated;
const char *s_env_prefix;
const char *s_default_text;
bool s_default_state_menu_keys;
// The pass that collects config.ini's own values reads no include, binds no
// key and prints nothing.
bool s_own_pass;
bool s_have_snapshots;
// config.ini could not be read and the game's default text stands in for it.
bool s_default_text_in_use;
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

// Shader names outlive the text they were read from, which is freed after
// each file: each distinct name is kept once for the run, so that copies of
// the record taken earlier (its own values, the values as loaded) stay valid.
std::set<std::string> s_shader_names;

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

bool parse_flag(const char *value, uint8_t *field) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  *field = b;
  return true;
}

bool parse_vsync(const char *value) {
  if (StringEqualsNoCase(value, "adaptive") || !std::strcmp(value, "2")) {
    g_config.vsync = 2;
    return true;
  }
  return parse_flag(value, &g_config.vsync);
}

bool parse_window_size(const char *value) {
  if (StringEqualsNoCase(value, "Auto")) {
    g_config.window_width = g_config.window_height = 0;
    return true;
  }
  const char *x = std::strchr(value, 'x');
  if (!x) return false;
  char *end;
  long height = std::strtol(x + 1, &end, 10);
  if (end == x + 1) return false;
  g_config.window_width = (int32_t)number(value);
  g_config.window_height = (int32_t)height;
  return true;
}

// "<prefix><digit 1..8>" as a player index 0..7, else -1.
int player_digit(const char *key, const char *prefix) {
  const char *rest = StringStartsWithNoCase(key, prefix);
  if (!rest || rest[0] < '1' || rest[0] > '8' || rest[1]) return -1;
  return rest[0] - '1';
}

bool handle_graphics(const char *key, char *value) {
  static const struct {
    const char *key;
    uint8_t Config::*field;
  } kFlags[] = {
      {"FrameBlend", &Config::frame_blend},           {"NewRenderer", &Config::new_renderer},
      {"IgnoreAspectRatio", &Config::ignore_aspect_ratio},
      {"LinearFiltering", &Config::linear_filtering}, {"NoSpriteLimits", &Config::no_sprite_limits},
      {"Widescreen", &Config::widescreen},
  };
  if (StringEqualsNoCase(key, "Mode7Enabled")) {
    if (!parse_flag(value, &g_config.mode7_enabled)) return false;
    s_mode7_enabled_seen = true;
    return true;
  }
  for (const auto &f : kFlags)
    if (StringEqualsNoCase(key, f.key)) return parse_flag(value, &(g_config.*f.field));
  if (StringEqualsNoCase(key, "VSync")) return parse_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    copy_text(g_config.renderer, sizeof g_config.renderer, value);
    return true;
  }
  if (StringEqualsNoCase(key, "WindowSize")) return parse_window_size(value);
  if (StringEqualsNoCase(key, "Mode7Supersample")) return SnesHdParseSampling(value);
  if (StringEqualsNoCase(key, "Mode7Scale")) return SnesHdParseScale(value, &g_config.mode7_scale);
  if (StringEqualsNoCase(key, "DisplayAspect")) return SnesDisplayAspect_Parse(value);
  if (StringEqualsNoCase(key, "Fullscreen")) {
    g_config.fullscreen = (uint8_t)number(value);
    return true;
  }
  if (StringEqualsNoCase(key, "WindowScale")) {
    g_config.window_scale = (uint8_t)number(value);
    return true;
  }
  if (StringEqualsNoCase(key, "OutputMethod")) {
    g_config.output_method = StringEqualsNoCase(value, "SDL-Software") ? kOutputMethod_SDLSoftware
                             : StringEqualsNoCase(value, "OpenGL")     ? kOutputMethod_OpenGL
                                                                       : kOutputMethod_SDL;
    return true;
  }
  if (StringEqualsNoCase(key, "PixelFilter")) {
    if (StringEqualsNoCase(value, "Scale3x")) g_config.pixel_filter = 3;
    else if (StringEqualsNoCase(value, "None")) g_config.pixel_filter = 0;
    else {
      if (!s_own_pass) std::fprintf(stderr, "Unknown PixelFilter: %s (expected None or Scale3x)\n", value);
      return false;
    }
    return true;
  }
  if (StringEqualsNoCase(key, "Shader")) {
    g_config.shader = *value ? const_cast<char *>(s_shader_names.insert(value).first->c_str()) : nullptr;
    return true;
  }
  return false;
}

bool handle_sound(const char *key, char *value) {
  if (StringEqualsNoCase(key, "Volume")) {
    long v = number(value);
    g_config.volume = v < 0 ? 0 : v > 100 ? 100 : (int32_t)v;
    return true;
  }
  if (StringEqualsNoCase(key, "EnableAudio")) return parse_flag(value, &g_config.enable_audio);
  if (StringEqualsNoCase(key, "AudioFreq")) {
    g_config.audio_freq = (uint32_t)number(value);
    return true;
  }
  if (StringEqualsNoCase(key, "AudioSamples")) {
    g_config.audio_samples = (uint16_t)number(value);
    return true;
  }
  if (StringEqualsNoCase(key, "AudioChannels")) {
    g_config.audio_channels = (uint8_t)number(value);
    return true;
  }
  return false;
}

bool handle_general(const char *key, char *value) {
  if (StringEqualsNoCase(key, "RunAhead")) {
    g_config.run_ahead = (int32_t)number(value);
    return true;
  }
  if (StringEqualsNoCase(key, "Autosave")) {
    g_config.autosave = number(value) != 0;
    return true;
  }
  if (StringEqualsNoCase(key, "DisplayPerfInTitle")) return parse_flag(value, &g_config.display_perf_in_title);
  if (StringEqualsNoCase(key, "DisableFrameDelay")) return parse_flag(value, &g_config.disable_frame_delay);
  if (StringEqualsNoCase(key, "EnableReferenceOracle")) return parse_flag(value, &g_config.enable_oracle);
  if (StringEqualsNoCase(key, "SkipLauncher")) return parse_flag(value, &g_config.skip_launcher);
  return false;
}

bool handle_gamepad_map(const char *key, char *value) {
  int player = player_digit(key, "EnableGamepad");
  if (player >= 0) return parse_flag(value, &g_config.enable_gamepad[player]);
  if (StringEqualsNoCase(key, "GamepadDeadzone")) {
    long v = number(value);
    if (v == 10000) {  // the former default, 30 percent of travel
      v = 3277;
      s_deadzone_migrated = true;
    }
    g_config.gamepad_deadzone = (int32_t)v;
    return true;
  }
  if (s_own_pass) return true;
  return GamepadMapHandleLine(key, value);
}

bool handle_controller(const char *key, char *value) {
  if (StringEqualsNoCase(key, "RewindGesture")) {
    copy_text(g_config.rewind_gesture, sizeof g_config.rewind_gesture, value);
    return true;
  }
  if (StringEqualsNoCase(key, "LauncherGesture")) {
    copy_text(g_config.launcher_gesture, sizeof g_config.launcher_gesture, value);
    return true;
  }
  int player = player_digit(key, "SourceP");
  if (player >= 0) {
    unsigned long v = (unsigned long)number(value);
    if (v > 2) return false;
    g_config.player_source[player] = (int32_t)v;
    s_player_source_seen[player] = true;
  }
  return true;
}

bool handle_video(const char *key, char *value) {
  if (StringEqualsNoCase(key, "FrameBlend")) return parse_flag(value, &g_config.frame_blend);
  if (StringEqualsNoCase(key, "Vsync")) return parse_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    copy_text(g_config.renderer, sizeof g_config.renderer, value);
    return true;
  }
  if (StringEqualsNoCase(key, "LinearFilter")) return parse_flag(value, &g_config.linear_filtering);
  if (StringEqualsNoCase(key, "RunAhead")) {
    g_config.run_ahead = (int32_t)number(value);
    return true;
  }
  return true;
}

bool handle_rewind(const char *key, char *value) {
  if (StringEqualsNoCase(key, "Enabled")) return parse_flag(value, &g_config.rewind_enabled);
  if (StringEqualsNoCase(key, "Depth")) {
    g_config.rewind_depth = (int32_t)number(value);
    return true;
  }
  if (StringEqualsNoCase(key, "Interval")) {
    g_config.rewind_interval = (int32_t)number(value);
    return true;
  }
  return true;
}

bool handle_diagnostics(const char *key, char *value) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  if (StringEqualsNoCase(key, "ExposeCoverageMod")) {
    g_config.expose_coverage_mod = b;
    return true;
  }
  if (StringEqualsNoCase(key, "CoverageCapture")) {
    g_config.coverage_capture = b;
    return true;
  }
  return false;
}

int section_of_header(const char *line) {
  static const struct {
    const char *name;
    int section;
  } kSections[] = {
      {"[KeyMap]", kSection_KeyMap},         {"[Graphics]", kSection_Graphics},
      {"[Sound]", kSection_Sound},           {"[General]", kSection_General},
      {"[Features]", kSection_Features},     {"[GamepadMap]", kSection_GamepadMap},
      {"[Netplay]", kSection_Netplay},       {"[Controller]", kSection_Controller},
      {"[Video]", kSection_Video},           {"[Emulation]", kSection_Video},
      {"[Rewind]", kSection_Rewind},         {"[Diagnostics]", kSection_Diagnostics},
  };
  for (const auto &s : kSections)
    if (StringEqualsNoCase(line, s.name)) return s.section;
  if (StringStartsWithNoCase(line, "[Controller.")) return kSection_ControllerSub;
  return -1;
}

enum { kNoSectionYet = -1, kIgnoringSection = -2 };

void say(const char *format, const char *path, int line, const char *text) {
  if (!s_own_pass) std::fprintf(stderr, format, path, line, text);
}
}  // namespace

bool HandleIniConfig(int section, const char *key, char *value) {
  switch (section) {
    case kSection_KeyMap:
      return s_own_pass ? true : KeyMapHandleLine(key, value);
    case kSection_Graphics:
      return handle_graphics(key, value);
    case kSection_Sound:
      return handle_sound(key, value);
    case kSection_General:
      return handle_general(key, value);
    case kSection_GamepadMap:
      return handle_gamepad_map(key, value);
    case kSection_Netplay:
      if (StringEqualsNoCase(key, "PlayerName")) {
        copy_text(g_config.player_name, sizeof g_config.player_name, value);
        return true;
      }
      return false;
    case kSection_Controller:
      return handle_controller(key, value);
    case kSection_ControllerSub:
      return true;
    case kSection_Video:
      return handle_video(key, value);
    case kSection_Rewind:
      return handle_rewind(key, value);
    case kSection_Diagnostics:
      return handle_diagnostics(key, value);
    default:  // Features and anything unknown
      return false;
  }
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
  if (depth > 0) s_includes.included_bytes += length;
  PlatformFileInfo file;
  const bool known = platform_file_info(path, &file) && s_includes.count < (int)(sizeof s_includes.files /
                                                                                 sizeof s_includes.files[0]);
  if (known) s_includes.files[s_includes.count++] = file;
  ParseConfigText(path, text, depth);
  if (known) s_includes.count--;
  // Nothing keeps pointing into the text: Shader is copied out.
  std::free(text);
  return true;
}

void ParseConfigText(const char *path, char *text, int depth) {
  int section = kNoSectionYet;
  int line_number = 0;
  char *cursor = text + Utf8BomLength(text, std::strlen(text));
  while (char *line = NextLineStripComments(&cursor)) {
    line_number++;
    if (!*line) continue;
    if (const char *rest = SkipPrefix(line, "!include ")) {
      if (s_own_pass) continue;
      char *rest_cursor = const_cast<char *>(rest);
      char *name = NextPossiblyQuotedString(&rest_cursor);
      char *resolved = ReplaceFilenameWithNewPath(path, name);
      include_file(path, line_number, resolved, depth);
      std::free(resolved);
      continue;
    }
    if (line[0] == '[') {
      section = section_of_header(line);
      if (section < 0) {
        say("%s:%d: Invalid .ini section %s\n", path, line_number, line);
        section = kIgnoringSection;
      }
      continue;
    }
    if (section == kNoSectionYet) {
      if (!s_own_pass) std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_number);
      continue;
    }
    char *value = SplitKeyValue(line);
    if (!value) {
      if (!s_own_pass) std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_number);
      continue;
    }
    if (section == kIgnoringSection) continue;
    if (!HandleIniConfig(section, line, value)) say("%s:%d: Can't parse '%s'\n", path, line_number, line);
  }
}

static void parse_file(const char *path, bool restore_defaults, bool game_defaults_when_unread = false) {
  if (!path) path = "config.ini";
  if (restore_defaults) {
    apply_defaults(&g_config);
    std::memset(s_player_source_seen, 0, sizeof s_player_source_seen);
    s_mode7_enabled_seen = false;
  }
  if (!ParseOneConfigFile(path, 0)) {
    std::fprintf(stderr, "Warning: Unable to read config file %s\n", path);
    // The settings start-up would have written are the ones it uses, written
    // or not (a folder the program cannot write to).
    if (game_defaults_when_unread) {
      std::string text = config_default_text();
      s_includes = IncludeChain{};
      ParseConfigText(path, text.data(), 0);
      s_default_text_in_use = true;
      std::fprintf(stderr, "[config.ini] using the game's default settings; they are not saved\n");
    }
  }
  KeyMapAddDefaults();
  AddDefaultGamepadControls();
  s_own_values = g_config;
  s_loaded_values = g_config;
  s_have_snapshots = true;
}

void ParseConfigFile(const char *path) { parse_file(path, true); }

void ConfigNoteSettled(void) {
  if (s_have_snapshots) s_loaded_values = g_config;
}

bool ConfigDefaultTextInUse(void) { return s_default_text_in_use; }

void ParseConfigOverlayFile(const char *path) {
  Config own = s_have_snapshots ? s_own_values : g_config;
  parse_file(path, false);
  s_own_values = own;
}

void ConfigReadFiles(const char *path) {
  // config.ini's own values, without its includes and config.local.ini, so
  // that a rewrite never copies those files' settings into config.ini.
  Config before = g_config;
  apply_defaults(&g_config);
  s_own_pass = true;
  bool read = ParseOneConfigFile(path ? path : "config.ini", 0);
  s_own_pass = false;
  Config own = g_config;
  g_config = before;
  s_default_text_in_use = false;
  // Only the file start-up made sure of: a --config path names the user's own.
  parse_file(path, true, path == nullptr);
  if (read) s_own_values = own;
  // Anything of that name is read (and a FIFO or folder refused with the
  // reader's warning); only a missing one is skipped without a word.
  if (platform_input_status("config.local.ini") != kInputMissing) ParseConfigOverlayFile("config.local.ini");
}

void ConfigResetReadState(void) {
  // Every caller resets the record first; nothing points at the names now.
  g_config.shader = nullptr;
  s_shader_names.clear();
  s_includes = IncludeChain{};
  s_have_snapshots = false;
  s_default_text_in_use = false;
  s_deadzone_migrated = false;
  std::memset(s_player_source_seen, 0, sizeof s_player_source_seen);
  s_mode7_enabled_seen = false;
}

const Config *ConfigFileOwnValues(void) { return s_have_snapshots ? &s_own_values : nullptr; }
const Config *ConfigLoadedValues(void) { return s_have_snapshots ? &s_loaded_values : nullptr; }

static bool all_digits(const char *text) {
  if (!*text) return false;
  for (const char *p = text; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

int SnesHdParseSampling(const char *text) {
  if (!text || !all_digits(text) || std::strlen(text) > 9) return 0;
  long v = number(text);
  if (v < 1 || v > 4) return 0;
  g_config.mode7_supersample = (uint32_t)v;
  return 1;
}

int SnesHdParseScale(const char *text, uint32_t *out) {
  if (!text || !out || !all_digits(text) || std::strlen(text) > 9) return 0;
  long v = number(text);
  if (v < 1 || v > 64) return 0;
  *out = (uint32_t)v;
  return 1;
}

int SnesDisplayAspect_Parse(const char *text) {
  static const struct {
    const char *name;
    uint8_t value;
  } kNames[] = {{"4:3", 0}, {"CRT", 0},          {"0", 0}, {"8:7", 1}, {"SquarePixels", 1},
                {"1", 1},   {"1:1", 2},          {"SquareFrame", 2}, {"2", 2}};
  if (!text) return 0;
  for (const auto &n : kNames)
    if (StringEqualsNoCase(text, n.name)) {
      g_config.display_aspect = n.value;
      return 1;
    }
  return 0;
}

bool ConfigKeyMapMigrated(void) { return KeyMapMigrated(); }
bool ConfigDeadzoneMigrated(void) { return s_deadzone_migrated; }

void ConfigSetPadSeats(int seats) { s_pad_seats = seats < 3 ? 2 : seats > 8 ? 8 : seats; }
int ConfigPadSeats(void) { return s_pad_seats; }

bool ConfigHasPlayerSource(int player) {
  return player >= 0 && player < kConfigMaxPadSeats && s_player_source_seen[player];
}

bool ConfigNamesMode7Enabled(void) { return s_mode7_enabled_seen; }

void SwitchDirectory(void) {
  char dir[4064];
  if (!getcwd(dir, sizeof dir) || !dir[0]) return;
  char path[4096];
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
