#include "runtime/state/save_owner.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dir_lock.h"
#include "platform/env_switch.h"
#include "platform/publish.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"
#include "base/text/text_util.h"

namespace {

// This ROM's identity (rom_tag.h), as the judges below weigh it.
bool have_digest(void) { return rtl_rom_digest(nullptr); }
// How the last claim chose the save root, for the end of the session to
// judge it again by the same rules: its flags, and whether the root is the
// folder named by this ROM's digest.
bool s_claimed;  // a claim chose the save root this run
unsigned s_claim_flags;
bool s_claimed_own_folder;
std::string s_claim_base;  // the save root the claim started from
// The lock on the save root that the claim (or a save judged since) took,
// kept for the whole run: a folder it still covers is this run's own.
int s_root_lock = -1;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum MarkerState { kMarkerNone, kMarkerThisRom, kMarkerOther };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A marker is 64 hexadecimal digits (the owner's digest, into owner when
// given), with at most a UTF-8 byte-order mark
// before and blanks or line ends around them (an editor's save). Anything
// else (an empty file, a short digest, another line, a folder, a FIFO, a
// link to a device) names no owner: it counts as no marker, and the folder
// goes by what is in it. *present says whether something of the name is
// there at all.
MarkerState read_marker(const std::string &root, bool *present, uint8_t owner[kRomDigestSize] = nullptr) {
  const std::string path = root + "/" + kSaveRootMarkerName;
  std::error_code error;
  *present = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
  // A link at the marker's name is never read through: it names no owner.
  FILE *f = *present ? platform_open_save(RtlSaveRecordName(root.c_str(), kSaveRootMarkerName)) : nullptr;
  if (!f) return kMarkerNone;
  char text[256];
  const size_t n = std::fread(text, 1, sizeof text, f);
  std::fclose(f);
  size_t begin = Utf8BomLength(text, n), end = n;
  while (begin < end && is_blank(text[begin])) begin++;
  while (end > begin && is_blank(text[end - 1])) end--;
  if (n == sizeof text || end - begin != 2 * kRomDigestSize) return kMarkerNone;
  uint8_t mine[kRomDigestSize] = {};
  rtl_rom_digest(mine);
  bool same = true;
  for (int i = 0; i < kRomDigestSize; i++) {
    const int hi = hex_value(text[begin + 2 * i]), lo = hex_value(text[begin + 2 * i + 1]);
    if (hi < 0 || lo < 0) return kMarkerNone;
    same = same && (uint8_t)(hi << 4 | lo) == mine[i];
    if (owner) owner[i] = (uint8_t)(hi << 4 | lo);
  }
  return same ? kMarkerThisRom : kMarkerOther;
}

// The marker is the program's own record: a link at its name is replaced by
// the file, never written through (a link to /dev/null must not have the
// device replaced), and a FIFO or socket there is replaced the same way; a
// folder is left alone, and the root then goes without a marker.
bool write_marker(const std::string &root) {
  const std::string path = root + "/" + kSaveRootMarkerName;
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory) return false;
  char hex[kRomDigestHexSize];
  rtl_rom_digest_hex(hex);
  const std::string text = std::string(hex) + "\n";
  return platform_publish_save(RtlSaveRecordName(root.c_str(), kSaveRootMarkerName), text.data(), text.size()) ==
         kPublished;
}

// What a folder without a valid marker holds, by the names saves go by.
struct RootContents {
  bool battery;      // a battery save (or its backup, or an older build's)
  int states;        // slot files, the autosave, the quick slot
  int tagged_this;   // states made by this ROM
  int tagged_other;  // states made by another ROM
};

RootContents contents_of(const std::string &root) {
  RootContents contents = {};
  for (const SaveFileIn &file : RtlSaveFilesIn(root.c_str())) {
    if (file.kind == kSaveFileBattery || file.kind == kSaveFileBatteryBackup) {
      contents.battery = true;
      continue;
    }
    contents.states++;
    const RomTagVerdict verdict = rtl_rom_tag_of_file(file.name);
    contents.tagged_this += verdict == kRomTagThisRom;
    contents.tagged_other += verdict == kRomTagOtherRom;
  }
  return contents;
}

// A battery save: this build's, its backup, or an older build's named after
// the game.
bool holds_battery_save(const std::string &root) { return contents_of(root).battery; }

// Whether the folder's battery save or autosave holds, byte for byte, what
// this run read (or wrote) there.
bool holds_what_the_run_read(const std::string &root, const SaveRunEvidence *read) {
  if (!read) return false;
  return RtlSaveHoldsSeen(RtlSramNameIn(root.c_str()), read->battery) ||
         RtlSaveHoldsSeen(RtlSlotNameIn(root.c_str(), kAutosaveSlot), read->autosave);
}

// What a judge of a folder knows besides the folder itself: a start knows
// nothing more; a save during the run knows whether the lock it keeps
// covers the folder, and what it read.
struct FolderEvidence {
  bool lock_covers;
  const SaveRunEvidence *read;
};

// Whether a folder is this ROM's to save in: the one rule for a start's
// claim and for every save after it. The marker decides when it names a ROM:
// a folder that names another is another's even when it is the folder this
// run locked (a lock proves which folder, never whose files are in it: a
// sync tool may merge another ROM's saves into it). Without a valid marker,
// the files decide: states tagged by another ROM make it another's; else
// the folder this run locked is its own (a player tidying a file they do not
// know, a sync tool that carries only the saves), and so is one that holds
// what this run read there (the folder put back); else tags of this ROM
// give it to this ROM, and without them a folder holding saves goes to the
// game's own ROM, or to the ROM its name is the digest of, and an empty one
// to whoever comes first. may_take false: the ROM takes no folder by those
// last rules (only its own folder beneath, named for it).
bool folder_is_this_roms(const std::string &root, MarkerState marker, bool may_take, bool named_for_this_rom,
                         const FolderEvidence &evidence) {
  if (marker != kMarkerNone) return marker == kMarkerThisRom;
  const RootContents contents = contents_of(root);
  if (contents.tagged_other) return false;
  if (evidence.lock_covers) return true;
  if (!may_take) return false;
  if (holds_what_the_run_read(root, evidence.read) || contents.tagged_this) return true;
  const bool holds_saves = contents.battery || contents.states;
  return !holds_saves || rtl_rom_recognised() || named_for_this_rom;
}

}  // namespace

namespace {

// The root beneath base for this ROM, or empty when base is too long a path
// for one. A root too long for all 64 digits keeps as many as fit; 16 of
// them still tell ROMs apart far beyond any collection of dumps.
std::string own_root_beneath(const std::string &base, const char *hex) {
  const size_t room = (size_t)kSaveRootMax > base.size() + 1 ? (size_t)kSaveRootMax - base.size() - 1 : 0;
  const size_t digits = room < 64 ? room : 64;
  return digits < 16 ? std::string() : base + "/" + std::string(hex, digits);
}


// The folder that holds the save root: claims of it are taken one at a time
// under a lock on that folder, which no run keeps past its claim.
std::string folder_holding(const std::string &root) {
  const size_t slash = root.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : root.substr(0, slash);
}

// Longer than a claim takes even on a slow disk; a claim lock still held
// after it is no claim's, and the run goes on without it. HALVEX_CLAIM_WAIT_MS
// shortens it (never lengthens it), so that tests of a stalled claim do not
// wait the whole of it.
constexpr int kClaimWaitMs = 20000;

int claim_wait_ms(void) {
  const long long ms = env_switch_number("HALVEX_CLAIM_WAIT_MS", kClaimWaitMs);
  return ms >= 0 && ms < kClaimWaitMs ? (int)ms : kClaimWaitMs;
}

// A root that is no folder (a file in its place, a parent that cannot be
// written) has nothing to lock and takes no saves: the writability probe
// says so, not a word on locks.
SaveRootLock lock_outcome(bool locking, PlatformLockStatus status, const std::string &root) {
  if (!locking) return kSaveRootUnlocked;
  if (status == kLockTaken) return kSaveRootLocked;
  if (status == kLockHeldElsewhere) return kSaveRootInUse;
  std::error_code error;
  return std::filesystem::is_directory(root, error) ? kSaveRootUnlockable : kSaveRootUnlocked;
}

}  // namespace

SaveClaim RtlClaimSaveRoot(unsigned flags) {
  SaveClaim claim = {};
  claim.lock = -1;
  if (flags & kClaimLocks) RtlReleaseSaveRootLock();
  s_claimed = true;
  s_claim_flags = flags;
  s_claimed_own_folder = false;
  const bool locking = flags & kClaimLocks;
  std::string root = RtlSaveRoot();
  s_claim_base = root;
  // Taken before the root's marker is read: a claim that decides on what it
  // read writes its marker before the next claim reads it.
  int claim_lock = -1;
  const int wait_ms = claim_wait_ms();
  const bool claim_outlasted = locking && have_digest() &&
                               platform_lock_dir_waiting(folder_holding(root).c_str(), &claim_lock, wait_ms) ==
                                   kLockHeldElsewhere;
  if (claim_outlasted)
    std::fprintf(stderr, "[saves] another start has been claiming %s for %d s; claiming it all the same\n",
                 root.c_str(), wait_ms / 1000);
  char hex[kRomDigestHexSize];
  rtl_rom_digest_hex(hex);
  // The save root itself, then at most the folders beneath it that this
  // ROM's digest names (one, unless that one names another owner too).
  for (bool named_for_this_rom = false;; named_for_this_rom = true) {
    // A root that leads through another user's link in a folder others can
    // write in is theirs: nothing is made, locked, marked or taken through
    // it (the start says so before play).
    if (!platform_others_link_on_the_way(root.c_str()).empty()) {
      claim.lock_status = kSaveRootUnlocked;
      break;
    }
    PlatformLockStatus status = kLockUnavailable;
    int handle = -1;
    if (locking) {
      // A folder is locked before its marker is read, so it must be there.
      platform_make_dirs(root.c_str());
      status = platform_lock_dir(root.c_str(), &handle);
    }
    if (!have_digest()) {
      claim.lock = handle;
      claim.lock_status = lock_outcome(locking, status, root);
      break;
    }
    bool present = false;
    uint8_t owner[kRomDigestSize];
    const MarkerState marker = read_marker(root, &present, owner);
    const bool may_take = !(flags & kClaimOwnFolderOnly) || named_for_this_rom;
    const bool mine = folder_is_this_roms(root, marker, may_take, named_for_this_rom, FolderEvidence{});
    const std::string own = mine ? std::string() : own_root_beneath(root, hex);
    if (mine || own.empty()) {
      claim.lock = handle;
      claim.lock_status = lock_outcome(locking, status, root);
      // A locked root without a marker, while another start still claims:
      // that start may be taking it, and may be another ROM's.
      if (claim.lock_status == kSaveRootInUse && marker == kMarkerNone && claim_outlasted) {
        claim.lock_status = kSaveRootBeingClaimed;
        std::fprintf(stderr, "[saves] %s has no marker yet and another start holds it; not taken\n", root.c_str());
      }
      // Another running copy's root is left exactly as it is.
      if (claim.lock_status == kSaveRootInUse || claim.lock_status == kSaveRootBeingClaimed) break;
    }
    if (mine && marker != kMarkerThisRom) claim.root_new = true;
    if (mine && named_for_this_rom && marker != kMarkerThisRom) claim.own_root_new = true;
    if (mine && marker == kMarkerNone) {
      // A root that cannot be written is reported by the writability
      // probe; adopting it is then left to the next run that can.
      if (platform_make_dirs(root.c_str()) && write_marker(root)) {
        if (present) {
          claim.marker_repaired = true;
          std::fprintf(stderr, "[saves] %s/%s named no ROM; the saves in %s are this ROM's (SHA-256 %s): marker rewritten\n",
                       root.c_str(), kSaveRootMarkerName, root.c_str(), hex);
        } else {
          std::fprintf(stderr, "[saves] %s belongs to this ROM now (SHA-256 %s)\n", root.c_str(), hex);
        }
      }
    }
    if (mine) {
      s_claimed_own_folder = named_for_this_rom;
      break;
    }
    if (own.empty()) {
      // Only a save root set far longer than "saves" gets here.
      std::fprintf(stderr, "[saves] %s belongs to another ROM, and is too long a path for a folder beneath it\n",
                   root.c_str());
      break;
    }
    platform_unlock_dir(handle);
    // A battery save left behind looks like lost progress from inside the
    // game, whether the folder names its owner (another ROM's, or a patched
    // or re-dumped copy of this game) or names none (an older build's).
    if (!named_for_this_rom && holds_battery_save(root)) {
      claim.left_battery_save = true;
      claim.left_marked = marker == kMarkerOther;
      if (claim.left_marked) std::memcpy(claim.left_owner, owner, kRomDigestSize);
      std::snprintf(claim.left_root, sizeof claim.left_root, "%s", root.c_str());
    }
    if (marker == kMarkerNone && !may_take)
      std::fprintf(stderr, "[saves] %s is not taken by this ROM (SHA-256 %s), which saves in %s\n", root.c_str(),
                   hex, own.c_str());
    else
      std::fprintf(stderr, "[saves] %s belongs to another ROM; this ROM (SHA-256 %s) saves in %s\n", root.c_str(),
                   hex, own.c_str());
    root = own;
    RtlSetSaveRoot(root.c_str());
  }
  platform_unlock_dir(claim_lock);
  if (claim.lock_status == kSaveRootLocked) s_root_lock = claim.lock;
  return claim;
}

void RtlReleaseSaveRootLock(void) {
  platform_unlock_dir(s_root_lock);
  s_root_lock = -1;
}

namespace {

void say(char *why, size_t size, const std::string &text) {
  if (why && size) std::snprintf(why, size, "%s", text.c_str());
}

bool gone(const std::string &path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found;
}

// The root as a first start makes it: the folder, this ROM's marker and the
// note that its slot files are numbered as players see them (nothing is in
// it to renumber). The save root must name it already. What cannot be made
// is left to the writes, which then fail as any write there does.
void make_root_again(const std::string &root, const char *hex) {
  if (!platform_make_dirs(root.c_str()) || !write_marker(root)) return;
  RtlMigrateSlotNumbering(false);
  std::fprintf(stderr, "[saves] %s was not there for a save; made for this ROM (SHA-256 %s) as a first start makes it\n",
               root.c_str(), hex);
}

}  // namespace

namespace {

// How a folder is judged for a save: settled (made again, locked, its marker
// written, the save root moved beneath another ROM's), or only looked at.
enum JudgeMode { kJudgeSettle, kJudgeLook };

// The one judgement of the save root for a save of this run; *out receives
// the folder a save goes to (settled: the save root as it now stands).
SaveRootVerdict judge_root(const SaveRunEvidence &read, JudgeMode mode, std::string *out, char *why, size_t size) {
  if (why && size) why[0] = 0;
  const bool settle = mode == kJudgeSettle;
  std::string root = RtlSaveRoot();
  *out = root;
  // A root no claim chose (a tool, a test that sets it) is taken as it is.
  if (!have_digest() || !s_claimed) return kRootThisRom;
  char hex[kRomDigestHexSize];
  rtl_rom_digest_hex(hex);
  bool own_folder = s_claimed_own_folder;
  // A folder of its own beneath another ROM's, both gone: a first start
  // would take the shared folder, and so does the next start.
  if (gone(root) && root != s_claim_base && !(s_claim_flags & kClaimOwnFolderOnly) && !s_claim_base.empty() &&
      gone(s_claim_base)) {
    root = s_claim_base;
    own_folder = false;
    if (settle) {
      RtlSetSaveRoot(root.c_str());
      s_claimed_own_folder = false;
    }
  }
  const bool locking = s_claim_flags & kClaimLocks;
  for (bool named_for_this_rom = own_folder;; named_for_this_rom = true) {
    *out = root;
    // Another user's link on the way is theirs, as at the claim: nothing is
    // judged, made or moved through it, and no save reaches it.
    if (!platform_others_link_on_the_way(root.c_str()).empty()) return kRootNoFolder;
    if (gone(root)) {
      // A look finds where a save would make it again.
      if (!settle) return kRootThisRom;
      make_root_again(root, hex);
    }
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) return kRootNoFolder;
    const bool covered = locking && platform_lock_covers(s_root_lock, root.c_str());
    int handle = -1;
    const bool held_elsewhere =
        settle && locking && !covered && platform_lock_dir(root.c_str(), &handle) == kLockHeldElsewhere;
    bool present = false;
    const MarkerState marker = read_marker(root, &present);
    const bool may_take = !(s_claim_flags & kClaimOwnFolderOnly) || named_for_this_rom;
    const bool mine = folder_is_this_roms(root, marker, may_take, named_for_this_rom, FolderEvidence{covered, &read});
    // Another running copy's folder is no obstacle when it is not this ROM's
    // anyway: the saves go beneath it, as a start facing it would choose.
    if (mine && held_elsewhere) {
      say(why, size, "another running copy of the program is using it");
      return kRootInUse;
    }
    if (mine && !settle) return kRootThisRom;
    if (mine) {
      if (handle >= 0) {
        platform_unlock_dir(s_root_lock);
        s_root_lock = handle;
      }
      s_claimed_own_folder = named_for_this_rom;
      // A folder that cannot take the marker cannot take the saves either:
      // the writes then fail as any write there does.
      if (marker != kMarkerThisRom && write_marker(root))
        std::fprintf(stderr, "[saves] %s/%s %s; the folder is this ROM's (SHA-256 %s): marker written again\n",
                     root.c_str(), kSaveRootMarkerName,
                     !present ? "was gone" : marker == kMarkerOther ? "named another ROM" : "named no ROM", hex);
      return kRootThisRom;
    }
    platform_unlock_dir(handle);
    const std::string own = own_root_beneath(root, hex);
    if (own.empty()) {
      say(why, size, std::string("it belongs to another ROM now: ") +
                         (marker == kMarkerOther ? std::string("its ") + kSaveRootMarkerName + " names another SHA-256"
                                                 : std::string("it holds saves without a ") + kSaveRootMarkerName +
                                                       " naming their ROM"));
      return kRootNotThisRom;
    }
    if (settle) {
      std::fprintf(stderr, "[saves] %s %s; this ROM's saves go to %s, where its next start looks for them\n",
                   root.c_str(),
                   marker == kMarkerOther ? "belongs to another ROM now"
                                          : "holds saves without a marker, which this ROM does not take",
                   own.c_str());
      RtlSetSaveRoot(own.c_str());
    }
    root = own;
  }
}

}  // namespace

SaveRootVerdict RtlSettleSaveRoot(const SaveRunEvidence &read, char *why, size_t size) {
  std::string root;
  return judge_root(read, kJudgeSettle, &root, why, size);
}

bool RtlSaveRootNow(const SaveRunEvidence &read, char *out, size_t size) {
  std::string root;
  judge_root(read, kJudgeLook, &root, nullptr, 0);
  const bool fits = out && size && std::snprintf(out, size, "%s", root.c_str()) < (int)size;
  if (!fits && out && size) out[0] = 0;
  return fits;
}

// Read only, beside the claim: the folder is this run's to judge, never to
// take, so nothing here locks, makes or writes. Its folder beneath is named
// by all 64 digits, as beneath "saves", where the claim made it.
bool RtlSaveFolderOfThisRomIn(const char *base, char *folder, size_t size) {
  if (folder && size) folder[0] = 0;
  if (!have_digest() || !base || !*base || !folder || !size) return false;
  char hex[kRomDigestHexSize];
  rtl_rom_digest_hex(hex);
  for (bool named_for_this_rom = false;; named_for_this_rom = true) {
    const std::string root = named_for_this_rom ? std::string(base) + "/" + hex : std::string(base);
    std::error_code error;
    bool present = false;
    const bool folder_there = std::filesystem::is_directory(root, error);
    const MarkerState marker = folder_there ? read_marker(root, &present) : kMarkerOther;
    const bool may_take = !(s_claim_flags & kClaimOwnFolderOnly) || named_for_this_rom;
    const bool mine = folder_there && folder_is_this_roms(root, marker, may_take, named_for_this_rom, FolderEvidence{});
    if (mine) {
      const RootContents contents = contents_of(root);
      if (!contents.battery && !contents.states) return false;
      return std::snprintf(folder, size, "%s", root.c_str()) < (int)size;
    }
    if (named_for_this_rom) return false;
  }
}
