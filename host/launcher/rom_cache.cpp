// rom.cfg: where it is, what it names, and its one writer.
//
// Its first line is the ROM's path (an editor's byte-order mark before it
// skipped, its line end after it), and what follows that line (a note of
// the player's, blank lines) is not read. Anything that stands at its name
// and gives no path there is said as what it is (a file saved as UTF-16, an
// empty first line, one with a NUL byte or longer than the system opens, a
// FIFO or a folder, a file that may not be read), naming rom.cfg: it is
// never handed to the ROM check as a ROM's path, which would blame the ROM
// for it.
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
#include "base/text/wide_text.h"
#include "platform/exe_paths.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "platform/publish_paths.h"

namespace {
char s_cache_path_override[kPlatformPathCapacity];

// How much of rom.cfg is read: its first line and what follows it, which a
// write of another ROM's path keeps. A larger file is judged by its first
// line all the same, but only a file read whole is written over.
constexpr size_t kCacheReadLimit = 64 * 1024;

// rom.cfg's bytes as this program reads them: the mark, the first line, its
// end, and what follows.
struct CacheText {
  size_t mark = 0;       // an editor's UTF-8 byte-order mark before the first line
  std::string line;      // the first line without its line end
  std::string line_end;  // "\n", "\r\n" or "\r" as the file has it; empty when the bytes read hold none
  std::string rest;      // the bytes after the first line's end
};

// The first line ends at a line feed or a carriage return: editors save
// LF, CRLF, or (the old Mac way) a carriage return alone, and a note on the
// next line is never part of the path.
CacheText split_cache_text(const std::string &bytes) {
  CacheText text;
  text.mark = Utf8BomLength(bytes.data(), bytes.size());
  const size_t end = bytes.find_first_of("\r\n", text.mark);
  text.line = bytes.substr(text.mark, (end == std::string::npos ? bytes.size() : end) - text.mark);
  if (end != std::string::npos) {
    size_t after = end + 1;
    if (bytes[end] == '\r' && after < bytes.size() && bytes[after] == '\n') after++;
    text.line_end = bytes.substr(end, after - end);
    text.rest = bytes.substr(after);
  }
  return text;
}

// Why what stands at rom.cfg's name gives no ROM's path, in a player's
// words: whole, for the log and the screen, and in brief, naming rom.cfg,
// for the file picker's title, which a title bar cuts to a few words.
struct CacheProblem {
  std::string whole;  // empty when it names a path, or nothing
  std::string brief;
};

// What stood at rom.cfg's place at one look.
struct CacheLook {
  bool taken = false;
  std::string path;
  bool regular = false;  // a regular file that was read
  bool whole = false;    // ... to its end (no more than kCacheReadLimit bytes)
  // Something this run cannot read (a file it may not open, a folder): it
  // is the player's, and stays. A FIFO, a device or a socket is neither,
  // and is replaced by a file, never written into.
  bool unread = false;
  bool folder = false;   // ... a folder
  CacheProblem problem;
  std::string named;     // the path its first line names (empty when none)
  std::string bytes;
};

bool blank_line(const std::string &line) { return line.find_first_not_of(" \t") == std::string::npos; }

bool something_stands_at(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The ROM's path a first line names. Blanks at its end (an editor's
// trailing spaces) are the path's own where something stands at the path
// as written; where nothing does and something stands at the path without
// them, that is the ROM, as the settings files trim their values. The ROM
// check is never handed a path with blanks that are no file's, which it
// would call a file that may have been moved or deleted.
std::string named_rom_path(const std::string &line) {
  const size_t end = line.find_last_not_of(" \t") + 1;
  if (end == line.size() || something_stands_at(line)) return line;
  const std::string trimmed = line.substr(0, end);
  return something_stands_at(trimmed) ? trimmed : line;
}

// Why bytes of a regular rom.cfg are no ROM's path; none when they are one
// (or nothing at all). *path receives it: the first line, without a
// byte-order mark before it and the line end after it, as named_rom_path
// reads it.
CacheProblem cache_text_problem(const std::string &bytes, bool whole, std::string *path) {
  path->clear();
  // What an emptied file or a crash leaves (blanks, line ends, NUL bytes)
  // names nothing, as a missing file does.
  if (ConfigTextHoldsNothing(bytes.data(), bytes.size())) return {};
  if (const char *encoding = TextWideEncoding(bytes.data(), bytes.size()))
    return {std::string("it is saved as ") + encoding + " (an editor's \"Unicode\"); saved as UTF-8 it is read",
            std::string("rom.cfg is saved as ") + encoding};
  const CacheText text = split_cache_text(bytes);
  if (text.line.find('\0') != std::string::npos)
    return {"its first line holds a NUL byte, which no path has", "rom.cfg's first line holds a NUL byte"};
  // A first line whose end was not read runs past everything read.
  if ((text.line_end.empty() && !whole) || text.line.size() > kPlatformPathCapacity - 1)
    return {"its first line is longer than the " + std::to_string(kPlatformPathCapacity - 1) +
                " characters a path may have",
            "rom.cfg's first line is too long for a path"};
  if (blank_line(text.line))
    return {"its first line is empty, and the ROM's path is read from the first line alone",
            "rom.cfg's first line is empty"};
  *path = named_rom_path(text.line);
  return {};
}

// Why something at path that is no regular file, or that cannot be opened,
// cannot be read; errno is the open's.
CacheProblem unreadable_problem(const char *path, PlatformInputStatus status, int error) {
  struct stat st;
  if (status == kInputNotRegular)
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode)
               ? CacheProblem{"it is a folder, not a file", "rom.cfg is a folder"}
               : CacheProblem{"it is not a regular file but a FIFO, a device or a socket",
                              "rom.cfg is not a regular file"};
  if (error == EACCES || error == EPERM)
    return {"you do not have permission to read it", "no permission to read rom.cfg"};
  return {std::string("it cannot be opened (") + std::strerror(error) + ")", "rom.cfg cannot be opened"};
}

// One look at path: opened without waiting (a FIFO is refused, never read),
// and no more than kCacheReadLimit bytes read (and one chunk past them, which
// tells a larger file).
CacheLook look_at_cache(const char *path) {
  CacheLook look;
  look.taken = true;
  look.path = path;
  PlatformInputStatus status = kInputMissing;
  FILE *f = platform_open_input(path, "rb", &status);
  const int error = errno;
  look.regular = f != nullptr;
  if (!f) {
    if (status != kInputMissing) look.problem = unreadable_problem(path, status, error);
    struct stat st;
    look.folder = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    look.unread = status == kInputCannotOpen || look.folder;
    return look;
  }
  char chunk[1024];
  size_t n;
  while (look.bytes.size() <= kCacheReadLimit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    look.bytes.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  look.whole = look.bytes.size() <= kCacheReadLimit;
  if (failed) {
    // What could not be read is not known, and so not written over.
    look.problem = {"it cannot be read to its end", "rom.cfg cannot be read to its end"};
    look.unread = true;
    return look;
  }
  look.problem = cache_text_problem(look.bytes, look.whole, &look.named);
  return look;
}

// rom.cfg as this run found it as it began resolving: the file that start-up
// may replace with the ROM it plays.
CacheLook s_cache_seen;
// The file picker was opened with rom.cfg's problem in brief in its title.
bool s_cache_said_in_brief;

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

void rom_cache_said_in_brief(void) { s_cache_said_in_brief = true; }

void rom_cache_take_look(void) {
  s_cache_said_in_brief = false;
  char path[kPlatformPathCapacity];
  s_cache_seen = rom_cache_place(path, sizeof path) ? look_at_cache(path) : CacheLook{};
}

bool rom_cache_candidate(char *out, size_t size, std::string *problem, std::string *brief) {
  if (problem) problem->clear();
  if (brief) brief->clear();
  if (!out || size == 0) return false;
  out[0] = 0;
  char path[kPlatformPathCapacity];
  if (!rom_cache_place(path, sizeof path)) return false;
  CacheLook look = look_at_cache(path);
  char beside[kPlatformPathCapacity];
  // The copy beside the program is read only while config.ini's folder has
  // none at all.
  if (!look.regular && look.problem.whole.empty() && cache_program_copy(beside, sizeof beside) &&
      std::strcmp(beside, path) != 0) {
    look = look_at_cache(beside);
  }
  if (!look.problem.whole.empty()) {
    if (problem) *problem = look.path + " cannot be read as a ROM's path: " + look.problem.whole;
    if (brief) *brief = look.problem.brief;
    return false;
  }
  if (look.named.empty() || look.named.size() >= size) return false;
  std::memcpy(out, look.named.c_str(), look.named.size() + 1);
  return true;
}

void rom_cache_set_path(const char *path) {
  std::snprintf(s_cache_path_override, sizeof s_cache_path_override, "%s", path ? path : "");
}

int halvex_rom_cache_read(char *out, size_t size) { return rom_cache_candidate(out, size, nullptr, nullptr) ? 1 : 0; }

int halvex_rom_cache_write(const char *rom_path) { return halvex_rom_cache_remember(rom_path, nullptr, 0); }

int halvex_rom_cache_remember(const char *rom_path, char *notice, size_t notice_size) {
  if (notice && notice_size) notice[0] = 0;
  if (!rom_path) return 0;
  char path[kPlatformPathCapacity];
  if (!rom_cache_place(path, sizeof path)) return 0;
  settings_file_sweep(path, "[Launcher]", kReplaceLinks);
  // A caller that did not resolve first replaces the file as it is now.
  if (!s_cache_seen.taken || s_cache_seen.path != path) s_cache_seen = look_at_cache(path);
  const CacheLook &seen = s_cache_seen;
  // Published whole, never opened in place: a cut-short write leaves the
  // previous file, and a FIFO at the name (which an open for writing would
  // wait on) is replaced, not written into. Only what this run read, or
  // nothing, is written over. The file is the program's own record: a link
  // at its name (a save pack's, another user's, a mistake) is replaced by
  // it, never written through, and what it leads to stays as it is.
  std::string kept, replaced, linked;
  const char *unread = nullptr;  // what the screen calls what stands there, when it cannot be read
  SettingsFileWrite write{path, "[Launcher]", kSettingsLeaveForLater};
  write.links = kReplaceLinks;
  const SettingsWriteResult result = settings_file_write(&write, [&](std::string *text) {
    if (const std::string target = platform_link_target(path); target != path) {
      linked = target;
      *text = std::string(rom_path) + "\n";
      return true;
    }
    const CacheLook now = look_at_cache(path);
    if (now.unread) {
      kept = now.problem.whole;
      unread = now.folder ? "is a folder" : "cannot be read";
      return false;
    }
    const bool names_path = now.regular && now.problem.whole.empty() && !now.named.empty();
    // It names this ROM already: left as it is, with what follows its first
    // line.
    if (names_path && now.named == rom_path) return false;
    if (now.regular && (!seen.regular || now.whole != seen.whole || now.bytes != seen.bytes)) {
      kept = "it changed since this run read it (another copy of the program chose a ROM meanwhile?)";
      return false;
    }
    if (names_path) {
      // Its first line is this program's; what follows is the player's and
      // stays, byte for byte, behind the line end the file uses.
      if (!now.whole) {
        kept = "it is larger than the " + std::to_string(kCacheReadLimit / 1024) +
               " KiB this program reads of it, so the lines after its first are not known";
        return false;
      }
      const CacheText old = split_cache_text(now.bytes);
      *text = now.bytes.substr(0, old.mark) + rom_path + (old.line_end.empty() ? "\n" : old.line_end) + old.rest;
      return true;
    }
    // Nothing there, nothing but blanks, or something that could not be read
    // as a path (a FIFO too): replaced whole. An editor's byte-order mark
    // stays where it put it.
    replaced = now.problem.whole;
    *text = std::string(kUtf8Bom, Utf8BomLength(now.bytes.data(), now.bytes.size())) + rom_path + "\n";
    return true;
  });
  static const char kNotRemembered[] = "this ROM is not remembered for the next start";
  if (!kept.empty())
    std::fprintf(stderr, "[Launcher] %s is kept as it is: %s%s%s\n", path, kept.c_str(), unread ? "; " : "",
                 unread ? kNotRemembered : "");
  if (result == kSettingsWritten && !linked.empty())
    std::fprintf(stderr, "[Launcher] %s was a link to %s: a file naming this ROM takes its place, and %s is kept as it "
                 "is\n", path, linked.c_str(), linked.c_str());
  if (result == kSettingsWritten && !replaced.empty())
    std::fprintf(stderr, "[Launcher] %s could not be read as a ROM's path (%s); this ROM's path takes its place\n",
                 path, replaced.c_str());
  std::string said;
  // The picker's title said rom.cfg's problem in brief; now that a ROM
  // plays, the screen says it whole.
  if (result == kSettingsWritten && !replaced.empty() && s_cache_said_in_brief)
    said = "rom.cfg could not be read as a ROM's path (" + replaced + "); this ROM's path takes its place";
  if (unread) {
    said = std::string("rom.cfg ") + unread + ": " + kNotRemembered;
  } else if (result == kSettingsNotWritten) {
    const std::string why = platform_publish_failure_reason(write.failure);
    std::fprintf(stderr, "[Launcher] %s cannot be written (%s); %s\n", path, why.c_str(), kNotRemembered);
    said = "rom.cfg cannot be written (" + why + "): " + kNotRemembered;
  }
  if (notice && notice_size) std::snprintf(notice, notice_size, "%s", said.c_str());
  return result == kSettingsWritten ? 1 : 0;
}
