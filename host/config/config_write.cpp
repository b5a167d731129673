// Rewriting config.ini in place of the settings the program can change, and
// the default file.
#include "host/config/config_write.h"

#include <climits>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/fatal.h"
#include "host/config/config.h"
#include "host/config/config_lines.h"
#include "host/config/config_settings.h"
#include "host/config/key_map.h"
#include "base/text/text_util.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/publish.h"

const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

namespace {
bool s_rewind_keys;
// A change that a file read after config.ini undoes at the next start is
// said once a run for each setting; s_checked is the record as last looked
// at, so that an unchanged record costs one comparison a frame.
bool s_told[kSettingCount];
Config s_checked;
bool s_checked_valid;

struct Row {
  int section;  // ConfigSection
  const char *key;
  int setting;  // ConfigSetting, the reader's name for what the row writes
  char value[600];
  bool handled;
  // The program changed the setting during the run: only such a row is
  // added where the file leaves its key out.
  bool changed;
};

void CfgSet(Row *rows, int count, const char *section, const char *key, const char *format, ...) {
  for (int i = 0; i < count; i++) {
    if (!StringEqualsNoCase(ConfigSectionName(rows[i].section), section) || !StringEqualsNoCase(rows[i].key, key))
      continue;
    va_list args;
    va_start(args, format);
    std::vsnprintf(rows[i].value, sizeof rows[i].value, format, args);
    va_end(args);
    return;
  }
  Die("WriteConfigFile: no kvs row for the requested key");
}

const char *aspect_name(uint8_t aspect) { return aspect == 1 ? "8:7" : aspect == 2 ? "1:1" : "4:3"; }
const char *vsync_name(uint8_t vsync) { return vsync == 2 ? "adaptive" : vsync ? "1" : "0"; }

enum { kRowCount = 41 };

// The rows in the order the rewrite adds them; each is the key the reader
// takes in its own section.
void layout_rows(Row *rows) {
  static const struct {
    int section;
    const char *key;
  } kLayout[kRowCount] = {
      {kSection_Graphics, "Mode7Enabled"},     {kSection_Graphics, "Mode7Scale"},
      {kSection_Graphics, "Mode7Supersample"}, {kSection_Graphics, "WindowScale"},
      {kSection_Graphics, "WindowSize"},       {kSection_Graphics, "Fullscreen"},
      {kSection_Graphics, "DisplayAspect"},    {kSection_Graphics, "OutputMethod"},
      {kSection_Graphics, "LinearFiltering"},  {kSection_Graphics, "PixelFilter"},
      {kSection_Graphics, "Shader"},           {kSection_Graphics, "Widescreen"},
      {kSection_Sound, "EnableAudio"},         {kSection_Sound, "AudioFreq"},
      {kSection_GamepadMap, "EnableGamepad1"}, {kSection_GamepadMap, "EnableGamepad2"},
      {kSection_General, "SkipLauncher"},      {kSection_GamepadMap, "GamepadDeadzone"},
      {kSection_Netplay, "PlayerName"},        {kSection_Graphics, "FrameBlend"},
      {kSection_Graphics, "VSync"},            {kSection_Graphics, "Renderer"},
      {kSection_General, "RunAhead"},          {kSection_Sound, "Volume"},
      {kSection_Controller, "SourceP1"},       {kSection_Controller, "SourceP2"},
      {kSection_GamepadMap, "EnableGamepad3"}, {kSection_Controller, "SourceP3"},
      {kSection_GamepadMap, "EnableGamepad4"}, {kSection_Controller, "SourceP4"},
      {kSection_GamepadMap, "EnableGamepad5"}, {kSection_Controller, "SourceP5"},
      {kSection_GamepadMap, "EnableGamepad6"}, {kSection_Controller, "SourceP6"},
      {kSection_GamepadMap, "EnableGamepad7"}, {kSection_Controller, "SourceP7"},
      {kSection_GamepadMap, "EnableGamepad8"}, {kSection_Controller, "SourceP8"},
      {kSection_Rewind, "Enabled"},            {kSection_Rewind, "Depth"},
      {kSection_Rewind, "Interval"},
  };
  for (int i = 0; i < kRowCount; i++) {
    rows[i].section = kLayout[i].section;
    rows[i].key = kLayout[i].key;
    rows[i].setting = ConfigSettingOfKey(kLayout[i].section, kLayout[i].key);
    if (rows[i].setting == kSetting_None) Die("WriteConfigFile: a row the reader does not take");
    rows[i].value[0] = 0;
    rows[i].handled = false;
    rows[i].changed = true;
  }
}

void format_rows(Row *rows, const Config &c) {
  const int n = kRowCount;
  CfgSet(rows, n, "Graphics", "Mode7Enabled", "%d", c.mode7_enabled);
  CfgSet(rows, n, "Graphics", "Mode7Scale", "%u", c.mode7_scale);
  CfgSet(rows, n, "Graphics", "Mode7Supersample", "%u", c.mode7_supersample);
  // Written as it stands: 0 (start-up's pick) is not the 3 it once became.
  CfgSet(rows, n, "Graphics", "WindowScale", "%d", c.window_scale);
  // A fixed size wins over the scale at start-up: a size picked with the
  // window-size keys or the wheel sets it back to Auto, and that is kept.
  if (c.window_width > 0 && c.window_height > 0)
    CfgSet(rows, n, "Graphics", "WindowSize", "%dx%d", c.window_width, c.window_height);
  else
    CfgSet(rows, n, "Graphics", "WindowSize", "%s", "Auto");
  CfgSet(rows, n, "Graphics", "Fullscreen", "%d", c.fullscreen);
  CfgSet(rows, n, "Graphics", "DisplayAspect", "%s", aspect_name(c.display_aspect));
  CfgSet(rows, n, "Graphics", "OutputMethod", "%s", ConfigOutputMethodName(c.output_method));
  CfgSet(rows, n, "Graphics", "LinearFiltering", "%d", c.linear_filtering);
  CfgSet(rows, n, "Graphics", "PixelFilter", "%s", c.pixel_filter == 3 ? "Scale3x" : "None");
  CfgSet(rows, n, "Graphics", "Shader", "%s", c.shader ? c.shader : "");
  CfgSet(rows, n, "Graphics", "Widescreen", "%d", c.widescreen);
  CfgSet(rows, n, "Sound", "EnableAudio", "%d", c.enable_audio);
  CfgSet(rows, n, "Sound", "AudioFreq", "%u", c.audio_freq);
  CfgSet(rows, n, "General", "SkipLauncher", "%d", c.skip_launcher);
  CfgSet(rows, n, "GamepadMap", "GamepadDeadzone", "%d", c.gamepad_deadzone);
  CfgSet(rows, n, "Netplay", "PlayerName", "%s", c.player_name);
  CfgSet(rows, n, "Graphics", "FrameBlend", "%d", c.frame_blend);
  CfgSet(rows, n, "Graphics", "VSync", "%s", vsync_name(c.vsync));
  // Empty follows OutputMethod, while "auto" would win over it.
  CfgSet(rows, n, "Graphics", "Renderer", "%s", c.renderer);
  CfgSet(rows, n, "General", "RunAhead", "%d", c.run_ahead);
  CfgSet(rows, n, "Sound", "Volume", "%d", c.volume);
  for (int p = 0; p < 8; p++) {
    char key[32];
    std::snprintf(key, sizeof key, "EnableGamepad%d", p + 1);
    CfgSet(rows, n, "GamepadMap", key, "%s", c.enable_gamepad[p] ? "true" : "false");
    std::snprintf(key, sizeof key, "SourceP%d", p + 1);
    CfgSet(rows, n, "Controller", key, "%d", c.player_source[p]);
  }
  CfgSet(rows, n, "Rewind", "Enabled", "%d", c.rewind_enabled);
  CfgSet(rows, n, "Rewind", "Depth", "%d", c.rewind_depth);
  CfgSet(rows, n, "Rewind", "Interval", "%d", c.rewind_interval);
}

// The rows with the values of c.
void rows_for(Row *rows, const Config &c) {
  layout_rows(rows);
  format_rows(rows, c);
}

// key: the name the line uses (null: the row's own).
void CfgBuf_EmitKV(std::string *out, const Row &row, const char *key = nullptr) {
  *out += key ? key : row.key;
  *out += " = ";
  *out += row.value;
  *out += '\n';
}

// The rows without a line of their own join the end of the first section
// of their name.
void emit_section_rest(std::string *out, Row *rows, const bool *has_line, int section) {
  if (section < 0) return;
  for (int i = 0; i < kRowCount; i++)
    if (!rows[i].handled && !has_line[i] && rows[i].section == section) {
      if (rows[i].changed) CfgBuf_EmitKV(out, rows[i]);
      rows[i].handled = true;
    }
}

// A line of the old text as the reader reads it.
struct TextLine {
  std::string text;      // without its line end
  int section;           // the section it stands in (a header: the one it opens), as the reader has it
  bool header;
  int setting;           // the setting it sets, or names in a comment ("# Volume = 50")
  bool commented;
  std::string key;       // that key as the line spells it
  bool dropped;          // an MSU-1 setting of [Sound], which the game no longer has
  bool key_list_moved;   // a [KeyMap] line the volume-key migration changes,
  std::string key_list;  // into this list
  int row;               // the row written in its place, -1 for none
};

// The old text as lines, each read with the reader's own scanner, so that
// a line counts as a setting's only where the reader takes it: a header the
// reader refuses ("[Sound] ; daytime", "[Sound") opens no section here
// either. Lines are taken whole, whatever their length; a CR before the line
// feed is dropped.
std::vector<TextLine> read_lines(const char *text, size_t length) {
  std::vector<TextLine> lines;
  ConfigLineScan scan;
  const bool migrated = ConfigKeyMapMigrated();
  size_t pos = 0;
  while (pos < length) {
    const char *start = text + pos;
    const char *nl = (const char *)std::memchr(start, '\n', length - pos);
    size_t len = nl ? (size_t)(nl - start) : length - pos;
    pos += len + (nl ? 1 : 0);
    TextLine line{std::string(start, len), kConfigNoSectionYet, false, kSetting_None, false, "", false, false, "", -1};
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    std::string work = line.text;
    const ConfigLine read = config_line_scan(&scan, work.data());
    line.section = scan.section;
    line.header = read.kind == kConfigLineHeader;
    if (read.kind == kConfigLineKeyValue && scan.section >= 0) {
      line.key = read.key;
      if (migrated && scan.section == kSection_KeyMap)
        line.key_list_moved = KeyMapMigrateList(read.key, read.value, &line.key_list);
    } else if (read.kind == kConfigLineEmpty) {
      std::string comment = line.text;
      if (const char *key = config_line_commented_key(scan, comment.data())) {
        line.key = key;
        line.commented = true;
      }
    }
    if (!line.key.empty()) {
      line.setting = ConfigSettingOfKey(scan.section, line.key.c_str());
      line.dropped = scan.section == kSection_Sound && (StringEqualsNoCase(line.key.c_str(), "Msu1Enabled") ||
                                                        StringEqualsNoCase(line.key.c_str(), "Msu1Dir"));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Which line each row rewrites: the last active line of its setting, in
// any section that sets it, which is the one the reader takes its value
// from, so that the next start reads what the run set. A row with no
// active line may turn the first commented-out line active, but only for a
// setting the run changed: otherwise the file, which left the key out,
// still does. has_line tells the rows that got a line.
void assign_lines(std::vector<TextLine> *lines, const Row *rows, bool *has_line) {
  int row_of[kSettingCount];
  for (int &r : row_of) r = -1;
  for (int i = 0; i < kRowCount; i++)
    if (!rows[i].handled) row_of[rows[i].setting] = i;
  int last_active[kRowCount], first_commented[kRowCount];
  for (int i = 0; i < kRowCount; i++) last_active[i] = first_commented[i] = -1;
  for (size_t n = 0; n < lines->size(); n++) {
    const TextLine &line = (*lines)[n];
    const int i = line.setting == kSetting_None ? -1 : row_of[line.setting];
    if (i < 0) continue;
    if (!line.commented) last_active[i] = (int)n;
    else if (first_commented[i] < 0) first_commented[i] = (int)n;
  }
  for (int i = 0; i < kRowCount; i++) {
    int n = last_active[i] >= 0 ? last_active[i] : rows[i].changed ? first_commented[i] : -1;
    if (n >= 0) (*lines)[(size_t)n].row = i;
    has_line[i] = n >= 0;
  }
}

// The rewrite of the text the reader reads (no NUL byte in it).
void rewrite_lines(std::string *out, const char *text, size_t length, Row *rows) {
  std::vector<TextLine> lines = read_lines(text, length);
  bool has_line[kRowCount];
  assign_lines(&lines, rows, has_line);
  int section = kConfigNoSectionYet;
  for (const TextLine &line : lines) {
    if (line.header) {
      emit_section_rest(out, rows, has_line, section);
      section = line.section;
    } else if (line.row >= 0) {
      Row &row = rows[line.row];
      // In [Video] or [Emulation] the line keeps that section's name.
      CfgBuf_EmitKV(out, row, line.section == row.section ? row.key : line.key.c_str());
      row.handled = true;
      continue;
    } else if (line.dropped) {
      continue;
    } else if (line.key_list_moved) {
      *out += line.key + " = " + line.key_list + "\n";
      continue;
    }
    *out += line.text;
    *out += '\n';
  }
  emit_section_rest(out, rows, has_line, section);
  for (int i = 0; i < kRowCount; i++) {
    if (rows[i].handled) continue;
    if (!rows[i].changed) {
      rows[i].handled = true;
      continue;
    }
    *out += "\n[";
    *out += ConfigSectionName(rows[i].section);
    *out += "]\n";
    emit_section_rest(out, rows, has_line, rows[i].section);
  }
}
}  // namespace

const char *ConfigOutputMethodName(uint8_t method) {
  return method == kOutputMethod_SDLSoftware ? "SDL-Software" : method == kOutputMethod_OpenGL ? "OpenGL" : "SDL";
}

void ConfigEnableRewindKeys(void) { s_rewind_keys = true; }

void ConfigWriteResetState(void) {
  s_rewind_keys = false;
  for (bool &told : s_told) told = false;
  s_checked_valid = false;
}

// The new file text for the old one. A setting keeps the value that
// config.ini itself gave unless the program changed it during the run, so
// values from config.local.ini and included files, and what start-up worked
// out from the settings (the renderer it resolved, the audio rate it
// accepted), never move into it; a key the file leaves out is added only
// when the program changed that setting, so the file means what it meant. A
// setting whose value a file read later gives (config.local.ini, an include
// after config.ini's line) is left as it is: written here it would not
// stick, and the run said so.
std::string config_rewrite_text(const char *old_text, size_t old_length) {
  Row rows[kRowCount];
  rows_for(rows, g_config);
  const Config *own = ConfigFileOwnValues();
  const Config *loaded = ConfigLoadedValues();
  if (own && loaded) {
    Row own_rows[kRowCount], loaded_rows[kRowCount];
    rows_for(own_rows, *own);
    rows_for(loaded_rows, *loaded);
    for (int i = 0; i < kRowCount; i++) {
      rows[i].changed = std::strcmp(rows[i].value, loaded_rows[i].value) != 0;
      if (!rows[i].changed) std::memcpy(rows[i].value, own_rows[i].value, sizeof rows[i].value);
    }
  }
  for (int i = 0; i < kRowCount; i++) {
    const int s = rows[i].setting;
    const int seat = s >= kSetting_SourceP1       ? s - kSetting_SourceP1
                     : s >= kSetting_EnableGamepad1 ? s - kSetting_EnableGamepad1
                                                    : -1;
    // Seats past the ones in use are not written (at least two are).
    if (seat >= ConfigPadSeats()) rows[i].handled = true;
    if (!s_rewind_keys && rows[i].section == kSection_Rewind) rows[i].handled = true;
    if (ConfigSettingSetElsewhere(s, nullptr)) rows[i].handled = true;
  }
  std::string out;
  // A byte-order mark stays in front of the first line, where an editor
  // that wrote it looks for it; it is no part of that line.
  const size_t bom = Utf8BomLength(old_text, old_length);
  out.append(old_text, bom);
  // The reader stops at a NUL byte (a file saved as UTF-16 has many): what
  // the rewrite adds goes before it, where the next start reads it, and the
  // bytes from there on are kept as they were.
  const size_t readable = bom + strnlen(old_text + bom, old_length - bom);
  rewrite_lines(&out, old_text + bom, readable - bom, rows);
  if (readable < old_length) {
    out.append(old_text + readable, old_length - readable);
    if (out.back() != '\n') out += '\n';
  }
  return out;
}

bool ConfigNextUnkeptChange(ConfigUnkeptChange *change) {
  const Config *loaded = ConfigLoadedValues();
  if (!loaded) return false;
  bool any = false;
  for (int s = 0; s < kSettingCount && !any; s++) any = !s_told[s] && ConfigSettingSetElsewhere(s, nullptr);
  if (!any || (s_checked_valid && std::memcmp(&s_checked, &g_config, sizeof g_config) == 0)) return false;
  Row now[kRowCount], then[kRowCount];
  rows_for(now, g_config);
  rows_for(then, *loaded);
  for (int i = 0; i < kRowCount; i++) {
    const int s = now[i].setting;
    int line = 0;
    const char *file = ConfigSettingSetElsewhere(s, &line);
    if (s_told[s] || !file || !std::strcmp(now[i].value, then[i].value)) continue;
    s_told[s] = true;
    *change = ConfigUnkeptChange{now[i].key, file, line};
    return true;
  }
  s_checked = g_config;
  s_checked_valid = true;
  return false;
}

bool WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  // A file the player made read-only says "keep me as I am"; the rename
  // below would replace it all the same.
  if (platform_file_read_only(path)) {
    std::fprintf(stderr, "Warning: config file %s is read-only; the settings of this run are not saved\n", path);
    return false;
  }
  size_t old_length = 0;
  char *old = (char *)ReadWholeFile(path, &old_length);
  // Rewriting keeps the user's rows, comments and includes; a file that is
  // there but cannot be read whole would lose them all.
  if (!old && platform_file_exists(path)) {
    std::fprintf(stderr, "Warning: unable to read config file %s; it is not rewritten\n", path);
    return false;
  }
  // The game's default text stood in for a config.ini that was not there:
  // written now, it keeps the settings the run used.
  std::string base = old ? std::string(old, old_length) : ConfigDefaultTextInUse() ? config_default_text() : "";
  std::free(old);
  std::string text = config_rewrite_text(base.data(), base.size());
  // Published beside the file and renamed over it, so that a failed write
  // (full disk, crash, power cut) leaves the old file whole. A config.ini
  // that is a link is rewritten where it points, so the link stays.
  if (platform_publish_file(path, text.data(), text.size()) != kPublished) {
    std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
    return false;
  }
  return true;
}

const char *ConfigSaveProblem(const char *path) {
  if (!path) path = "config.ini";
  switch (platform_input_status(path)) {
    case kInputOpened:
      if (platform_file_read_only(path)) return "is read-only";
      break;
    case kInputMissing:
      break;
    default:
      return "cannot be read";
  }
  // The rewrite creates its new file beside the end of the link chain.
  const std::string target = platform_link_target(path);
  const size_t cut = target.find_last_of('/');
  const std::string dir = cut == std::string::npos ? "." : cut == 0 ? "/" : target.substr(0, cut);
  return platform_dir_writable(dir.c_str()) ? nullptr : "cannot be written";
}

std::string config_default_text(void) {
  const char *own = ConfigGameDefaultText();
  if (own) return own;
  std::string text = kDefaultConfigIniContent;
  // The descriptor's wish, not the key map's state: start-up writes this
  // file before it switches the key defaults.
  if (ConfigGameWantsStateMenuKeys() || ConfigStateMenuDefaults()) {
    size_t from = text.find("SaveStateMenu = F11\n");
    size_t to = text.find("Save = Shift+F1");
    if (from != std::string::npos && to != std::string::npos)
      text.replace(from, to - from, "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
  }
  return text;
}

static bool write_new_file(const char *path, const std::string &text) {
  FILE *f = std::fopen(path, "wbx");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

void EnsureConfigIniNextToExe(const char *program_path) {
  // A FIFO or a folder of that name is left alone too (probing it must not
  // wait on it); the reader reports what it cannot read.
  const PlatformInputStatus existing = platform_input_status("config.ini");
  if (existing == kInputOpened || existing == kInputNotRegular) return;
  std::string text = config_default_text();
  if (write_new_file("config.ini", text)) {
    std::printf("[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  if (!program_path) return;
  const char *cut = nullptr;
  for (const char *p = program_path; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut || (size_t)(cut - program_path) >= 1012) return;
  std::string dir(program_path, (size_t)(cut - program_path));
  std::string path = dir + "/config.ini";
  if (!write_new_file(path.c_str(), text)) {
    std::fprintf(stderr, "Warning: could not write default config.ini to %s\n", path.c_str());
    return;
  }
  std::printf("[config.ini] Generated %s\n", path.c_str());
  if (chdir(dir.empty() ? "/" : dir.c_str()) != 0) std::fprintf(stderr, "Warning: could not chdir to %s\n", dir.c_str());
}
