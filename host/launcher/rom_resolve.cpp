// ROM resolution: explicit path, rom.cfg, then the dialog, each checked by a
// validator; the accepted path is remembered in rom.cfg.
#include "host/launcher/rom_resolve.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "console/cart.h"
#include "host/config/settings_folder.h"
#include "host/launcher/rom_cache_internal.h"
#include "host/message_box.h"
#include "platform/dialogs.h"
#include "platform/exe_paths.h"
#include "platform/input_file.h"

namespace {
LauncherDialogs s_dialogs;

// Never equal to a computed digest: lets the identity check classify a file
// (empty, archive) when the request expects nothing.
const char kNoDigest[] = "----------------------------------------------------------------";

void message_box(const char *title, const char *message) {
  if (s_dialogs.message_box) s_dialogs.message_box(title, message);
  else halvex_message_box(title, message);
}

// What one identity resolution is asked to do with what it accepts: a
// caller that holds back the box about an accepted ROM and keeps the bytes
// the check read passes its record; without one, the box shows at once and
// the bytes go.
struct IdentityCheck {
  const RomIdentity *request;
  RomAccepted *accepted;  // null: nothing is kept
};

// A box about a ROM that is accepted: shown at once, or kept for the caller.
void accept_box(RomAccepted *accepted, const char *title, const char *message) {
  if (!accepted) {
    message_box(title, message);
    return;
  }
  accepted->box_held = true;
  std::snprintf(accepted->box_title, sizeof accepted->box_title, "%s", title);
  std::snprintf(accepted->box_message, sizeof accepted->box_message, "%s", message);
}

const char *caption_of(int code) {
  switch (code) {
    case kRomIdentity_KnownOther: return "Wrong ROM";
    case kRomIdentity_Unknown: return "ROM not recognized";
    case kRomIdentity_Archive: return "Archive, not a ROM";
    default: return "ROM unreadable";
  }
}

void copy_cut(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text); }

void make_absolute_into(const char *path, char *out, size_t size) {
  if (!halvex_abspath(path, out, size)) copy_cut(out, size, path);
}

// A candidate file as the launcher reads it: once, through one open. A file
// of a size no ROM has is not read whole (a wrong file of a gigabyte costs a
// few bytes, not seconds and memory): only its first bytes, which tell an
// archive whatever its size. The bytes of the file that is accepted are the
// ROM start-up builds the console from.
struct CandidateFile {
  bool opened;
  uint64_t size;   // the file's length, as the open file gives it
  uint8_t *bytes;  // the whole file, or only its head when its size is refused
  size_t length;   // bytes held
  bool whole;
};

CandidateFile read_candidate(const char *path) {
  CandidateFile c = {};
  FILE *f = platform_open_input(path, "rb");
  if (!f) return c;
  c.opened = true;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size >= 0) {
    c.size = (uint64_t)st.st_size;
    // An empty file is the identity check's to tell ("This file is empty").
    c.whole = c.size == 0 || (c.size >= kMinRomImageSize && c.size <= kMaxRomImageSize);
    const size_t want = c.whole ? (size_t)c.size : 8;
    // One byte more than the file holds: a file that grew since its length
    // was taken reads as cut short, never as a different ROM.
    c.bytes = (uint8_t *)std::malloc(want + 1);
    if (c.bytes) c.length = std::fread(c.bytes, 1, want + 1, f);
    if (!c.bytes || (c.whole && c.length != want)) {
      std::free(c.bytes);
      c = CandidateFile{true, c.size, nullptr, 0, c.whole};
    } else if (!c.whole && c.length > want) {
      c.length = want;
    }
  }
  std::fclose(f);
  return c;
}

void candidate_free(CandidateFile *c) {
  std::free(c->bytes);
  c->bytes = nullptr;
  c->length = 0;
}

// The accepted file's bytes go to the caller's record, or are freed.
void keep_accepted(CandidateFile *c, RomAccepted *accepted) {
  if (accepted) {
    std::free(accepted->bytes);
    accepted->bytes = c->bytes;
    accepted->size = c->bytes ? c->length : 0;
    *c = CandidateFile{};
  }
  candidate_free(c);
}

// Why the console cannot load the bytes, when it cannot. `header` receives
// the signs of the header loading would go by.
bool rom_bytes_refused(const CandidateFile &c, char *why, size_t cap, CartHeaderSigns *header) {
  *header = CartHeaderSigns{};
  header->plausible = true;
  if (!c.bytes || !c.whole) return false;
  if (snes_rom_refused(c.bytes, c.length, why, cap)) return true;
  snes_rom_header_signs(c.bytes, c.length, header);
  return false;
}

bool is_folder(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A file of a size no ROM has is refused before it is read whole or hashed.
// The caller's message and caption.
void size_refusal(const CandidateFile &c, const char **caption, char *message, size_t size) {
  if (c.size < kMinRomImageSize) {
    *caption = "ROM too small";
    std::snprintf(message, size, "This file is %llu %s, smaller than any SNES ROM (at least %u bytes).",
                  (unsigned long long)c.size, c.size == 1 ? "byte" : "bytes", (unsigned)kMinRomImageSize);
    return;
  }
  *caption = "ROM too large";
  std::snprintf(message, size,
                "This file is %llu bytes, larger than any SNES ROM (at most %u bytes: 8 MiB and a 512-byte "
                "copier header).",
                (unsigned long long)c.size, (unsigned)kMaxRomImageSize);
}

// An archive is told as one whatever its size (its first bytes say so).
bool archive_by_head(const CandidateFile &c, const char *title, const char *hint, char *message, size_t size) {
  RomIdentityResult result;
  char text[1536];
  if (!c.bytes || snes_rom_identity_check_image(c.bytes, c.length < 8 ? c.length : 8, nullptr, 0, kNoDigest, title,
                                                hint, &result, text, sizeof text) != kRomIdentity_Archive)
    return false;
  std::snprintf(message, size, "%s", text);
  return true;
}

// "x", "x and y", "x, y and z" of the parts, each after the article.
std::string word_list(const char *article, const std::vector<const char *> &parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) text += i + 1 == parts.size() ? " and " : ", ";
    text += std::string(article) + parts[i];
  }
  return text;
}

// What the header loading would go by shows and lacks, in a player's words.
std::string header_findings(const CartHeaderSigns &s) {
  const struct {
    bool shown;
    const char *what;
  } signs[] = {
      {s.title, "printable title"},
      {s.map_byte, "map byte of a known layout"},
      {s.reset_to_code, "reset vector that leads to code"},
      {s.checksum_pair, "checksum and complement that agree"},
  };
  std::vector<const char *> found, missing;
  for (const auto &sign : signs) (sign.shown ? found : missing).push_back(sign.what);
  char place[96];
  std::snprintf(place, sizeof place, "Where loading looks for its cartridge header (offset 0x%X), it finds ",
                (unsigned)s.offset);
  std::string text = place + word_list("a ", found);
  if (!found.empty() && !missing.empty()) text += ", but ";
  return text + word_list("no ", missing) + ".";
}

// Said before play and played all the same: the check cannot be sure.
void warn_not_snes(const char *path, const CartHeaderSigns &header, RomAccepted *accepted) {
  char box[kRomBoxMessageSize];
  std::snprintf(box, sizeof box,
                "This file may not be a SNES ROM. %s It is played all the same; its saves are kept in a folder "
                "of its own, and it is not remembered for the next start.\n\nFile: %s",
                header_findings(header).c_str(), path);
  std::fprintf(stderr, "[Launcher] Maybe not a SNES ROM: '%s'\n", path);
  accept_box(accepted, "Maybe not a SNES ROM", box);
}

int validate_identity(const char *path, int is_explicit, const void *check) {
  const IdentityCheck *context = (const IdentityCheck *)check;
  static const RomIdentity kEmpty = {};
  const RomIdentity *request = context->request ? context->request : &kEmpty;
  RomAccepted *accepted = context->accepted;
  const char *title = request->title && *request->title ? request->title : "This game";
  bool expecting = request->expected_sha256 && *request->expected_sha256;
  char message[1536];
  if (is_explicit && is_folder(path)) {
    // Otherwise told as a file that could not be read ("moved or deleted").
    std::snprintf(message, sizeof message,
                  "This is a folder, not a ROM file. Give the path of the .sfc or .smc file inside it.");
    std::fprintf(stderr, "[Launcher] Folder, not a ROM: '%s'\n[Launcher] %s\n", path, message);
    char box[kRomBoxMessageSize];
    std::snprintf(box, sizeof box, "%s\n\nFolder: %s", message, path);
    message_box("Folder, not a ROM", box);
    return 0;
  }
  CandidateFile file = read_candidate(path);
  int code;
  if (file.opened && !file.whole) {
    const char *size_caption = nullptr;
    size_refusal(file, &size_caption, message, sizeof message);
    if (!archive_by_head(file, title, request->hint, message, sizeof message)) {
      candidate_free(&file);
      std::fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", size_caption, path, message);
      char box[kRomBoxMessageSize];
      if (is_explicit) std::snprintf(box, sizeof box, "%s\n\nFile: %s", message, path);
      else std::snprintf(box, sizeof box, "%s\n\nPlease select the correct ROM file.", message);
      message_box(size_caption, box);
      return 0;
    }
    code = kRomIdentity_Archive;
  } else {
    RomIdentityResult result;
    code = snes_rom_identity_check_read(path, file.bytes, file.length, request->rows, request->row_count,
                                        expecting ? request->expected_sha256 : kNoDigest, title, request->hint,
                                        &result, message, sizeof message);
  }
  // Without an expectation any dump will do, but an empty, unreadable or
  // archive file is still no ROM.
  if (!expecting && code != kRomIdentity_Archive && code != kRomIdentity_Unreadable) code = kRomIdentity_Expected;
  // A wrong or unknown dump named on purpose is the user's call; a file that
  // is no ROM at all would only fail later.
  bool unverified = is_explicit && (code == kRomIdentity_KnownOther || code == kRomIdentity_Unknown);
  const char *caption = caption_of(code);
  if (code == kRomIdentity_Expected || unverified) {
    char why[128];
    CartHeaderSigns header;
    if (!rom_bytes_refused(file, why, sizeof why, &header)) {
      if (code == kRomIdentity_Expected) {
        if (accepted) accepted->no_header = !header.plausible;
        if (!header.plausible) warn_not_snes(path, header, accepted);
        keep_accepted(&file, accepted);
        return 1;
      }
    } else {
      // A file the console cannot load is refused whatever dump it is, so
      // that rom.cfg never remembers it.
      unverified = false;
      caption = "ROM cannot be loaded";
      std::snprintf(message, sizeof message, "This file cannot be loaded as a SNES ROM: %s.", why);
    }
  }
  std::fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", caption, path, message);
  char box[kRomBoxMessageSize];
  if (unverified) {
    std::fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    std::snprintf(box, sizeof box, "%s\n\nContinuing anyway with an unverified ROM.", message);
    accept_box(accepted, caption, box);
    keep_accepted(&file, accepted);
    return 1;
  }
  const bool opened = file.opened;
  candidate_free(&file);
  if (is_explicit) {
    // The path came from the command line: start-up ends after this box, so
    // it names the file.
    std::snprintf(box, sizeof box, "%s\n\nFile: %s", message, path);
    message_box(caption, box);
    return 0;
  }
  if (code == kRomIdentity_Unreadable && !opened) return 0;
  std::snprintf(box, sizeof box, "%s\n\nPlease select the correct ROM file.", message);
  message_box(caption, box);
  return 0;
}

int validate_crc(const char *path, int is_explicit, const void *check) {
  uint32_t expected = *(const uint32_t *)check;
  if (halvex_rom_verify_crc32(path, expected)) return 1;
  if (is_explicit && halvex_rom_is_readable(path)) {
    std::fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
    return 1;
  }
  return 0;
}

struct ShaTable {
  const uint8_t (*table)[32];
  int count;
};

int validate_sha_multi(const char *path, int is_explicit, const void *check) {
  const ShaTable *t = (const ShaTable *)check;
  if (!halvex_rom_is_readable(path)) {
    if (!is_explicit) std::fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", path);
    return 0;
  }
  if (t->count > 0 && halvex_rom_match_sha256(path, t->table, t->count) < 0)
    std::fprintf(stderr,
                 "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may "
                 "misbehave.\n",
                 path);
  return 1;
}

// rom.cfg is the caller's to write, once the ROM has loaded: a file that
// passes the check and then fails to load must not come back on every start.
int accept(const char *out) {
  std::printf("[Launcher] ROM: %s\n", out);
  return 1;
}
}  // namespace

void halvex_launcher_set_dialogs(const LauncherDialogs *dialogs) {
  s_dialogs = dialogs ? *dialogs : LauncherDialogs{};
}

// The picker's title: "Select SNES ROM", and, when rom.cfg named no ROM,
// why in brief beside it ("rom.cfg is saved as UTF-16"): the player who is
// asked at every start learns there what to put right. A title bar shows
// some sixty characters (a Wayland one cuts the rest), so the whole reason
// is in the log, and on screen once a ROM plays. The reason is the
// program's own words (no byte of rom.cfg's text), and the title begins
// with the fixed words, so that it is never taken for an option; a line
// break (none is expected) becomes a blank.
static std::string pick_title(const std::string &cache_brief) {
  std::string title = "Select SNES ROM";
  if (cache_brief.empty()) return title;
  title += " \xE2\x80\x94 " + cache_brief;
  for (char &c : title)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
  return title;
}

static PlatformPick pick_rom(char *out, size_t size, const std::string &cache_brief) {
  if (!out || size == 0) return kPickCancelled;
  out[0] = 0;
  if (s_dialogs.pick_file) {
    const int picked = s_dialogs.pick_file(out, size);
    return picked > 0 ? kPickChosen : picked == 0 ? kPickCancelled : kPickUnavailable;
  }
  static const PlatformFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
                                                {"All Files (*.*)", "*.*"}};
  return platform_pick_open_file_status(pick_title(cache_brief).c_str(), kFilters, 2, out, size);
}

int halvex_pick_rom_file(char *out, size_t size) { return pick_rom(out, size, "") == kPickChosen ? 1 : 0; }

RomSizeVerdict halvex_rom_size_check(const char *path, uint64_t *size) {
  struct stat st;
  if (size) *size = 0;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kRomSizeUnknown;
  if (size) *size = (uint64_t)st.st_size;
  if ((uint64_t)st.st_size < kMinRomImageSize) return kRomSizeTooSmall;
  if ((uint64_t)st.st_size > kMaxRomImageSize) return kRomSizeTooLarge;
  return kRomSizeOk;
}

int halvex_rom_is_readable(const char *path) {
  return path && platform_input_status(path) == kInputOpened ? 1 : 0;
}

int rom_image_load(const char *path, RomImage *image) {
  if (!image) return 0;
  *image = RomImage{};
  FILE *f = path ? platform_open_input(path, "rb") : nullptr;
  if (!f) {
    std::fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "");
    return 0;
  }
  long length = -1;
  // A file larger than any ROM is refused before it is read (the helper
  // opened a regular file only).
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && (uint64_t)st.st_size <= kMaxRomImageSize && std::fseek(f, 0, SEEK_END) == 0)
    length = std::ftell(f);
  uint8_t *buffer = length > 0 ? (uint8_t *)std::malloc((size_t)length) : nullptr;
  bool ok = buffer && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buffer, 1, (size_t)length, f) == (size_t)length;
  std::fclose(f);
  if (!ok) {
    std::free(buffer);
    return 0;
  }
  size_t skip = (size_t)length % 1024 == 512 ? 512 : 0;
  image->buffer = buffer;
  image->rom = buffer + skip;
  image->size = (size_t)length - skip;
  return 1;
}

void rom_image_free(RomImage *image) {
  if (!image) return;
  std::free(image->buffer);
  *image = RomImage{};
}

int halvex_rom_verify_crc32(const char *path, uint32_t expected) {
  if (expected == 0) return 1;
  RomImage image;
  if (!rom_image_load(path, &image)) return 0;
  uint32_t got = crc32_compute(image.rom, image.size);
  rom_image_free(&image);
  if (got == expected) return 1;
  char message[256];
  std::snprintf(message, sizeof message,
                "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.",
                expected, got);
  std::fprintf(stderr, "[Launcher] %s\n", message);
  message_box("Wrong ROM", message);
  return 0;
}

int halvex_rom_verify_sha256(const char *path, const uint8_t *expected) {
  if (!expected) return 1;
  RomImage image;
  if (!rom_image_load(path, &image)) return 0;
  uint8_t got[32];
  sha256_compute(image.rom, image.size, got);
  rom_image_free(&image);
  if (!std::memcmp(got, expected, 32)) return 1;
  char want_hex[65], got_hex[65], message[400];
  digest_hex(expected, 32, want_hex);
  digest_hex(got, 32, got_hex);
  std::snprintf(message, sizeof message,
                "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.", want_hex,
                got_hex);
  std::fprintf(stderr, "[Launcher] %s\n", message);
  message_box("Wrong ROM", message);
  return 0;
}

int halvex_rom_match_sha256(const char *path, const uint8_t (*table)[32], int count) {
  RomImage image;
  if (!rom_image_load(path, &image)) return -1;
  uint8_t got[32];
  sha256_compute(image.rom, image.size, got);
  rom_image_free(&image);
  for (int i = 0; table && i < count; i++)
    if (!std::memcmp(got, table[i], 32)) return i;
  char got_hex[65];
  digest_hex(got, 32, got_hex);
  std::fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", got_hex);
  return -1;
}

// Without a picker, or with one that was ended before the player answered
// (the desktop's session ending, a kill), a program started from the
// desktop would end with no window and the reason only on a terminal nobody
// sees: a box says why no ROM was taken and how to give one. A cancelled
// picker needs none: the player chose to. A rom.cfg that names no ROM's
// path is said first, as the reason none was taken from it.
static void no_rom_box(const char *program, const std::string &cache_problem, PlatformPick picked) {
  char cache[kPlatformPathCapacity];
  const bool have_cache = rom_cache_place(cache, sizeof cache);
  std::string why = picked == kPickEnded ? "the file picker ended without a choice"
                                         : "there is no file picker (zenity or kdialog) to choose one";
  std::string box = "No ROM was given, and ";
  if (!cache_problem.empty()) {
    box += cache_problem + ".\n\n";
    why[0] = (char)std::toupper((unsigned char)why[0]);
  }
  box += why + ".\n\nStart the program with the ROM's path:\n";
  box += std::string(program) + " path/to/game.sfc";
  if (have_cache) box += "\n\nor write the ROM's path as the only line of " + std::string(cache);
  message_box("No ROM given", box.c_str());
}

void halvex_launcher_show_accepted_box(RomAccepted *accepted) {
  if (!accepted || !accepted->box_held) return;
  accepted->box_held = false;
  message_box(accepted->box_title, accepted->box_message);
}

int resolve_rom_common(int argc, char **argv, char *out, size_t size, RomValidator validator, const void *check) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  char cache[kPlatformPathCapacity];
  if (!rom_cache_place(cache, sizeof cache))
    std::fprintf(stderr,
                 "[Launcher] rom.cfg cannot be kept in %s: its path would be longer than the %d characters a path "
                 "may have; no ROM is remembered\n",
                 settings_folder_name(), (int)kPlatformPathCapacity - 1);
  rom_cache_take_look();
  for (int i = 1; i < argc && argv; i++) {
    const char *a = argv[i];
    if (!a || !*a || a[0] == '-') continue;
    if (!halvex_abspath(a, out, size) && std::strlen(a) >= size) {
      // Longer than any path the system opens: judged as given, never cut
      // to another name, so that the box says why it cannot be read.
      out[0] = 0;
      validator(a, 1, check);
      return 0;
    }
    if (!out[0]) copy_cut(out, size, a);
    if (!validator(out, 1, check)) {
      out[0] = 0;
      return 0;
    }
    return accept(out);
  }
  char candidate[kPlatformPathCapacity];
  // rom.cfg's own problems are said as its own, never handed to the ROM
  // check as a path, which would blame a ROM for them; the picker that asks
  // in its place says why in its title.
  std::string cache_problem, cache_brief;
  bool have = rom_cache_candidate(candidate, sizeof candidate, &cache_problem, &cache_brief);
  if (!cache_problem.empty()) std::fprintf(stderr, "[Launcher] %s\n", cache_problem.c_str());
  for (;;) {
    if (!have) {
      if (!cache_brief.empty()) rom_cache_said_in_brief();
      const PlatformPick picked = pick_rom(candidate, sizeof candidate, cache_brief);
      if (picked == kPickUnavailable || picked == kPickEnded)
        no_rom_box(argc > 0 && argv && argv[0] ? argv[0] : "halvex", cache_problem, picked);
      if (picked != kPickChosen) break;
    }
    have = false;
    make_absolute_into(candidate, out, size);
    if (validator(out, 0, check)) return accept(out);
    out[0] = 0;
  }
  out[0] = 0;
  std::fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  return 0;
}

int halvex_launcher_resolve_rom_identity(int argc, char **argv, char *out, size_t size, const RomIdentity *request) {
  const IdentityCheck check = {request, nullptr};
  return resolve_rom_common(argc, argv, out, size, validate_identity, &check);
}

int halvex_launcher_resolve_rom_accepted(int argc, char **argv, const RomIdentity *request, RomAccepted *accepted) {
  if (!accepted) return 0;
  *accepted = RomAccepted{};
  const IdentityCheck check = {request, accepted};
  if (resolve_rom_common(argc, argv, accepted->path, sizeof accepted->path, validate_identity, &check)) return 1;
  // A rejected candidate keeps nothing; bytes and box belong to the accepted
  // one alone.
  std::free(accepted->bytes);
  *accepted = RomAccepted{};
  return 0;
}

int halvex_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected_crc32) {
  return resolve_rom_common(argc, argv, out, size, validate_crc, &expected_crc32);
}

int halvex_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size, const uint8_t *expected) {
  char text[65];
  RomIdentity request = {};
  if (expected) {
    digest_hex(expected, 32, text);
    request.expected_sha256 = text;
  }
  const IdentityCheck check = {&request, nullptr};
  return resolve_rom_common(argc, argv, out, size, validate_identity, &check);
}

int halvex_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                             const uint8_t (*table)[32], int count) {
  ShaTable t = {table, count};
  return resolve_rom_common(argc, argv, out, size, validate_sha_multi, &t);
}
