// The table of the settings config.ini keeps: each one's section and key,
// how its value is read and how it is written back.
#include "host/config/config_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/config/config.h"
#include "base/text/text_util.h"

namespace {

// Reads a base-10 number with strtol: text that starts with no digit gives 0, and whatever follows
// the digits is ignored, so "12px" gives 12 and "abc" gives 0.
long number(const char *text) { return std::strtol(text, nullptr, 10); }

// Turns a parser's success into the read result, so a refused value leaves the caller to report
// it.
ConfigValueRead taken(bool ok) { return ok ? kValueTaken : kValueRefused; }

// ParseBool decides which words count as true or false; on a refusal the field keeps the value it
// had.
ConfigValueRead read_flag(const char *value, uint8_t *field) {
  bool b;
  if (!ParseBool(value, &b)) return kValueRefused;
  *field = b;
  return kValueTaken;
}

// snprintf cuts the copy to size - 1 bytes and always ends it with a NUL, so a long value is
// shortened, not overflowed.
void copy_text(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src); }

// An empty string is refused, as is any sign, space or other non-digit, so "-1" and " 4" both fail
// here.
bool all_digits(const char *text) {
  if (!*text) return false;
  for (const char *p = text; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// A decimal number lo..hi of digits only; false for anything else.
bool digits_in_range(const char *text, long lo, long hi, long *out) {
  // At most nine digits stay below 2^31, so strtol never overflows even with a 32-bit long;
  // leading zeros count toward the nine, and "0012" gives 12.
  if (!text || !all_digits(text) || std::strlen(text) > 9) return false;
  const long v = number(text);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Names and numerals map to 0, 1 or 2, compared without case, so "crt" gives 0 and "squareframe"
// gives 2; *out is left alone when nothing matches.
bool display_aspect_of(const char *text, uint8_t *out) {
  static const struct {
    const char *name;
    uint8_t value;
  } kNames[] = {{"4:3", 0}, {"CRT", 0},          {"0", 0}, {"8:7", 1}, {"SquarePixels", 1},
                {"1", 1},   {"1:1", 2},          {"SquareFrame", 2}, {"2", 2}};
  if (!text) return false;
  for (const auto &n : kNames)
    if (StringEqualsNoCase(text, n.name)) {
      *out = n.value;
      return true;
    }
  return false;
}

// Shader names, kept once each for the run: copies of the record taken
// earlier (config.ini's own values, the values as loaded) stay valid after
// the text they were read from is freed.
std::set<std::string> s_shader_names;

// The readers of the values that are neither a plain flag nor a plain
// number.
ConfigValueRead read_vsync(Config *c, const char *value, int) {
  // "adaptive" or "2" selects mode 2; any other value must be a word ParseBool takes, which gives
  // 0 or 1.
  if (StringEqualsNoCase(value, "adaptive") || !std::strcmp(value, "2")) {
    c->vsync = 2;
    return kValueTaken;
  }
  return read_flag(value, &c->vsync);
}

// "Auto" zeroes both sides, which write_window_size writes back as Auto.
ConfigValueRead read_window_size(Config *c, const char *value, int) {
  if (StringEqualsNoCase(value, "Auto")) {
    c->window_width = c->window_height = 0;
    return kValueTaken;
  }
  // Only a lowercase 'x' separates the sides, so "1280X720" is refused.
  const char *x = std::strchr(value, 'x');
  if (!x) return kValueRefused;
  char *end;
  // The height must start right after the 'x'; the width is whatever number leads the text, so
  // "x720" gives a width of 0 and is still taken.
  long height = std::strtol(x + 1, &end, 10);
  if (end == x + 1) return kValueRefused;
  c->window_width = (int32_t)number(value);
  c->window_height = (int32_t)height;
  return kValueTaken;
}

ConfigValueRead read_mode7_supersample(Config *c, const char *value, int) {
  long v;
  // Only the digits 1 to 4 are taken; "0", "5" and "2x" are refused.
  if (!digits_in_range(value, 1, 4, &v)) return kValueRefused;
  c->mode7_supersample = (uint32_t)v;
  return kValueTaken;
}

ConfigValueRead read_mode7_scale(Config *c, const char *value, int) {
  // Same 1..64 rule as SnesHdParseScale, which leaves mode7_scale unchanged on a refusal.
  return taken(SnesHdParseScale(value, &c->mode7_scale) != 0);
}

ConfigValueRead read_display_aspect(Config *c, const char *value, int) {
  return taken(display_aspect_of(value, &c->display_aspect));
}

// Any number is taken and cut to 8 bits, so 257 is stored as 1.
ConfigValueRead read_fullscreen(Config *c, const char *value, int) {
  c->fullscreen = (uint8_t)number(value);
  return kValueTaken;
}

ConfigValueRead read_window_scale(Config *c, const char *value, int) {
  c->window_scale = (uint8_t)number(value);
  return kValueTaken;
}

// Never refuses: a name other than SDL-Software or OpenGL, in any case, means SDL.
ConfigValueRead read_output_method(Config *c, const char *value, int) {
  c->output_method = StringEqualsNoCase(value, "SDL-Software") ? kOutputMethod_SDLSoftware
                     : StringEqualsNoCase(value, "OpenGL")     ? kOutputMethod_OpenGL
                                                               : kOutputMethod_SDL;
  return kValueTaken;
}

// Only these two names; a refusal lets handle_line print this setting's refusal text with the
// value.
ConfigValueRead read_pixel_filter(Config *c, const char *value, int) {
  if (StringEqualsNoCase(value, "Scale3x")) c->pixel_filter = 3;
  else if (StringEqualsNoCase(value, "None")) c->pixel_filter = 0;
  else return kValueRefused;
  return kValueTaken;
}

ConfigValueRead read_shader(Config *c, const char *value, int) {
  // insert returns the existing entry for a name seen before, so each name is stored once; set
  // nodes do not move, so the pointer holds until ConfigForgetShaderNames. An empty value clears
  // the shader.
  c->shader = *value ? const_cast<char *>(s_shader_names.insert(value).first->c_str()) : nullptr;
  return kValueTaken;
}

ConfigValueRead read_renderer(Config *c, const char *value, int) {
  copy_text(c->renderer, sizeof c->renderer, value);
  return kValueTaken;
}

// Clamped to 0..100: "150" gives 100, "-5" gives 0, and text without digits gives 0.
ConfigValueRead read_volume(Config *c, const char *value, int) {
  c->volume = ConfigClampVolume(number(value));
  return kValueTaken;
}

ConfigValueRead read_audio_freq(Config *c, const char *value, int) {
  c->audio_freq = (uint32_t)number(value);
  return kValueTaken;
}

// seat comes from the row's seat (0..7 for the eight gamepad rows).
ConfigValueRead read_enable_gamepad(Config *c, const char *value, int seat) {
  return read_flag(value, &c->enable_gamepad[seat]);
}

// A value of 10000 is turned into 3277 and reported as migrated, which handle_line records for
// ConfigDeadzoneMigrated; every other value is stored as read.
ConfigValueRead read_deadzone(Config *c, const char *value, int) {
  long v = number(value);
  const bool former_default = v == 10000;  // 30 percent of travel
  c->gamepad_deadzone = former_default ? 3277 : (int32_t)v;
  return former_default ? kValueMigrated : kValueTaken;
}

ConfigValueRead read_player_name(Config *c, const char *value, int) {
  copy_text(c->player_name, sizeof c->player_name, value);
  return kValueTaken;
}

// A negative number cast to unsigned becomes huge, so "-1" is refused along with anything above 2;
// "abc" reads as 0 and is taken.
ConfigValueRead read_source(Config *c, const char *value, int seat) {
  unsigned long v = (unsigned long)number(value);
  if (v > 2) return kValueRefused;
  c->player_source[seat] = (int32_t)v;
  return kValueTaken;
}

// The writers of the values that are not written as a plain number.
void write_mode7_scale(const Config &c, int, CfgValue *v) { CfgSet(v, "%u", c.mode7_scale); }
// Written with %u, the digits-only form read_mode7_supersample takes back.
void write_mode7_supersample(const Config &c, int, CfgValue *v) { CfgSet(v, "%u", c.mode7_supersample); }
// Written as it stands: 0 (start-up's pick) is not the 3 it once became.
void write_window_scale(const Config &c, int, CfgValue *v) { CfgSet(v, "%d", c.window_scale); }
// A fixed size wins over the scale at start-up: a size picked with the
// window-size keys or the wheel sets it back to Auto, and that is kept.
void write_window_size(const Config &c, int, CfgValue *v) {
  // Both sides must be positive to be written as WxH: a record holding 0x720 is written as Auto.
  if (c.window_width > 0 && c.window_height > 0) CfgSet(v, "%dx%d", c.window_width, c.window_height);
  else CfgSet(v, "%s", "Auto");
}
void write_fullscreen(const Config &c, int, CfgValue *v) { CfgSet(v, "%d", c.fullscreen); }
// Writes one name per value that display_aspect_of reads back to the same value; any value other
// than 1 or 2 becomes 4:3.
void write_display_aspect(const Config &c, int, CfgValue *v) {
  CfgSet(v, "%s", c.display_aspect == 1 ? "8:7" : c.display_aspect == 2 ? "1:1" : "4:3");
}
// Uses the names read_output_method matches, so the written value reads back unchanged.
void write_output_method(const Config &c, int, CfgValue *v) { CfgSet(v, "%s", ConfigOutputMethodName(c.output_method)); }
// Any value other than 3 is written as None.
void write_pixel_filter(const Config &c, int, CfgValue *v) { CfgSet(v, "%s", c.pixel_filter == 3 ? "Scale3x" : "None"); }
// No shader is written as an empty value, which read_shader turns back into none.
void write_shader(const Config &c, int, CfgValue *v) { CfgSet(v, "%s", c.shader ? c.shader : ""); }
void write_audio_freq(const Config &c, int, CfgValue *v) { CfgSet(v, "%u", c.audio_freq); }
void write_player_name(const Config &c, int, CfgValue *v) { CfgSet(v, "%s", c.player_name); }
// Any nonzero value other than 2 is written as 1.
void write_vsync(const Config &c, int, CfgValue *v) { CfgSet(v, "%s", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0"); }
// Empty follows OutputMethod, while "auto" would win over it.
void write_renderer(const Config &c, int, CfgValue *v) { CfgSet(v, "%s", c.renderer); }
void write_volume(const Config &c, int, CfgValue *v) { CfgSet(v, "%d", c.volume); }
void write_enable_gamepad(const Config &c, int seat, CfgValue *v) {
  CfgSet(v, "%s", c.enable_gamepad[seat] ? "true" : "false");
}
void write_source(const Config &c, int seat, CfgValue *v) { CfgSet(v, "%d", c.player_source[seat]); }
void write_deadzone(const Config &c, int, CfgValue *v) { CfgSet(v, "%d", c.gamepad_deadzone); }

// A flag or a whole number is written as "%d" of its field (write left null).
constexpr ConfigSettingRule flag_setting(int setting, int section, const char *key, uint8_t Config::*field) {
  // A seat of -1 marks a setting with no seat (find_key reads it as 0); with write null,
  // config_write_value writes the field with %d.
  return {setting, section, key, -1, {field, nullptr, nullptr, nullptr}, nullptr};
}
// Same as flag_setting, for a 32-bit field read without a range check.
constexpr ConfigSettingRule number_setting(int setting, int section, const char *key, int32_t Config::*field) {
  return {setting, section, key, -1, {nullptr, field, nullptr, nullptr}, nullptr};
}
// refusal, when given, is a printf format with one %s for the refused value.
constexpr ConfigSettingRule parsed_setting(int setting, int section, const char *key,
                                           ConfigValueRead (*read)(Config *, const char *, int),
                                           void (*write)(const Config &, int, CfgValue *),
                                           const char *refusal = nullptr) {
  return {setting, section, key, -1, {nullptr, nullptr, read, refusal}, write};
}
// Row index is kSetting_EnableGamepad1 + seat, so seat 2 gives kSetting_EnableGamepad1 + 2; the
// enum must keep the eight in seat order.
constexpr ConfigSettingRule gamepad_setting(int seat, const char *key) {
  return {kSetting_EnableGamepad1 + seat, kSection_GamepadMap, key, seat,
          {nullptr, nullptr, read_enable_gamepad, nullptr}, write_enable_gamepad};
}
// handle_line takes setting - kSetting_SourceP1 as the player index for any setting from there up
// to kSettingCount, so these eight rows must stay last, as the table has them.
constexpr ConfigSettingRule source_setting(int seat, const char *key) {
  return {kSetting_SourceP1 + seat, kSection_Controller, key, seat, {nullptr, nullptr, read_source, nullptr},
          write_source};
}

// Indexed by setting: row i holds setting i, checked by the static_asserts below.
constexpr ConfigSettingRule kSettings[] = {
    flag_setting(kSetting_Mode7Enabled, kSection_Graphics, "Mode7Enabled", &Config::mode7_enabled),
    parsed_setting(kSetting_Mode7Scale, kSection_Graphics, "Mode7Scale", read_mode7_scale, write_mode7_scale),
    parsed_setting(kSetting_Mode7Supersample, kSection_Graphics, "Mode7Supersample", read_mode7_supersample,
                   write_mode7_supersample),
    parsed_setting(kSetting_WindowScale, kSection_Graphics, "WindowScale", read_window_scale, write_window_scale),
    parsed_setting(kSetting_WindowSize, kSection_Graphics, "WindowSize", read_window_size, write_window_size),
    parsed_setting(kSetting_Fullscreen, kSection_Graphics, "Fullscreen", read_fullscreen, write_fullscreen),
    parsed_setting(kSetting_DisplayAspect, kSection_Graphics, "DisplayAspect", read_display_aspect,
                   write_display_aspect),
    parsed_setting(kSetting_OutputMethod, kSection_Graphics, "OutputMethod", read_output_method,
                   write_output_method),
    flag_setting(kSetting_LinearFiltering, kSection_Graphics, "LinearFiltering", &Config::linear_filtering),
    parsed_setting(kSetting_PixelFilter, kSection_Graphics, "PixelFilter", read_pixel_filter, write_pixel_filter,
                   "Unknown PixelFilter: %s (expected None or Scale3x)\n"),
    parsed_setting(kSetting_Shader, kSection_Graphics, "Shader", read_shader, write_shader),
    flag_setting(kSetting_Widescreen, kSection_Graphics, "Widescreen", &Config::widescreen),
    flag_setting(kSetting_EnableAudio, kSection_Sound, "EnableAudio", &Config::enable_audio),
    parsed_setting(kSetting_AudioFreq, kSection_Sound, "AudioFreq", read_audio_freq, write_audio_freq),
    flag_setting(kSetting_SkipLauncher, kSection_General, "SkipLauncher", &Config::skip_launcher),
    parsed_setting(kSetting_GamepadDeadzone, kSection_GamepadMap, "GamepadDeadzone", read_deadzone, write_deadzone),
    parsed_setting(kSetting_PlayerName, kSection_Netplay, "PlayerName", read_player_name, write_player_name),
    flag_setting(kSetting_FrameBlend, kSection_Graphics, "FrameBlend", &Config::frame_blend),
    parsed_setting(kSetting_VSync, kSection_Graphics, "VSync", read_vsync, write_vsync),
    parsed_setting(kSetting_Renderer, kSection_Graphics, "Renderer", read_renderer, write_renderer),
    number_setting(kSetting_RunAhead, kSection_General, "RunAhead", &Config::run_ahead),
    parsed_setting(kSetting_Volume, kSection_Sound, "Volume", read_volume, write_volume),
    flag_setting(kSetting_RewindEnabled, kSection_Rewind, "Enabled", &Config::rewind_enabled),
    number_setting(kSetting_RewindDepth, kSection_Rewind, "Depth", &Config::rewind_depth),
    number_setting(kSetting_RewindInterval, kSection_Rewind, "Interval", &Config::rewind_interval),
    gamepad_setting(0, "EnableGamepad1"),
    gamepad_setting(1, "EnableGamepad2"),
    gamepad_setting(2, "EnableGamepad3"),
    gamepad_setting(3, "EnableGamepad4"),
    gamepad_setting(4, "EnableGamepad5"),
    gamepad_setting(5, "EnableGamepad6"),
    gamepad_setting(6, "EnableGamepad7"),
    gamepad_setting(7, "EnableGamepad8"),
    source_setting(0, "SourceP1"),
    source_setting(1, "SourceP2"),
    source_setting(2, "SourceP3"),
    source_setting(3, "SourceP4"),
    source_setting(4, "SourceP5"),
    source_setting(5, "SourceP6"),
    source_setting(6, "SourceP7"),
    source_setting(7, "SourceP8"),
};

// Every setting has its row, at its own index, with a way to be read.
constexpr bool every_setting_in_place(void) {
  // Runs at compile time over every setting index.
  for (int i = 0; i < kSettingCount; i++) {
    const ConfigSettingRule &r = kSettings[i];
    // A row fails if it sits at another index, has no key, or has none of the three ways to read a
    // value.
    if (r.setting != i || !r.key || !(r.read.flag || r.read.whole || r.read.parse)) return false;
    // A written value needs a writer, or a plain field to write.
    if (!r.write && !r.read.flag && !r.read.whole) return false;
  }
  return true;
}
// One row per setting, no more and no fewer.
static_assert(sizeof kSettings / sizeof kSettings[0] == kSettingCount, "a ConfigSetting without its row");
static_assert(every_setting_in_place(), "a row out of its ConfigSetting's place, or without a reader or writer");

}  // namespace

// Exactly one of flag, whole and parse is set by the row builders; they are tried in that order.
ConfigValueRead config_read_value(const ConfigValueReader &reader, Config *c, const char *value, int seat) {
  if (reader.flag) return read_flag(value, &(c->*reader.flag));
  if (reader.whole) {
    // A whole number is stored as read, without a range check: "abc" stores 0.
    c->*reader.whole = (int32_t)number(value);
    return kValueTaken;
  }
  return reader.parse(c, value, seat);
}

// A row's own writer wins; otherwise the flag or whole field is written with %d.
void config_write_value(const ConfigSettingRule &rule, const Config &c, CfgValue *value) {
  if (rule.write) rule.write(c, rule.seat, value);
  else CfgSet(value, "%d", rule.read.flag ? (int)(c.*rule.read.flag) : (int)(c.*rule.read.whole));
}

// vsnprintf cuts the text to the buffer's size and always ends it with a NUL.
void CfgSet(CfgValue *value, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(value->text, sizeof value->text, format, args);
  va_end(args);
}

// Indexes the table directly, which is valid because row i holds setting i for every setting.
const ConfigSettingRule &ConfigSettingRuleOf(int setting) { return kSettings[setting]; }

// Case-insensitive linear search; the first row with this section and key wins, and kSetting_None
// means neither matched.
int ConfigSettingOfOwnKey(int section, const char *key) {
  for (const ConfigSettingRule &r : kSettings)
    if (r.section == section && StringEqualsNoCase(key, r.key)) return r.setting;
  return kSetting_None;
}

// Only these two keys, and only in [Sound]: the same keys in any other section are not dropped.
bool ConfigKeyDroppedOnRewrite(int section, const char *key) {
  static const char *const kMsu1Keys[] = {"Msu1Enabled", "Msu1Dir"};
  if (section != kSection_Sound) return false;
  for (const char *dropped : kMsu1Keys)
    if (StringEqualsNoCase(key, dropped)) return true;
  return false;
}

// Any record still pointing at a name dangles after this, so ConfigResetReadState clears
// g_config.shader first.
void ConfigForgetShaderNames(void) { s_shader_names.clear(); }

// Any value other than the two named methods is named SDL, matching read_output_method.
const char *ConfigOutputMethodName(uint8_t method) {
  return method == kOutputMethod_SDLSoftware ? "SDL-Software" : method == kOutputMethod_OpenGL ? "OpenGL" : "SDL";
}

// Clamps to 0..100: 250 gives 100 and -3 gives 0.
int32_t ConfigClampVolume(long percent) { return percent < 0 ? 0 : percent > 100 ? 100 : (int32_t)percent; }

// Also stores the value into g_config.mode7_supersample when it is taken; returns 1 when taken and
// 0 when refused.
int SnesHdParseSampling(const char *text) {
  return read_mode7_supersample(&g_config, text, 0) == kValueTaken;
}

// Returns 0 for a null out or any text that is not digits 1..64, leaving *out unchanged.
int SnesHdParseScale(const char *text, uint32_t *out) {
  long v;
  if (!out || !digits_in_range(text, 1, 64, &v)) return 0;
  *out = (uint32_t)v;
  return 1;
}

// Stores the aspect into g_config.display_aspect on a match and returns 1; returns 0 and leaves it
// unchanged otherwise.
int SnesDisplayAspect_Parse(const char *text) { return display_aspect_of(text, &g_config.display_aspect); }
