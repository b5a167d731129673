// Rewriting config.ini in place of the settings the program can change. Its
// sections and keys are the settings table's (config_settings.h) and the
// reader's line scanner's (config_lines.h): none is spelled here.
#include "host/config/config_write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_default.h"
#include "host/config/config_lines.h"
#include "host/config/config_settings.h"
#include "host/config/settings_file.h"
#include "host/config/key_map.h"
#include "base/text/text_util.h"
#include "base/text/wide_text.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace {
bool s_rewind_keys;
// A change that a file read after config.ini undoes at the next start is
// said once a run for each setting; s_checked is the record as last looked
// at, so that an unchanged record costs one comparison a frame.
bool s_told[kSettingCount];
Config s_checked;
bool s_checked_valid;

struct Row {
  int setting;  // ConfigSetting: its section and key are the settings table's
  CfgValue value;
  bool handled;
  // The program changed the setting during the run: only such a row is
  // added where the file leaves its key out.
  bool changed;
};

constexpr ConfigSetting gamepad(int seat) { return ConfigSetting(kSetting_EnableGamepad1 + seat); }
constexpr ConfigSetting source(int seat) { return ConfigSetting(kSetting_SourceP1 + seat); }

// The rows in the order the rewrite adds them.
constexpr ConfigSetting kRewriteOrder[] = {
    kSetting_Mode7Enabled,   kSetting_Mode7Scale,     kSetting_Mode7Supersample, kSetting_WindowScale,
    kSetting_WindowSize,     kSetting_Fullscreen,     kSetting_DisplayAspect,    kSetting_OutputMethod,
    kSetting_LinearFiltering, kSetting_PixelFilter,   kSetting_Shader,           kSetting_Widescreen,
    kSetting_EnableAudio,    kSetting_AudioFreq,      gamepad(0),                gamepad(1),
    kSetting_SkipLauncher,   kSetting_GamepadDeadzone, kSetting_PlayerName,      kSetting_FrameBlend,
    kSetting_VSync,          kSetting_Renderer,       kSetting_RunAhead,         kSetting_Volume,
    source(0),               source(1),
    // Seats 3 to 8: each seat's gamepad, then its source.
    gamepad(2), source(2), gamepad(3), source(3),
    gamepad(4), source(4), gamepad(5), source(5),
    gamepad(6), source(6), gamepad(7), source(7),
    kSetting_RewindEnabled,  kSetting_RewindDepth,    kSetting_RewindInterval,
};
enum { kRowCount = kSettingCount };

// Each setting has exactly one row: one the order forgot would never be
// written back.
constexpr bool every_setting_once(void) {
  for (int s = 0; s < kSettingCount; s++) {
    int seen = 0;
    for (ConfigSetting row : kRewriteOrder) seen += row == s;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(sizeof kRewriteOrder / sizeof kRewriteOrder[0] == kRowCount, "a ConfigSetting without its row");
static_assert(every_setting_once(), "a ConfigSetting without its row, or with two");

const ConfigSettingRule &rule_of(const Row &row) { return ConfigSettingRuleOf(row.setting); }

// The rows with the values of c.
void rows_for(Row *rows, const Config &c) {
  for (int i = 0; i < kRowCount; i++) {
    Row &row = rows[i];
    row.setting = kRewriteOrder[i];
    row.handled = false;
    row.changed = true;
    config_write_value(rule_of(row), c, &row.value);
  }
}

// key: the name the line uses (null: the row's own).
void CfgBuf_EmitKV(std::string *out, const Row &row, const char *key = nullptr) {
  *out += key ? key : rule_of(row).key;
  *out += " = ";
  *out += row.value.text;
  *out += '\n';
}

// The rows without a line of their own join the end of the first section
// of their name.
void emit_section_rest(std::string *out, Row *rows, const bool *has_line, int section) {
  if (section < 0) return;
  for (int i = 0; i < kRowCount; i++)
    if (!rows[i].handled && !has_line[i] && rule_of(rows[i]).section == section) {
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
// feed is dropped. A line that holds a NUL byte is one of them, and is kept
// byte for byte where it stands.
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
    const ConfigLine read = config_line_scan(&scan, work.data(), work.size());
    line.section = scan.section;
    // A header with a NUL byte opens no section, and ends the one before
    // it as any header does: what follows it the reader ignores.
    line.header = read.kind == kConfigLineHeader || (read.kind == kConfigLineNulByte && read.text[0] == '[');
    if (read.kind == kConfigLineKeyValue && scan.section >= 0) {
      line.key = read.key;
      if (migrated && scan.section == kSection_KeyMap)
        line.key_list_moved = KeyMapMigrateList(read.key, read.value, &line.key_list);
    } else if (read.kind == kConfigLineEmpty) {
      std::string comment = line.text;
      if (const char *key = config_line_commented_key(scan, comment.data(), comment.size())) {
        line.key = key;
        line.commented = true;
      }
    }
    if (!line.key.empty()) {
      line.setting = ConfigSettingOfKey(scan.section, line.key.c_str());
      line.dropped = ConfigKeyDroppedOnRewrite(scan.section, line.key.c_str());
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

// The rewrite of the text the reader reads.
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
      CfgBuf_EmitKV(out, row, line.section == rule_of(row).section ? nullptr : line.key.c_str());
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
    *out += ConfigSectionName(rule_of(rows[i]).section);
    *out += "]\n";
    emit_section_rest(out, rows, has_line, rule_of(rows[i]).section);
  }
}
}  // namespace

void ConfigEnableRewindKeys(void) { s_rewind_keys = true; }

void ConfigWriteResetState(void) {
  s_rewind_keys = false;
  for (bool &told : s_told) told = false;
  s_checked_valid = false;
}

// The new file text for the old one, the file as it is now. Only the
// settings the program changed during the run are written, with the run's
// values: every other setting keeps its lines as the file has them now,
// byte for byte, which another copy of the program in the same folder may
// have changed since this run started, and which hold no value from
// config.local.ini or an included file, nor what start-up worked out from
// the settings (the renderer it resolved, the audio rate it accepted), nor
// the reader's take on a value it did not understand ("OutputMethod =
// Vulkan" stays, although the run used SDL). A setting changed and then
// changed back is no change; the deadzone's migration from its former
// default is one. A key the file leaves out is added only when the program
// changed that setting, so the file means what it meant. A setting whose
// value a file read later gives (config.local.ini, an include after
// config.ini's line) is left as it is: written here it would not stick, and
// the run said so.
std::string config_rewrite_text(const char *old_text, size_t old_length) {
  Row rows[kRowCount];
  rows_for(rows, g_config);
  const Config *loaded = ConfigLoadedValues();
  if (loaded) {
    Row loaded_rows[kRowCount];
    rows_for(loaded_rows, *loaded);
    for (int i = 0; i < kRowCount; i++) {
      rows[i].changed = std::strcmp(rows[i].value.text, loaded_rows[i].value.text) != 0 ||
                        (rows[i].setting == kSetting_GamepadDeadzone && ConfigDeadzoneMigrated());
      if (!rows[i].changed) rows[i].handled = true;
    }
  }
  for (int i = 0; i < kRowCount; i++) {
    const ConfigSettingRule &rule = rule_of(rows[i]);
    // Seats past the ones in use are not written (at least two are).
    if (rule.seat >= ConfigPadSeats()) rows[i].handled = true;
    if (!s_rewind_keys && rule.section == kSection_Rewind) rows[i].handled = true;
    if (ConfigSettingSetElsewhere(rows[i].setting, nullptr)) rows[i].handled = true;
  }
  std::string out;
  // A byte-order mark stays in front of the first line, where an editor
  // that wrote it looks for it; it is no part of that line.
  const size_t bom = Utf8BomLength(old_text, old_length);
  out.append(old_text, bom);
  // Every line is the reader's, one that holds a NUL byte too (a file saved
  // as UTF-16, which has many, is never rewritten): each change goes to the
  // line or section the next start reads it from.
  rewrite_lines(&out, old_text + bom, old_length - bom, rows);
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
    if (s_told[s] || !file || !std::strcmp(now[i].value.text, then[i].value.text)) continue;
    s_told[s] = true;
    *change = ConfigUnkeptChange{rule_of(now[i]).key, file, line};
    return true;
  }
  s_checked = g_config;
  s_checked_valid = true;
  return false;
}

namespace {
// The text the rewrite of path starts from, read under the folder's lock;
// false, with a warning, when the file is not to be rewritten.
bool rewrite_base(const char *path, std::string *base) {
  // A file the player made read-only says "keep me as I am"; the rename
  // would replace it all the same.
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
  // Its own lines would go into the UTF-16 text at its first NUL byte; the
  // start said why it is not read.
  if (const char *encoding = old ? TextWideEncoding(old, old_length) : nullptr) {
    std::free(old);
    std::fprintf(stderr, "Warning: config file %s is saved as %s; the settings of this run are not saved\n", path,
                 encoding);
    return false;
  }
  *base = old ? std::string(old, old_length) : std::string();
  std::free(old);
  // config.ini as start-up makes sure of it: one that is not there (deleted
  // during the run, or never written) or that holds no setting or comment
  // (emptied in an editor, a first start of an older build cut short) is
  // the game's default file, as it is at start, so that the next start
  // reads the game's settings with this run's changes, not the built-in
  // defaults beside them.
  if (ConfigGameDefaultsApply() && ConfigTextHoldsNothing(base->data(), base->size())) {
    std::fprintf(stderr, "[config.ini] %s %s; it is written from the game's default file with this run's changes\n",
                 path, old ? "is empty" : "is not there");
    *base = config_default_text();
  }
  return true;
}
}  // namespace

bool WriteConfigFile(const char *path) {
  if (!path) path = "config.ini";
  // The read and the publish under the folder's lock: another copy's
  // rewrite between the two would be lost. A copy that cannot take it (a
  // stalled disk, a stopped copy holding it) writes all the same, through
  // a temporary file of its own: its change lands whole, and the later
  // rename wins. A config.ini that is a link is rewritten where it points,
  // so the link stays.
  SettingsFileWrite write{path, "[config.ini]", kSettingsWriteWithoutLock};
  const SettingsWriteResult result = settings_file_write(&write, [&](std::string *text) {
    std::string base;
    if (!rewrite_base(path, &base)) return false;
    *text = config_rewrite_text(base.data(), base.size());
    return true;
  });
  // Published beside the file and renamed over it, so that a failed write
  // (full disk, crash, power cut) leaves the old file whole.
  if (result == kSettingsNotWritten) std::fprintf(stderr, "Warning: unable to write config file %s\n", path);
  return result == kSettingsWritten;
}

// The last part of a path: the name a link's end must carry.
static std::string name_of(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char *ConfigSaveProblem(const char *path) {
  if (!path) path = "config.ini";
  // A link the rewrite does not follow (another user's in a folder others
  // can write in, one to a file of another name, to what is no regular
  // file): the words say which, as for a save.
  static std::string link_problem;
  std::string end;
  if (const PublishPlace place = platform_publish_file_link_place(path, *platform_kept_file_rule(), &end);
      place != kPlaceFree) {
    link_problem = std::string("cannot be written (") + platform_link_refusal_words(place, end.c_str()) + ")";
    return link_problem.c_str();
  }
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
  if (!platform_dir_writable(dir.c_str())) return "cannot be written";
  return ConfigTemporaryNameBlocked(path) ? "cannot be written" : nullptr;
}

std::string ConfigSaveRemedy(const char *path) {
  if (!path) path = "config.ini";
  std::string end;
  const std::string name = name_of(path);
  switch (platform_publish_file_link_place(path, *platform_kept_file_rule(), &end)) {
    case kPlaceFree: return "";
    // A link is followed only to a file of its own name, so that a link put
    // at config.ini never has another file rewritten: the link's end takes
    // the name, or the file takes the link's place.
    case kPlaceOtherName:
      return "make the link's end carry the name " + name + ", or replace the link by the file";
    case kPlaceOthersLink:
    case kPlaceOthersFolder: return "keep " + name + " in a folder of your own, or replace the link by the file";
    case kPlaceNoFolder: return "make that folder available, or replace the link by the file";
    default: return "replace the link by the file";
  }
}

bool ConfigTemporaryNameBlocked(const char *path, std::string *blocked) {
  if (!path) path = "config.ini";
  // A folder with files in it at the temporary name is the player's: the
  // rewrite, which holds the folder's lock and so writes under that name,
  // fails on it, and nothing clears it.
  const std::string tmp = platform_temporary_name(platform_link_target(path).c_str());
  std::string detail;
  if (platform_publish_place(path, *platform_kept_file_rule(), nullptr, &detail) != kPlaceBlocked || detail.rfind(tmp + ": ", 0) != 0)
    return false;
  if (blocked) *blocked = platform_temporary_name(path);
  return true;
}
