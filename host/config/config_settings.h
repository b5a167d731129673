// The settings the program itself can change and config.ini keeps: one
// table, indexed by ConfigSetting, that says for each the section and key of
// its own line, how a line's value is read into the record and how the
// record's value is written back. The reader takes a setting's own key from
// this table and the writer writes the same key from it, so the two cannot
// disagree; a setting without its row does not compile. The reader also
// keeps, beside the table, from which file and line the value in force was
// read.
#pragma once
#include <cstddef>
#include <cstdint>

struct Config;

enum ConfigSetting {
  kSetting_None = -1,
  kSetting_Mode7Enabled,
  kSetting_Mode7Scale,
  kSetting_Mode7Supersample,
  kSetting_WindowScale,
  kSetting_WindowSize,
  kSetting_Fullscreen,
  kSetting_DisplayAspect,
  kSetting_OutputMethod,
  kSetting_LinearFiltering,
  kSetting_PixelFilter,
  kSetting_Shader,
  kSetting_Widescreen,
  kSetting_EnableAudio,
  kSetting_AudioFreq,
  kSetting_SkipLauncher,
  kSetting_GamepadDeadzone,
  kSetting_PlayerName,
  kSetting_FrameBlend,
  kSetting_VSync,
  kSetting_Renderer,
  kSetting_RunAhead,
  kSetting_Volume,
  kSetting_RewindEnabled,
  kSetting_RewindDepth,
  kSetting_RewindInterval,
  kSetting_EnableGamepad1,  // seats 1-8 in turn
  kSetting_SourceP1 = kSetting_EnableGamepad1 + 8,
  kSettingCount = kSetting_SourceP1 + 8,
};

// What reading one value did.
enum ConfigValueRead {
  kValueRefused = 0,  // the line is refused; the record is unchanged
  kValueTaken,
  kValueMigrated,  // taken, in place of a former default (the file wants a rewrite)
};

// How a value is read: into a flag (ParseBool), into a whole number (strtol
// rules), or by its own parser, which gets the seat of a per-seat key. A
// refusal text, when there is one, is printed with the value when a read
// that speaks refuses the line.
struct ConfigValueReader {
  uint8_t Config::*flag;
  int32_t Config::*whole;
  ConfigValueRead (*parse)(Config *c, const char *value, int seat);
  const char *refusal;
};
ConfigValueRead config_read_value(const ConfigValueReader &reader, Config *c, const char *value, int seat);

// A value as the rewrite writes it after "Key = ".
struct CfgValue {
  char text[600];
};
// Formats a written value.
void CfgSet(CfgValue *value, const char *format, ...) __attribute__((format(printf, 2, 3)));

struct ConfigSettingRule;
// A setting's value in c as its row writes it.
void config_write_value(const ConfigSettingRule &rule, const Config &c, CfgValue *value);

struct ConfigSettingRule {
  int setting;  // its own index, checked when the table compiles
  int section;  // ConfigSection of its own line
  const char *key;  // its key there, as the rewrite spells it
  int seat;         // 0-7 for the per-seat settings, -1 for the others
  ConfigValueReader read;
  // Null for a flag or a whole number, written as "%d" of its field.
  void (*write)(const Config &c, int seat, CfgValue *value);
};
// The row of a setting (0 <= setting < kSettingCount).
const ConfigSettingRule &ConfigSettingRuleOf(int setting);

// The setting whose own key (section and key) this is; kSetting_None for
// any other key. The reader also takes a few settings under other names
// ([Video] and [Emulation]): ConfigSettingOfKey covers those.
int ConfigSettingOfOwnKey(int section, const char *key);
// The setting that a line of section (a ConfigSection) with key sets;
// kSetting_None for any other key, a key the program never writes among them.
int ConfigSettingOfKey(int section, const char *key);
// A key of a setting the game no longer has, whose lines a rewrite drops
// (the MSU-1 settings of [Sound]).
bool ConfigKeyDroppedOnRewrite(int section, const char *key);
// Where the value in force of a setting was read, when that is a file read
// after config.ini's own lines could set it (config.local.ini, or a file
// config.ini includes after its own line of the setting): that file's path
// as the reader named it, and its line in *line. Null when config.ini set it
// last, or no file did; a rewrite of config.ini decides such a setting.
const char *ConfigSettingSetElsewhere(int setting, int *line);
// Shader names outlive the text they were read from: each distinct name is
// kept once for the run. Forgets them (a fresh start, with no record
// pointing at one).
void ConfigForgetShaderNames(void);
