// The settings the program itself can change and config.ini keeps, as the
// reader knows them: under which section and key a line sets each one (its
// own key, or another name in [Video] and [Emulation]), and from which file
// and line the value in force was read. The writer asks these instead of
// knowing the keys itself, so the two cannot disagree.
#pragma once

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

// The setting that a line of section (a ConfigSection) with key sets;
// kSetting_None for any other key, a key the program never writes among them.
int ConfigSettingOfKey(int section, const char *key);
// Where the value in force of a setting was read, when that is a file read
// after config.ini's own lines could set it (config.local.ini, or a file
// config.ini includes after its own line of the setting): that file's path
// as the reader named it, and its line in *line. Null when config.ini set it
// last, or no file did; a rewrite of config.ini decides such a setting.
const char *ConfigSettingSetElsewhere(int setting, int *line);
