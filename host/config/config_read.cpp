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
#include "host/config/config_lines.h"
#include "host/config/config_settings.h"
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

// The parsers of the keys that are neither a plain flag nor a plain
// number; each takes the value and the seat of a per-seat key.
bool parse_vsync(const char *value, int) {
  if (StringEqualsNoCase(value, "adaptive") || !std::strcmp(value, "2")) {
    g_config.vsync = 2;
    return true;
  }
  return parse_flag(value, &g_config.vsync);
}

bool parse_window_size(const char *value, int) {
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

bool parse_mode7_enabled(const char *value, int) {
  if (!parse_flag(value, &g_config.mode7_enabled)) return false;
  s_mode7_enabled_seen = true;
  return true;
}

bool parse_mode7_supersample(const char *value, int) { return SnesHdParseSampling(value) != 0; }
bool parse_mode7_scale(const char *value, int) { return SnesHdParseScale(value, &g_config.mode7_scale) != 0; }
bool parse_display_aspect(const char *value, int) { return SnesDisplayAspect_Parse(value) != 0; }

bool parse_fullscreen(const char *value, int) {
  g_config.fullscreen = (uint8_t)number(value);
  return true;
}

bool parse_window_scale(const char *value, int) {
  g_config.window_scale = (uint8_t)number(value);
  return true;
}

bool parse_output_method(const char *value, int) {
  g_config.output_method = StringEqualsNoCase(value, "SDL-Software") ? kOutputMethod_SDLSoftware
                           : StringEqualsNoCase(value, "OpenGL")     ? kOutputMethod_OpenGL
                                                                     : kOutputMethod_SDL;
  return true;
}

bool parse_pixel_filter(const char *value, int) {
  if (StringEqualsNoCase(value, "Scale3x")) g_config.pixel_filter = 3;
  else if (StringEqualsNoCase(value, "None")) g_config.pixel_filter = 0;
  else {
    if (!s_own_pass) std::fprintf(stderr, "Unknown PixelFilter: %s (expected None or Scale3x)\n", value);
    return false;
  }
  return true;
}

bool parse_shader(const char *value, int) {
  g_config.shader = *value ? const_cast<char *>(s_shader_names.insert(value).first->c_str()) : nullptr;
  return true;
}

bool parse_renderer(const char *value, int) {
  copy_text(g_config.renderer, sizeof g_config.renderer, value);
  return true;
}

bool parse_volume(const char *value, int) {
  long v = number(value);
  g_config.volume = v < 0 ? 0 : v > 100 ? 100 : (int32_t)v;
  return true;
}

bool parse_audio_freq(const char *value, int) {
  g_config.audio_freq = (uint32_t)number(value);
  return true;
}

bool parse_audio_samples(const char *value, int) {
  g_config.audio_samples = (uint16_t)number(value);
  return true;
}

bool parse_audio_channels(const char *value, int) {
  g_config.audio_channels = (uint8_t)number(value);
  return true;
}

bool parse_autosave(const char *value, int) {
  g_config.autosave = number(value) != 0;
  return true;
}

bool parse_enable_gamepad(const char *value, int seat) { return parse_flag(value, &g_config.enable_gamepad[seat]); }

bool parse_deadzone(const char *value, int) {
  long v = number(value);
  if (v == 10000) {  // the former default, 30 percent of travel
    v = 3277;
    s_deadzone_migrated = true;
  }
  g_config.gamepad_deadzone = (int32_t)v;
  return true;
}

bool parse_player_name(const char *value, int) {
  copy_text(g_config.player_name, sizeof g_config.player_name, value);
  return true;
}

bool parse_rewind_gesture(const char *value, int) {
  copy_text(g_config.rewind_gesture, sizeof g_config.rewind_gesture, value);
  return true;
}

bool parse_launcher_gesture(const char *value, int) {
  copy_text(g_config.launcher_gesture, sizeof g_config.launcher_gesture, value);
  return true;
}

bool parse_source(const char *value, int seat) {
  unsigned long v = (unsigned long)number(value);
  if (v > 2) return false;
  g_config.player_source[seat] = (int32_t)v;
  s_player_source_seen[seat] = true;
  return true;
}

bool parse_expose_coverage(const char *value, int) { return parse_flag(value, &g_config.expose_coverage_mod); }

bool parse_coverage_capture(const char *value, int) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  g_config.coverage_capture = b;
  return true;
}

// Every key the reader takes, by section: the one list that the reader's
// dispatch and the writer's search for a setting's line both go by. A
// setting that a second section also takes ([Video] and [Emulation] name a
// few [Graphics] and [General] settings their own way) has a row there with
// the same setting. A key no row lists is left to its section's rule
// (handle_unlisted).
struct KeyRule {
  int section;
  const char *key;
  int setting;  // ConfigSetting, kSetting_None for a key the program never writes
  // The key is this text followed by one seat digit 1-8 ("SourceP3"); the
  // setting is the first seat's plus the seat, and the parser gets the seat.
  bool per_seat;
  uint8_t Config::*flag;   // a flag stored here, or
  int32_t Config::*whole;  // a number stored here, or
  bool (*parse)(const char *value, int seat);
};

constexpr KeyRule flag_key(int section, const char *key, int setting, uint8_t Config::*field) {
  return {section, key, setting, false, field, nullptr, nullptr};
}
constexpr KeyRule number_key(int section, const char *key, int setting, int32_t Config::*field) {
  return {section, key, setting, false, nullptr, field, nullptr};
}
constexpr KeyRule parsed_key(int section, const char *key, int setting, bool (*parse)(const char *, int)) {
  return {section, key, setting, false, nullptr, nullptr, parse};
}
constexpr KeyRule seat_key(int section, const char *prefix, int first_setting, bool (*parse)(const char *, int)) {
  return {section, prefix, first_setting, true, nullptr, nullptr, parse};
}

const KeyRule kKeyRules[] = {
    flag_key(kSection_Graphics, "FrameBlend", kSetting_FrameBlend, &Config::frame_blend),
    flag_key(kSection_Graphics, "NewRenderer", kSetting_None, &Config::new_renderer),
    parsed_key(kSection_Graphics, "Mode7Enabled", kSetting_Mode7Enabled, parse_mode7_enabled),
    flag_key(kSection_Graphics, "IgnoreAspectRatio", kSetting_None, &Config::ignore_aspect_ratio),
    flag_key(kSection_Graphics, "LinearFiltering", kSetting_LinearFiltering, &Config::linear_filtering),
    flag_key(kSection_Graphics, "NoSpriteLimits", kSetting_None, &Config::no_sprite_limits),
    flag_key(kSection_Graphics, "Widescreen", kSetting_Widescreen, &Config::widescreen),
    parsed_key(kSection_Graphics, "VSync", kSetting_VSync, parse_vsync),
    parsed_key(kSection_Graphics, "Renderer", kSetting_Renderer, parse_renderer),
    parsed_key(kSection_Graphics, "WindowSize", kSetting_WindowSize, parse_window_size),
    parsed_key(kSection_Graphics, "Mode7Supersample", kSetting_Mode7Supersample, parse_mode7_supersample),
    parsed_key(kSection_Graphics, "Mode7Scale", kSetting_Mode7Scale, parse_mode7_scale),
    parsed_key(kSection_Graphics, "DisplayAspect", kSetting_DisplayAspect, parse_display_aspect),
    parsed_key(kSection_Graphics, "Fullscreen", kSetting_Fullscreen, parse_fullscreen),
    parsed_key(kSection_Graphics, "WindowScale", kSetting_WindowScale, parse_window_scale),
    parsed_key(kSection_Graphics, "OutputMethod", kSetting_OutputMethod, parse_output_method),
    parsed_key(kSection_Graphics, "PixelFilter", kSetting_PixelFilter, parse_pixel_filter),
    parsed_key(kSection_Graphics, "Shader", kSetting_Shader, parse_shader),

    parsed_key(kSection_Sound, "Volume", kSetting_Volume, parse_volume),
    flag_key(kSection_Sound, "EnableAudio", kSetting_EnableAudio, &Config::enable_audio),
    parsed_key(kSection_Sound, "AudioFreq", kSetting_AudioFreq, parse_audio_freq),
    parsed_key(kSection_Sound, "AudioSamples", kSetting_None, parse_audio_samples),
    parsed_key(kSection_Sound, "AudioChannels", kSetting_None, parse_audio_channels),

    number_key(kSection_General, "RunAhead", kSetting_RunAhead, &Config::run_ahead),
    parsed_key(kSection_General, "Autosave", kSetting_None, parse_autosave),
    flag_key(kSection_General, "DisplayPerfInTitle", kSetting_None, &Config::display_perf_in_title),
    flag_key(kSection_General, "DisableFrameDelay", kSetting_None, &Config::disable_frame_delay),
    flag_key(kSection_General, "EnableReferenceOracle", kSetting_None, &Config::enable_oracle),
    flag_key(kSection_General, "SkipLauncher", kSetting_SkipLauncher, &Config::skip_launcher),

    seat_key(kSection_GamepadMap, "EnableGamepad", kSetting_EnableGamepad1, parse_enable_gamepad),
    parsed_key(kSection_GamepadMap, "GamepadDeadzone", kSetting_GamepadDeadzone, parse_deadzone),

    parsed_key(kSection_Netplay, "PlayerName", kSetting_PlayerName, parse_player_name),

    parsed_key(kSection_Controller, "RewindGesture", kSetting_None, parse_rewind_gesture),
    parsed_key(kSection_Controller, "LauncherGesture", kSetting_None, parse_launcher_gesture),
    seat_key(kSection_Controller, "SourceP", kSetting_SourceP1, parse_source),

    // [Video] and [Emulation]: older names of a few settings.
    flag_key(kSection_Video, "FrameBlend", kSetting_FrameBlend, &Config::frame_blend),
    parsed_key(kSection_Video, "Vsync", kSetting_VSync, parse_vsync),
    parsed_key(kSection_Video, "Renderer", kSetting_Renderer, parse_renderer),
    flag_key(kSection_Video, "LinearFilter", kSetting_LinearFiltering, &Config::linear_filtering),
    number_key(kSection_Video, "RunAhead", kSetting_RunAhead, &Config::run_ahead),

    flag_key(kSection_Rewind, "Enabled", kSetting_RewindEnabled, &Config::rewind_enabled),
    number_key(kSection_Rewind, "Depth", kSetting_RewindDepth, &Config::rewind_depth),
    number_key(kSection_Rewind, "Interval", kSetting_RewindInterval, &Config::rewind_interval),

    parsed_key(kSection_Diagnostics, "ExposeCoverageMod", kSetting_None, parse_expose_coverage),
    parsed_key(kSection_Diagnostics, "CoverageCapture", kSetting_None, parse_coverage_capture),
};

// The rule for a key of section, with the seat of a per-seat key; null when
// none.
const KeyRule *find_rule(int section, const char *key, int *seat) {
  for (const KeyRule &r : kKeyRules) {
    if (r.section != section) continue;
    if (!r.per_seat) {
      if (!StringEqualsNoCase(key, r.key)) continue;
      *seat = 0;
      return &r;
    }
    const char *rest = StringStartsWithNoCase(key, r.key);
    if (rest && rest[0] >= '1' && rest[0] <= '8' && !rest[1]) {
      *seat = rest[0] - '1';
      return &r;
    }
  }
  return nullptr;
}

// A key no rule lists: the key lists of [KeyMap] and [GamepadMap] name
// commands; [Controller], its sub-sections, [Video] and [Rewind] take any
// other key without effect; every other section refuses it.
bool handle_unlisted(int section, const char *key, char *value) {
  switch (section) {
    case kSection_KeyMap:
      return s_own_pass ? true : KeyMapHandleLine(key, value);
    case kSection_GamepadMap:
      return s_own_pass ? true : GamepadMapHandleLine(key, value);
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
  int seat = 0;
  const KeyRule *rule = find_rule(section, key, &seat);
  *setting = kSetting_None;
  if (!rule) return handle_unlisted(section, key, value);
  if (rule->setting != kSetting_None) *setting = rule->setting + seat;
  if (rule->flag) return parse_flag(value, &(g_config.*rule->flag));
  if (rule->whole) {
    g_config.*rule->whole = (int32_t)number(value);
    return true;
  }
  return rule->parse(value, seat);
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

// The own pass reads silently: the read that follows says it all.
void say(const char *format, const char *path, int line, const char *text) {
  if (!s_own_pass) std::fprintf(stderr, format, path, line, text);
}
}  // namespace

bool HandleIniConfig(int section, const char *key, char *value) {
  int setting;
  return handle_line(section, key, value, &setting);
}

int ConfigSettingOfKey(int section, const char *key) {
  int seat = 0;
  const KeyRule *rule = find_rule(section, key, &seat);
  return rule && rule->setting != kSetting_None ? rule->setting + seat : kSetting_None;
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
  ConfigLineScan scan;
  int line_number = 0;
  char *cursor = text + Utf8BomLength(text, std::strlen(text));
  while (char *raw = NextDelim(&cursor, '\n')) {
    line_number++;
    const ConfigLine line = config_line_scan(&scan, raw);
    switch (line.kind) {
      case kConfigLineEmpty:
        continue;
      case kConfigLineInclude: {
        if (s_own_pass) continue;
        char *rest_cursor = line.text;
        char *name = NextPossiblyQuotedString(&rest_cursor);
        char *resolved = ReplaceFilenameWithNewPath(path, name);
        include_file(path, line_number, resolved, depth);
        std::free(resolved);
        continue;
      }
      case kConfigLineHeader:
        if (scan.section == kConfigIgnoringSection)
          say("%s:%d: Invalid .ini section %s\n", path, line_number, line.text);
        continue;
      case kConfigLineNoSection:
        if (!s_own_pass) std::fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_number);
        continue;
      case kConfigLineNoEquals:
        if (!s_own_pass) std::fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_number);
        continue;
      case kConfigLineKeyValue:
        break;
    }
    if (scan.section == kConfigIgnoringSection) continue;
    int setting;
    if (!handle_line(scan.section, line.key, line.value, &setting)) {
      say("%s:%d: Can't parse '%s'\n", path, line_number, line.key);
    } else if (setting != kSetting_None && !s_own_pass) {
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
  s_reading_main = true;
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
  clear_sources();
  s_reading_main = true;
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
