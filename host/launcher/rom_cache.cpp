// rom.cfg: where it is, what it names, and its one writer.
//
// The program writes it as one line, a ROM's path and a line end. Anything
// else that stands at its name is said as what it is (a file saved as
// UTF-16, a second line, a path longer than the system opens, a FIFO or a
// folder, a file that may not be read), naming rom.cfg: it is never handed
// to the ROM check as a ROM's path, which would blame the ROM for it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/config_lines.h"
#include "host/config/settings_file.h"
#include "host/config/settings_folder.h"
#include "host/launcher/rom_cache_internal.h"
#include "host/launcher/rom_cache_path.h"
#include "host/launcher/rom_resolve.h"
#include "base/text/text_util.h"
#include "platform/exe_paths.h"
#include "platform/input_file.h"
#include "platform/paths.h"

namespace {
char s_cache_path_override[kPlatformPathCapacity];

// rom.cfg as this program writes it: one line, a path and its line end (a
// CR before it, and an editor's byte-order mark before the path, at most).
// Bytes past that are not read: such a file is no path, whatever it holds.
constexpr size_t kCacheFileLimit = 3 + (kPlatformPathCapacity - 1) + 2;

// What stood at rom.cfg's place at one look.
struct CacheLook {
  bool taken = false;
  std::string path;
  bool regular = false;  // a regular file that was read
  // Something this run cannot read (a file it may not open, a folder): it
  // is the player's, and stays. A FIFO, a device or a socket is neither,
  // and is replaced by a file, never written into.
  bool unread = false;
  std::string problem;   // why it names no ROM's path (empty when it names one, or nothing)
  std::string bytes;
};

// Why bytes of a regular rom.cfg are no ROM's path, in a player's words;
// empty when they are one (or nothing at all). *path receives it, without
// a byte-order mark before it and the line end after it.
std::string cache_text_problem(const std::string &bytes, std::string *path) {
  path->clear();
  // What an emptied file or a crash leaves (blanks, line ends, NUL bytes)
  // names nothing, as a missing file does.
  if (ConfigTextHoldsNothing(bytes.data(), bytes.size())) return "";
  if (const char *encoding = ConfigTextWideEncoding(bytes.data(), bytes.size()))
    return std::string("it is saved as ") + encoding + " (an editor's \"Unicode\"); saved as UTF-8 it is read";
  // Only the first bytes of a longer file were read.
  const bool whole = bytes.size() <= kCacheFileLimit;
  std::string line = bytes.substr(Utf8BomLength(bytes.data(), bytes.size()));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.find('\n') != std::string::npos)
    return "it holds more than the one line of a ROM's path, so it is not this program's";
  if (line.find('\0') != std::string::npos) return "it holds a NUL byte, which no path has";
  if (!whole || line.size() > kPlatformPathCapacity - 1)
    return "its line is longer than the " + std::to_string(kPlatformPathCapacity - 1) + " characters a path may have";
  *path = line;
  return "";
}

// Why something at path that is no regular file, or that cannot be opened,
// cannot be read; errno is the open's.
std::string unreadable_problem(const char *path, PlatformInputStatus status, int error) {
  struct stat st;
  if (status == kInputNotRegular)
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? "it is a folder, not a file"
                                                       : "it is not a regular file but a FIFO, a device or a socket";
  if (error == EACCES || error == EPERM) return "you do not have permission to read it";
  return std::string("it cannot be opened (") + std::strerror(error) + ")";
}

// One look at path: opened without waiting (a FIFO is refused, never read),
// and at most the bytes a path of rom.cfg may have read.
CacheLook look_at_cache(const char *path, std::string *named = nullptr) {
  CacheLook look;
  look.taken = true;
  look.path = path;
  PlatformInputStatus status = kInputMissing;
  FILE *f = platform_open_input(path, "rb", &status);
  const int error = errno;
  look.regular = f != nullptr;
  std::string ignored;
  if (!named) named = &ignored;
  named->clear();
  if (!f) {
    if (status != kInputMissing) look.problem = unreadable_problem(path, status, error);
    struct stat st;
    look.unread = status == kInputCannotOpen || (stat(path, &st) == 0 && S_ISDIR(st.st_mode));
    return look;
  }
  char chunk[1024];
  size_t n;
  while (look.bytes.size() <= kCacheFileLimit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    look.bytes.append(chunk, n);
  if (std::ferror(f)) look.problem = "it cannot be read to its end";
  std::fclose(f);
  if (look.problem.empty()) look.problem = cache_text_problem(look.bytes, named);
  return look;
}

// rom.cfg as this run found it as it began resolving: the file that start-up
// may replace with the ROM it plays.
CacheLook s_cache_seen;

// The rom.cfg beside the executable while the one read and written is
// beside config.ini instead: an install may ship one, or hold one from
// before its folder became read-only.
bool cache_program_copy(char *out, size_t size) {
  return !s_cache_path_override[0] && settings_folder_away() && halvex_exe_dir_path("rom.cfg", out, size);
}
}  // namespace

bool rom_cache_place(char *out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (s_cache_path_override[0]) {
    std::snprintf(out, size, "%s", s_cache_path_override);
    return true;
  }
  // Beside config.ini, in a folder whose path leaves no room for it: refused,
  // never looked for under its name alone, in another folder.
  if (settings_folder_away()) return settings_folder_path("rom.cfg", out, size);
  // An executable's directory that is not known keeps it in the working
  // directory, as it keeps config.ini and the saves.
  if (!halvex_exe_dir_path("rom.cfg", out, size)) std::snprintf(out, size, "rom.cfg");
  return true;
}

void rom_cache_take_look(void) {
  char path[kPlatformPathCapacity];
  s_cache_seen = rom_cache_place(path, sizeof path) ? look_at_cache(path) : CacheLook{};
}

bool rom_cache_candidate(char *out, size_t size, std::string *problem) {
  if (!out || size == 0) return false;
  out[0] = 0;
  problem->clear();
  char path[kPlatformPathCapacity];
  if (!rom_cache_place(path, sizeof path)) return false;
  std::string named;
  CacheLook look = look_at_cache(path, &named);
  char beside[kPlatformPathCapacity];
  // The copy beside the program is read only while config.ini's folder has
  // none at all.
  if (!look.regular && look.problem.empty() && cache_program_copy(beside, sizeof beside) &&
      std::strcmp(beside, path) != 0) {
    look = look_at_cache(beside, &named);
  }
  if (!look.problem.empty()) {
    *problem = look.path + " cannot be read as a ROM's path: " + look.problem;
    return false;
  }
  if (named.empty() || named.size() >= size) return false;
  std::memcpy(out, named.c_str(), named.size() + 1);
  return true;
}

void rom_cache_set_path(const char *path) {
  std::snprintf(s_cache_path_override, sizeof s_cache_path_override, "%s", path ? path : "");
}

int halvex_rom_cache_read(char *out, size_t size) {
  std::string problem;
  return rom_cache_candidate(out, size, &problem) ? 1 : 0;
}

int halvex_rom_cache_write(const char *rom_path) {
  if (!rom_path) return 0;
  char path[kPlatformPathCapacity];
  if (!rom_cache_place(path, sizeof path)) return 0;
  settings_file_sweep(path, "[Launcher]");
  // A caller that did not resolve first replaces the file as it is now.
  if (!s_cache_seen.taken || s_cache_seen.path != path) s_cache_seen = look_at_cache(path);
  const CacheLook &seen = s_cache_seen;
  // Published whole, never opened in place: a cut-short write leaves the
  // previous line, and a FIFO at the name (which an open for writing would
  // wait on) is replaced, not written into. Only what this run read, or
  // nothing, is written over.
  std::string kept;
  SettingsFileWrite write{path, "[Launcher]", kSettingsLeaveForLater};
  const SettingsWriteResult result = settings_file_write(&write, [&](std::string *text) {
    const CacheLook now = look_at_cache(path);
    if ((now.regular || now.unread) && !now.problem.empty()) kept = now.problem;
    else if (now.regular && (!seen.regular || now.bytes != seen.bytes))
      kept = "it changed since this run read it (another copy of the program chose a ROM meanwhile?)";
    if (!kept.empty()) return false;
    // An editor's byte-order mark stays where it put it.
    *text = std::string(kUtf8Bom, Utf8BomLength(now.bytes.data(), now.bytes.size())) + rom_path + "\n";
    return true;
  });
  if (!kept.empty()) std::fprintf(stderr, "[Launcher] %s is kept as it is: %s\n", path, kept.c_str());
  return result == kSettingsWritten ? 1 : 0;
}
