#include "runtime/state/save_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/digest/digest.h"
#include "platform/platform.h"
#include "platform/file_info.h"
#include "platform/file_stamp.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "runtime/game_info.h"
#include "runtime/console_globals.h"
#include "runtime/state/rom_tag.h"
#include "runtime/state/save_digest.h"
#include "runtime/state/save_failure.h"

// Battery RAM holds what this run read from its file (or there was none).
static bool s_sram_read;
// The file whose bytes battery RAM started with; "" when it started empty.
static std::string s_sram_played;
// The battery save is a link into a folder that was not there when it was
// read (an unmounted drive): that folder; "" when none.
static std::string s_sram_unreachable;
// The battery save was shorter than battery RAM when it was read: its
// length; -1 when it was whole, missing or unreadable.
static long s_sram_short = -1;
// The battery save was longer than battery RAM when it was read: its
// length; -1 otherwise.
static long s_sram_long = -1;
// The word of the name the battery save this run read moves to when the
// session's battery save replaces it (RtlSramKeepApartWhenReplaced); "" for
// the backup.
static std::string s_sram_set_aside;
// What this run saw at its saves' names (RtlRunSaw), and so what the
// start's reading of the battery save found there (RtlSramReadStatus).
static SaveRunEvidence s_run_saw;
static SaveSeen &s_sram_seen = s_run_saw.battery;

// A root nested below missing folders is created with its parents rather
// than failing the first write.
static bool ensure_root(const char *root) { return platform_make_dirs(root); }

bool RtlMakeSaveRoots(void) {
  bool ok = ensure_root(RtlSaveRoot());
  if (RtlHasOwnQuickSaveRoot()) ok = ensure_root(RtlQuickSaveRoot()) && ok;
  return ok;
}


static bool say_why(char *why, size_t size, const char *root, int error) {
  if (why && size)
    std::snprintf(why, size, "%s: %s", root, error ? std::strerror(error) : "the probe file could not be written");
  return false;
}

// The probes of a folder go by the first of kSaveProbeNames whose name and
// temporary name hold no folder: a folder of the player's there is not the
// probe's to clear, and says nothing of whether the folder takes a save.

static bool holds_folder(const std::string &path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// A publish clears an empty folder at its temporary name, never one with
// files in it; nothing but a file can be renamed onto the name itself. In a
// folder a link leads to, whatever is left at the name (a link, a FIFO: the
// player's) is theirs too.
static bool probe_name_held(const std::string &path, bool save_root) {
  std::error_code ec;
  const std::string tmp = platform_temporary_name(path.c_str());
  return holds_folder(path) || (holds_folder(tmp) && !std::filesystem::is_empty(tmp, ec)) ||
         (!save_root && platform_name_taken(path.c_str()));
}

// Publishes `bytes` zeros in folder the way every save reaches the disk (a
// temporary file pushed to the disk and renamed into place), so it fails
// wherever a save would, and removes it. What an earlier probe left at its
// name goes first: in a save root anything (never followed; an empty folder
// too), in a folder a link leads to only a plain file. False with the reason
// in *error when the folder refused it.
static bool probe_folder(const std::string &folder, size_t bytes, bool save_root, int *error) {
  std::string probe;
  const SaveEntry earlier = save_root ? kSaveEntryAny : kSaveEntryPlainFile;
  for (const char *name : kSaveProbeNames) {
    const std::string path = folder + "/" + name;
    // Removed on the walk of its name, in the folder that walk holds.
    if (platform_name_taken(path.c_str())) platform_save_remove(RtlSaveRecordName(folder.c_str(), name), earlier);
    if (!probe_name_held(path, save_root)) {
      probe = path;
      break;
    }
  }
  *error = 0;
  if (probe.empty()) {
    // Every name is the player's: the folder's own rights say it.
    if (platform_dir_writable(folder.c_str())) return true;
    *error = EACCES;
    return false;
  }
  std::vector<uint8_t> zeros(bytes);
  errno = 0;
  // The probe is the program's own: never written through a link.
  const std::string probe_name = probe.substr(folder.size() + 1);
  const SaveName probe_save = RtlSaveRecordName(folder.c_str(), probe_name.c_str());
  const bool published = platform_publish_save(probe_save, zeros.data(), zeros.size()) == kPublished;
  *error = published ? 0 : errno ? errno : EIO;
  platform_save_remove(probe_save, kSaveEntryPlainFile);
  return published;
}

static bool probe_root(const char *root, size_t bytes, char *why, size_t size) {
  errno = 0;
  // Another user's link on the way is theirs: nothing is made through it;
  // and another user's folder, on the way or the root itself, is never
  // entered: nothing is made in it.
  bool folder = false;
  if (const std::string link = platform_others_link_on_the_way(root, &folder); !link.empty()) {
    if (why && size)
      std::snprintf(why, size, "%s: %s", link.c_str(),
                    platform_link_refusal_words(folder ? kPlaceOthersFolder : kPlaceOthersLink, link.c_str()));
    return false;
  }
  if (!ensure_root(root)) {
    // A root that exists and is no folder fails its mkdir with "exists".
    const int error = errno;
    return say_why(why, size, root, platform_file_exists(root) || !error ? ENOTDIR : error);
  }
  int error = 0;
  return probe_folder(root, bytes, true, &error) || say_why(why, size, root, error);
}

bool RtlSaveRootOthersLink(std::string *link, bool *folder) {
  for (const char *root : {RtlSaveRoot(), RtlHasOwnQuickSaveRoot() ? RtlQuickSaveRoot() : nullptr}) {
    bool is_folder = false;
    const std::string found = root ? platform_others_link_on_the_way(root, &is_folder) : std::string();
    if (found.empty()) continue;
    if (link) *link = found;
    if (folder) *folder = is_folder;
    return true;
  }
  return false;
}

bool RtlSaveDirWritable(char *why, size_t size) {
  if (why && size) why[0] = 0;
  const size_t bytes = g_sram && g_sram_size > 4096 ? (size_t)g_sram_size : 4096;
  if (!probe_root(RtlSaveRoot(), bytes, why, size)) return false;
  return !RtlHasOwnQuickSaveRoot() || probe_root(RtlQuickSaveRoot(), bytes, why, size);
}

static std::string folder_of(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

SaveName RtlSramBackupOf(const SaveName &save) { return RtlSaveNameBeside(save, ".bak"); }

// The backup is the program's own rotation of the previous save. A file the
// player keeps under its name (read-only, or another user's in a shared
// folder) stays as it is; the save is then replaced without a backup, in the
// one rename that moves the new file over the old, so that the name holds a
// whole save at every moment and a kill leaves no moment to finish.
static bool sram_backup_kept(const SaveName &save) { return platform_file_kept(RtlSramBackupOf(save).path()); }

static std::string numbered_suffix(const char *word, int n) {
  return "." + std::string(word) + (n == 1 ? std::string() : "-" + std::to_string(n));
}

std::string RtlFreeSuffixBeside(const std::string &file, const char *word) {
  for (int n = 1; n < 100; n++) {
    const std::string suffix = numbered_suffix(word, n);
    if (!platform_name_taken((file + suffix).c_str())) return suffix;
  }
  return "";
}

// Every word a save is kept apart under by the start or the end; a stale
// temporary's ".unfinished" is no save that was read, and is left out.
static const char *const kKeptApartWords[] = {"passed-over", "long", "short", "refused"};

// Where save goes under word, holds telling whether the file at its name
// holds what this run saw.
static KeptApart kept_apart_beside(const SaveName &save, const char *word, const SaveSeen &seen, bool holds) {
  KeptApart kept;
  if (!word || save.empty()) return kept;
  const std::string file = platform_save_end(save);
  // Compared only while file holds what this run saw: bytes that changed
  // since are another save, kept on their own.
  if (holds) {
    for (const char *each : kKeptApartWords) {
      for (int n = 1; n < 100; n++) {
        const std::string suffix = numbered_suffix(each, n);
        const std::string name = file + suffix;
        if (!platform_name_taken(name.c_str()) || !RtlSaveHoldsSeen(RtlSaveNameBeside(save, suffix), seen)) continue;
        kept.how = kKeptApartAlready;
        kept.suffix = suffix;
        return kept;
      }
    }
  }
  kept.suffix = RtlFreeSuffixBeside(file, word);
  kept.how = kept.suffix.empty() ? kKeptApartNoName : kKeptApartMoves;
  if (kept.suffix.empty()) kept.suffix = numbered_suffix(word, 1);
  return kept;
}

KeptApart RtlKeptApartBeside(const SaveName &save, const char *word, const SaveSeen &seen) {
  if (!word || save.empty()) return KeptApart{};
  return kept_apart_beside(save, word, seen, RtlSaveHoldsSeen(save, seen));
}

// Still the short file this run read (the player may have put it right).
static bool short_save_in_place(const SaveName &save) {
  uint64_t length = 0;
  return s_sram_short >= 0 && platform_is_plain_file(platform_save_end(save).c_str(), &length) &&
         length < (uint64_t)g_sram_size;
}

// The battery save this run read is not rotated into the backup, where the
// next save would replace it, when it was short (cut off, or another
// program's), longer than battery RAM (the bytes past it are no part of the
// save the game played), or passed over for the autosave: it moves to a name
// of its own, to be recovered. Only while the file there is still the one
// read: a save the player put right since goes to the backup as ever.
static const char *kept_apart_word(const SaveName &save) {
  if (short_save_in_place(save)) return "short";
  if (s_sram_set_aside.empty() && s_sram_long < 0) return nullptr;
  if (!s_sram_seen.known) return nullptr;
  return s_sram_set_aside.empty() ? "long" : s_sram_set_aside.c_str();
}

// The start's decision of where the battery save it read goes when this run
// replaces it (the backup, or a name of its own: ".long", ".short",
// ".passed-over"), made once from the start's one reading of it and taken
// by the words before play and by the end: the save at its name is the one
// read, for the end's judgement and the publish's guard look at the name
// again before anything replaces it, and refuse a file put there since.
// Made again only when what it weighs changes (a reading, the autosave
// resumed over the save, the run's own write).
struct SramDecision {
  bool made = false;
  std::string save;
  KeptApart kept;
};
static SramDecision s_sram_decision;

static KeptApart kept_apart(const SaveName &save) {
  if (s_sram_decision.made && s_sram_decision.save == save.text()) return s_sram_decision.kept;
  const char *word = kept_apart_word(save);
  const KeptApart kept = word ? kept_apart_beside(save, word, s_sram_seen, true) : KeptApart{};
  s_sram_decision = SramDecision{true, save.text(), kept};
  return kept;
}

// A save whose bytes are kept apart already goes to the backup as ever, as
// one with no name of its own left does: the backup keeps it until the next
// save.
static std::string kept_apart_suffix(const SaveName &save) {
  const KeptApart kept = kept_apart(save);
  return kept.how == kKeptApartMoves ? kept.suffix : std::string();
}

static std::string backup_unless_kept(const SaveName &save) { return sram_backup_kept(save) ? "" : ".bak"; }

std::string RtlSramReplacedSuffix(const SaveName &save, uint64_t previous_length) {
  const uint64_t size = g_sram && g_sram_size > 0 ? (uint64_t)g_sram_size : 0;
  const char *word = previous_length < size ? "short" : previous_length > size ? "long" : nullptr;
  const std::string suffix = word ? RtlFreeSuffixBeside(platform_save_end(save), word) : std::string();
  return suffix.empty() ? backup_unless_kept(save) : suffix;
}

// Where the previous save goes when this one is published.
static std::string sram_backup_suffix(const SaveName &save) {
  const std::string suffix = kept_apart_suffix(save);
  return suffix.empty() ? backup_unless_kept(save) : suffix;
}

static const char *or_null(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

bool RtlSramBackupKept(char *path, size_t size, bool *read_only) {
  if (path && size) path[0] = 0;
  const SaveName save = RtlSramName();
  if (!g_sram || g_sram_size == 0 || save.empty() || !sram_backup_kept(save)) return false;
  const SaveName backup = RtlSramBackupOf(save);
  if (path && size) std::snprintf(path, size, "%s", backup.path());
  if (read_only) *read_only = platform_file_protected(backup.path());
  return true;
}

long RtlSramShortLength(void) { return s_sram_short; }

long RtlSramLongLength(void) { return s_sram_long; }

void RtlSramKeepApartWhenReplaced(const char *word) {
  s_sram_set_aside = word ? word : "";
  s_sram_decision = SramDecision{};
}

bool RtlSramKeptApartAs(char *path, size_t size, KeptApartHow *how) {
  if (path && size) path[0] = 0;
  if (how) *how = kKeptApartNot;
  const SaveName save = RtlSramName();
  if (save.empty()) return false;
  const KeptApart kept = kept_apart(save);
  if (kept.how == kKeptApartNot) return false;
  if (how) *how = kept.how;
  if (path && size) std::snprintf(path, size, "%s%s", platform_save_end(save).c_str(), kept.suffix.c_str());
  return true;
}

PublishPlace RtlSramPlace(char *detail, size_t size) {
  if (detail && size) detail[0] = 0;
  const SaveName save = RtlSramName();
  // A save that could not be read is said on its own, and battery RAM
  // without a file has nothing to say.
  if (!g_sram || g_sram_size == 0 || !s_sram_read || save.empty()) return kPlaceFree;
  std::string said = s_sram_unreachable;
  const std::string suffix = sram_backup_suffix(save);
  PublishPlace place = said.empty() ? platform_publish_save_place(save, or_null(suffix), &said) : kPlaceNoFolder;
  const std::string target = platform_save_end(save);
  const std::string path = save.text();
  // The save root is created by the write when it is missing.
  if (place == kPlaceNoFolder && target == path) place = kPlaceFree;
  // A save kept elsewhere through a link goes to a folder the probe of the
  // save root never saw: a save-sized file goes there the way the save will.
  if (place == kPlaceFree && target != path) {
    const std::string folder = folder_of(target);
    int error = 0;
    if (!probe_folder(folder, (size_t)g_sram_size, false, &error)) {
      place = kPlaceBlocked;
      said = folder + ": " + std::strerror(error);
    }
  }
  if (detail && size) std::snprintf(detail, size, "%s", said.c_str());
  return place;
}

bool RtlSramWasRead(void) { return s_sram_read; }

// The bytes of an open save from where it stands, bounded as any save is.
static bool read_open_save(FILE *f, std::vector<uint8_t> *bytes);

bool RtlReadSaveFile(const SaveName &name, std::vector<uint8_t> *bytes, SaveLook *look) {
  bytes->clear();
  FILE *f = platform_open_save(name, look);
  if (!f) return false;
  const bool read = read_open_save(f, bytes);
  std::fclose(f);
  return read;
}

static bool read_open_save(FILE *f, std::vector<uint8_t> *bytes) {
  bytes->clear();
  uint8_t block[16384];
  size_t n;
  bool ok = true;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    if (bytes->size() + n > kStateFileMaxSize) {
      ok = false;
      break;
    }
    bytes->insert(bytes->end(), block, block + n);
  }
  ok = ok && !std::ferror(f);
  if (!ok) bytes->clear();
  return ok;
}

bool RtlOpenSaveDigest(FILE *file, uint8_t out[32], uint64_t *length) {
  return file && rtl_save_digest_read(file, out, length);
}

bool RtlSaveFileDigest(const SaveName &name, uint8_t out[32], uint64_t *length) {
  FILE *f = platform_open_save(name);
  if (!f) return false;
  const bool read = rtl_save_digest_read(f, out, length);
  std::fclose(f);
  return read;
}

bool RtlSaveStampAsSeen(const PlatformFileStamp &stamp, const SaveSeen &seen) {
  // Every part of the stamp, its change time too: a file written in place
  // since, or another put there, is none the run saw, and is kept.
  return seen.too_long && seen.stamped && platform_same_stamp(stamp, seen.stamp);
}

bool RtlOpenSaveHoldsSeen(FILE *f, const SaveSeen &seen) {
  if (!f || (!seen.known && !seen.too_long)) return false;
  if (seen.too_long) {
    PlatformFileStamp stamp;
    return platform_file_stamp(f, &stamp) && RtlSaveStampAsSeen(stamp, seen);
  }
  uint64_t length = 0;
  uint8_t digest[32];
  return (!rtl_save_length(f, &length) || length == seen.length) && rtl_save_digest_read(f, digest, nullptr) &&
         std::memcmp(digest, seen.digest, sizeof digest) == 0;
}

bool RtlSaveHoldsSeen(const SaveName &name, const SaveSeen &seen) {
  if (!seen.known && !seen.too_long) return false;
  FILE *f = platform_open_save(name);
  if (!f) return false;
  const bool holds = RtlOpenSaveHoldsSeen(f, seen);
  std::fclose(f);
  return holds;
}

bool RtlSaveDigestAsSeen(const uint8_t digest[32], const SaveSeen &seen) {
  return seen.known && std::memcmp(digest, seen.digest, sizeof seen.digest) == 0;
}

bool RtlOpenSaveUnchangedSince(FILE *f, const SaveSeen &seen) {
  PlatformFileStamp now;
  return f && (seen.known || seen.too_long) && seen.stamped && platform_file_stamp(f, &now) &&
         platform_same_stamp(now, seen.stamp);
}

SaveSeen RtlReadSave(const SaveName &name, size_t keep, bool whole_only, std::vector<uint8_t> *bytes,
                     const SaveReadShortcut &shortcut) {
  SaveSeen seen = {};
  if (bytes) bytes->clear();
  if (shortcut.held) *shortcut.held = nullptr;
  if (name.empty()) return seen;
  // What a link the rule does not follow leads to is never opened, nor
  // another user's state: it stands there, unread. What stood there is what
  // this reading found (seen.look), not a later look at the name: a file put
  // there since is no file this run saw.
  FILE *f = platform_open_save(name, &seen.look);
  seen.error = f ? 0 : errno;
  // The stamp is taken before a byte is read: a change during the reading
  // gives the file another stamp than the one noted with its bytes.
  PlatformFileStamp stamp;
  seen.stamped = f && platform_file_stamp(f, &stamp);
  if (seen.stamped) seen.stamp = stamp;
  const SaveSeen *since = shortcut.since;
  if (f && since && !since->too_long && seen.look.end == since->look.end && RtlOpenSaveUnchangedSince(f, *since)) {
    // The very file read before, unchanged as far as its stamp tells: its
    // bytes are taken as they were read then, none read now.
    seen.known = true;
    std::memcpy(seen.digest, since->digest, sizeof seen.digest);
    seen.length = since->length;
  } else if (f && whole_only && seen.stamped && stamp.size > keep) {
    // A file longer than any of it that is wanted whole is refused by its
    // length: it is not read (a 1 GiB file would take seconds before the
    // first frame), and its stamp tells it again where it is to be kept.
    seen.too_long = true;
    seen.length = stamp.size;
  } else if (f) {
    seen.known = rtl_save_digest_read(f, seen.digest, &seen.length, keep, whole_only, bytes);
    if (!seen.known) seen.error = errno ? errno : EIO;
  }
  if (f && shortcut.held) {
    *shortcut.held = f;
  } else if (f) {
    std::fclose(f);
  }
  return seen;
}

SaveSeen RtlSaveSeenAt(const SaveName &name, std::vector<uint8_t> *bytes) {
  return RtlReadSave(name, kStateFileMaxSize, true, bytes);
}

const SaveRunEvidence &RtlRunSaw(void) { return s_run_saw; }

// The bytes the session's first look read at the autosave's name, kept for
// the start's judgement of the autosave until it takes them.
static std::vector<uint8_t> s_autosave_bytes;

bool RtlAutosaveOthersFile(std::string *path) {
  const SaveName name = RtlSlotName(kAutosaveSlot);
  if (!platform_save_others_file(name)) return false;
  if (path) *path = platform_save_end(name);
  return true;
}

void RtlNoteAutosaveSeen(bool keep_bytes) {
  // One reading: another user's file there is refused unread by the
  // autosave's rule, and noted as standing there, whose it is with it.
  std::vector<uint8_t> bytes;
  s_run_saw.autosave = RtlSaveSeenAt(RtlSlotName(kAutosaveSlot), keep_bytes ? &bytes : nullptr);
  s_autosave_bytes.swap(bytes);
  std::vector<uint8_t>().swap(bytes);
}

bool RtlTakeAutosaveBytesSeen(std::vector<uint8_t> *bytes) {
  bytes->clear();
  // One too long to be read is judged by its length: no bytes, as before.
  const bool kept = s_run_saw.autosave.known || s_run_saw.autosave.too_long;
  bytes->swap(s_autosave_bytes);
  std::vector<uint8_t>().swap(s_autosave_bytes);
  return kept;
}

bool RtlSramAsSeen(void) {
  if (!g_sram || g_sram_size == 0 || !s_sram_seen.known) return false;
  uint8_t digest[32];
  sha256_compute(g_sram, (size_t)g_sram_size, digest);
  return std::memcmp(digest, s_sram_seen.digest, sizeof digest) == 0;
}

void RtlSramForgetRead(void) {
  s_run_saw = SaveRunEvidence{};
  s_sram_read = false;
  s_sram_short = -1;
  s_sram_long = -1;
  s_sram_set_aside.clear();
  s_sram_decision = SramDecision{};
  s_sram_played.clear();
  s_sram_unreachable.clear();
}

const char *RtlSramBackupPlayed(void) { return s_sram_read ? "" : s_sram_played.c_str(); }

const char *RtlSramPlayed(void) { return s_sram_played.c_str(); }

PlatformInputStatus RtlSramReadStatus(int *error) {
  if (error) *error = s_sram_seen.error;
  return s_sram_seen.look.status;
}

void rtl_sram_found(const SramFound &found) {
  s_sram_read = found.read;
  s_sram_seen = found.seen;
  s_sram_played = found.played;
  s_sram_unreachable = found.unreachable;
  s_sram_short = found.short_length;
  s_sram_long = found.long_length;
  s_sram_set_aside.clear();
  s_sram_decision = SramDecision{};
}

// The battery save kept apart under suffix, as the log names it.
static const char *kept_apart_what(const char *suffix) {
  if (std::strncmp(suffix, ".short", 6) == 0) return "the short battery save";
  if (std::strncmp(suffix, ".long", 5) == 0) return "the battery save longer than battery RAM";
  return "the battery save the autosave was resumed over";
}

// The previous save goes to path + suffix in the same publish (the backup
// replaced in one step, so that there is no moment without a whole save on
// disk under one of the two names), or nowhere without a suffix.
static bool write_sram_image(const SaveName &save, const uint8_t *data, size_t length, const char *suffix,
                             const PublishGuard *guard = nullptr) {
  if (save.empty() || (!data && length)) return false;
  const char *path = save.path();
  // A save that became unreadable since it was read is kept under its name,
  // and the backup stays the save that can be read. (A link the rule does not
  // follow is not looked through: the publish refuses it.)
  if (const PlatformInputStatus status = platform_look_at_save(save).status;
      status != kInputOpened && status != kInputMissing && status != kInputRefused) {
    std::fprintf(stderr, "[saves] %s cannot be read; not written over\n", path);
    const std::string target = platform_save_end(save);
    if (holds_folder(target)) {
      RtlNoteSaveFailure(kSaveFailedFolder, target.c_str(), "a folder is in the way");
    } else {
      RtlNoteSaveFailure(kSaveFailedUnreadable, target.c_str(),
                         status == kInputNotRegular ? "it is not a file but a FIFO, a device or a socket"
                                                    : "it cannot be read, so it is not written over");
    }
    return false;
  }
  const std::string target = platform_save_end(save);
  const bool had_previous = platform_name_taken(target.c_str());
  PublishFailure failure;
  // A name of its own the save this run read is kept apart under is never
  // written over: a file put there meanwhile stays, and it takes the next.
  std::string taken;
  const PublishStatus status = platform_publish_save(save, data, length,
                                                     {.backup_suffix = suffix,
                                                      .failure = &failure,
                                                      .seal = kSealedTemporary,
                                                      .guard = guard,
                                                      .backup_kept_apart = suffix && std::strcmp(suffix, ".bak") != 0,
                                                      .backup_taken = &taken});
  // The guard noted why it kept what stands there; a file put in the place
  // of the one the publish found is kept too.
  if (status == kPublishKept) {
    std::fprintf(stderr, "[saves] %s changed while its save was written; kept as it is\n", target.c_str());
    if (!RtlLastSaveFailure())
      RtlNoteSaveFailure(kSaveFailedChanged, target.c_str(), "it was replaced while the save was written, and is kept as it is");
    return false;
  }
  if (status != kPublished) RtlNotePublishFailure(failure);
  if (status == kPublishLinkRefused) {
    std::fprintf(stderr, "[saves] %s is %s (%s); not written through it\n", path,
                 platform_publish_failure_reason(failure).c_str(), failure.target.c_str());
    return false;
  }
  if (status == kPublishReadOnly) {
    // The player made it read-only.
    std::fprintf(stderr, "[saves] %s is read-only; not written over\n", target.c_str());
    return false;
  }
  if (status != kPublished) {
    // The step that failed, by the name it could not write: the temporary
    // file, the rotation of the previous save to its backup, or the publish.
    if (suffix && failure.file == target + suffix) {
      std::fprintf(stderr, "Unable to rotate %s to %s\n", target.c_str(), failure.file.c_str());
    } else if (failure.file == target) {
      std::fprintf(stderr, "Unable to publish %s\n", target.c_str());
    } else {
      std::fprintf(stderr, "Unable to write %s\n", platform_temporary_name(target.c_str()).c_str());
    }
    return false;
  }
  if (had_previous && !suffix) {
    std::fprintf(stderr, "[saves] %s is kept as it is (read-only or another user's); %s replaced without a backup\n",
                 RtlSramBackupOf(save).path(), path);
  } else if (had_previous && std::strcmp(suffix, ".bak") != 0 && !taken.empty()) {
    std::fprintf(stderr, "[saves] %s %s moved to %s%s, kept apart from the backup\n", kept_apart_what(suffix), path,
                 target.c_str(), taken.c_str());
  }
  return true;
}

bool RtlWriteSramImage(const SaveName &save, const uint8_t *data, size_t length, const PublishGuard *guard) {
  return !save.empty() && write_sram_image(save, data, length, or_null(sram_backup_suffix(save)), guard);
}

bool RtlSramMayBeWritten(char *path, size_t size) {
  if (!RtlSramFilePath(path, size)) {
    std::fprintf(stderr, "Unable to write %s/%s: path too long\n", RtlSaveRoot(), kBatterySaveName);
    RtlNoteSaveFailure(kSaveFailedOther, RtlSaveRoot(), "the path of its battery save is too long");
    return false;
  }
  if (!s_sram_read) {
    std::fprintf(stderr, "[saves] %s not written: this run has not read it\n", path);
    RtlNoteSaveFailure(kSaveFailedUnreadable, path, "this run could not read it, so it is not written over");
    return false;
  }
  if (!s_sram_unreachable.empty()) {
    std::fprintf(stderr, "[saves] %s not written: %s was not there when this run read it\n", path,
                 s_sram_unreachable.c_str());
    RtlNoteSaveFailure(kSaveFailedOther, s_sram_unreachable.c_str(), "the folder was not there when the game started");
    return false;
  }
  return true;
}

void RtlNoteSramWritten(const SaveName &save) {
  // What was kept apart is; what is under the name is whole.
  s_sram_short = -1;
  s_sram_long = -1;
  s_sram_set_aside.clear();
  s_sram_decision = SramDecision{};
  // What this run wrote there is as much its own as what it read: a file of
  // its own at the end of the name's links.
  s_sram_seen.look = SaveLook{};
  s_sram_seen.look.status = kInputOpened;
  s_sram_seen.look.end = platform_save_end(save);
  s_sram_seen.hidden = false;
  s_sram_seen.known = true;
  sha256_compute(g_sram, (size_t)g_sram_size, s_sram_seen.digest);
  s_sram_seen.length = (uint64_t)g_sram_size;
  s_sram_seen.error = 0;
  // The stamp of the file replaced says nothing of the one written.
  s_sram_seen.stamped = false;
}

bool RtlSramReachableAgain(void) {
  if (s_sram_unreachable.empty()) return true;
  const SaveName save = RtlSramName();
  if (save.empty()) return false;
  const std::string target = platform_save_end(save);
  if (platform_publish_save_place(save, nullptr, nullptr) == kPlaceNoFolder || platform_name_taken(target.c_str()))
    return false;
  std::fprintf(stderr, "[saves] %s is back and holds no battery save; this session's battery save goes there\n",
               s_sram_unreachable.c_str());
  s_sram_unreachable.clear();
  return true;
}
