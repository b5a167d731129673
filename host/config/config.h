// The host's settings: the process-wide record g_config, filled from
// config.ini (with its include files) and then config.local.ini, and the
// reader with its sections and diagnostics. The [KeyMap] and [GamepadMap]
// key lists are handed to the key and gamepad maps (host/config/key_map.h);
// the writer is host/config/config_write.h and the default file
// host/config/config_default.h.
#pragma once
#include <cstddef>
#include <cstdint>

enum DisplayAspect : uint8_t { kDisplayAspect4x3 = 0, kDisplayAspect8x7 = 1, kDisplayAspect1x1 = 2 };
enum OutputMethod : uint8_t { kOutputMethod_SDL = 0, kOutputMethod_SDLSoftware = 1, kOutputMethod_OpenGL = 2 };
// The OutputMethod value as config.ini writes it.
const char *ConfigOutputMethodName(uint8_t method);
// Volume brought into its range, 0..100: as read, as the game's hook left
// it, or stepped by the volume keys.
int32_t ConfigClampVolume(long percent);
enum { kConfigMaxPadSeats = 8 };
// Include lines: files nest at most this deep below the file read, a file
// already on the include path is not read again (a cycle), and the files
// one read includes hold at most this many bytes together (a real
// configuration is a few KiB; a diamond of includes repeated at every level
// would otherwise double the work with each level).
enum { kConfigMaxIncludeDepth = 10, kConfigIncludeBytesLimit = 1 << 20 };

struct Config {
  int32_t window_width;  // 0 with height 0: "Auto"
  int32_t window_height;
  uint8_t new_renderer;
  uint8_t ignore_aspect_ratio;
  uint8_t display_aspect;  // DisplayAspect
  uint8_t fullscreen;      // 0 windowed, 1 desktop, 2 with mode change
  uint8_t window_scale;    // 0: start-up picks 2
  uint8_t enable_audio;
  uint8_t linear_filtering;
  uint8_t pixel_filter;  // 0 None, 3 Scale3x
  uint8_t mode7_enabled;
  uint32_t mode7_scale;        // 1..64
  uint32_t mode7_supersample;  // 1..4
  uint8_t output_method;       // OutputMethod
  // Wide enough for every rate a file can name; start-up replaces rates
  // outside 11025..48000 by 44100.
  uint32_t audio_freq;
  uint8_t audio_channels;
  uint16_t audio_samples;
  uint8_t autosave;
  uint8_t no_sprite_limits;
  uint8_t widescreen;
  uint8_t display_perf_in_title;
  uint8_t disable_frame_delay;
  uint8_t skip_launcher;
  uint8_t expose_coverage_mod;
  int32_t coverage_capture;  // -1 not set, 0 off, 1 on
  char player_name[64];
  char rewind_gesture[64];
  char launcher_gesture[64];
  uint8_t frame_blend;
  uint8_t vsync;  // 0 off, 1 on, 2 adaptive
  uint8_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t run_ahead;
  char renderer[32];
  int32_t volume;  // 0..100
  uint8_t enable_oracle;
  char *shader;  // null when empty; kept for the whole run
  uint8_t enable_gamepad[kConfigMaxPadSeats];
  int32_t player_source[kConfigMaxPadSeats];  // 1: buttons from keybinds.ini
  int32_t gamepad_deadzone;                   // raw axis units
};

extern Config g_config;

// Section numbers handed to HandleIniConfig.
enum ConfigSection {
  kSection_KeyMap = 0,
  kSection_Graphics = 1,
  kSection_Sound = 2,
  kSection_General = 3,
  kSection_Features = 4,
  kSection_GamepadMap = 5,
  kSection_Netplay = 6,
  kSection_Controller = 7,
  kSection_ControllerSub = 8,
  kSection_Video = 9,
  kSection_Rewind = 10,
  kSection_Diagnostics = 11,
};

// Restores the settings that have a default, then reads path (null:
// "config.ini") with its includes and adds the default key and pad bindings.
void ParseConfigFile(const char *path);
// Reads a file over the settings already in force: only the keys it names
// change (config.local.ini).
void ParseConfigOverlayFile(const char *path);
// Start-up's whole read: ParseConfigFile(path), then config.local.ini from
// the working directory when it opens, as an overlay.
void ConfigReadFiles(const char *path);
bool ParseOneConfigFile(const char *path, int depth);
// The reader's loop over the `length` bytes of text already in memory (cut
// in place; text[length] must be writable); path names the file in messages
// and anchors its includes. Every line is read, a NUL byte in one included.
void ParseConfigText(const char *path, char *text, size_t length, int depth);
bool HandleIniConfig(int section, const char *key, char *value);
int SnesHdParseSampling(const char *text);
int SnesHdParseScale(const char *text, uint32_t *out);
int SnesDisplayAspect_Parse(const char *text);
bool ConfigKeyMapMigrated(void);
bool ConfigDeadzoneMigrated(void);
void ConfigSetPadSeats(int seats);
int ConfigPadSeats(void);
bool ConfigHasPlayerSource(int player);
// Whether a file read (config.ini, its includes, config.local.ini) named
// Mode7Enabled: the built-in default gives way where HD mode 7 would be slow,
// a player's own line does not.
bool ConfigNamesMode7Enabled(void);
// Looks for an existing config.ini in the working directory, its parent and
// its grandparent and moves there. A file found above the working directory
// is used only when it belongs to this user and others cannot write it.
void SwitchDirectory(void);
// "HALVEX_<name>", then "<prefix>_<name>" of the game's prefix; null when
// unset or empty.
const char *HostGetenv(const char *name);
struct DesktopGameDescriptor;
// What the configuration takes from the game descriptor, once at start-up
// before the working directory is settled: the environment prefix for
// HostGetenv, the default config.ini text and whether that text (when the
// generic one) carries the savestate-menu keys.
void ConfigSetGame(const DesktopGameDescriptor *game);
// The game's environment prefix for HostGetenv (null: none).
void ConfigSetEnvPrefix(const char *prefix);
// The game's own default config.ini text (null: the generic one), written
// by EnsureConfigIniNextToExe.
void ConfigSetGameDefaultText(const char *text, bool state_menu_keys = false);
const char *ConfigGameDefaultText(void);
bool ConfigGameWantsStateMenuKeys(void);

// The values of the settings that a configuration file's text gives on its
// own lines (not its includes), the built-in defaults for the others; read
// silently, binding no key and changing nothing else. The rewrite takes what
// config.ini holds as it is rewritten from here: a setting the run did not
// change keeps that (another copy of the program may have changed it since).
Config ConfigOwnValuesOfText(const char *text, size_t length);
// The values config.ini itself gave at start (without config.local.ini and
// included files) and the values in force right after reading (or once
// start-up settled them): a setting whose value differs from the latter at
// the end is one the run changed, and only those are written over what
// config.ini holds then; a key the file leaves out is added only when so
// changed.
const Config *ConfigFileOwnValues(void);
const Config *ConfigLoadedValues(void);
// Start-up has worked out what it derives from the settings (the renderer
// and output it could open, the audio rates it accepts): the values in force
// now are the baseline a rewrite compares with, so that only what changes
// from here on is written over what config.ini said.
void ConfigNoteSettled(void);
// config.ini could not be read, and the game's default text was read in its
// place (the settings the program would have written).
bool ConfigDefaultTextInUse(void);
// The file read is config.ini as start-up makes sure of it (no --config
// path): where it is missing or holds nothing, the game's default text
// stands for it, at start and when it is rewritten.
bool ConfigGameDefaultsApply(void);
// The files this start's reads skipped as saved as UTF-16 or UTF-32
// (config.ini, config.local.ini, an included file), as the reader named
// them, in the order met; null past the last. encoding (may be null)
// receives the encoding's name. Said on standard error as met; start-up
// says each on screen.
const char *ConfigUtf16File(int index, const char **encoding = nullptr);
// Forgets what earlier reads left beside the record (snapshots, seen flags,
// the deadzone migration), for a fresh start.
void ConfigResetReadState(void);
