/*
 * Holds the one last save failure in file-local state: each note overwrites the kind, file, reason
 * and owner, and forgetting only clears the flag. RtlLastSaveFailure and RtlSaveFailureBrief read
 * it back. RtlNotePublishFailure turns a publish failure into a kind. It tries the other user's
 * place first, then a link place, a folder at the name, a protected file, and otherwise the
 * system's reason.
 */
#include "runtime/state/save_failure.h"

#include <cstdio>
#include <string>

namespace {

SaveFailure s_failure;
bool s_save_failed;

}  // namespace

// The pointer is to the single record, so the next note rewrites what it shows.
const SaveFailure *RtlLastSaveFailure(void) { return s_save_failed ? &s_failure : nullptr; }

void RtlForgetSaveFailure(void) { s_save_failed = false; }

void RtlNoteSaveFailure(SaveFailureKind kind, const char *file, const char *why) {
  s_failure.kind = kind;
  // Text longer than the field is cut to fit; a null gives empty text.
  std::snprintf(s_failure.file, sizeof s_failure.file, "%s", file ? file : "");
  std::snprintf(s_failure.why, sizeof s_failure.why, "%s", why ? why : "");
  // Cleared so an earlier owner never shows with a new failure; RtlNotePublishFailure fills it
  // afterwards.
  s_failure.owner[0] = 0;
  s_save_failed = true;
}

const char *RtlSaveFailureBrief(void) {
  if (!s_save_failed) return "";
  switch (s_failure.kind) {
    case kSaveFailedFolder: return "a folder is in the way";
    case kSaveFailedReadOnly: return "read-only";
    case kSaveFailedUnreadable: return "unreadable";
    case kSaveFailedNotThisRom: return "the saves folder is another ROM's";
    case kSaveFailedInUse: return "the saves folder is in use";
    case kSaveFailedChanged: return "changed since the start";
    case kSaveFailedNoKeptName: return "no name free to keep the old one";
    case kSaveFailedOthers: {
      // Whose, and what the player can do, since only its owner can put it
      // right.
      static char brief[sizeof s_failure.owner + 40];
      // The returned text lives in a static buffer that the next call rewrites. Its 40 spare bytes
      // cover the 30 fixed characters around the owner.
      if (!s_failure.owner[0]) return "another user's file";
      std::snprintf(brief, sizeof brief, "it is %s's; save to another slot", s_failure.owner);
      return brief;
    }
    // kSaveFailedOther and kSaveFailedLink fall here and show the reason text.
    default: return s_failure.why;
  }
}

void RtlNotePublishFailure(const PublishFailure &failure) {
  // Another user's file in a folder others write in: whose it is, and what
  // the player can do, since only its owner can replace or move it.
  if (failure.place == kPlaceNotOurs) {
    const std::string why = "it is " + failure.owner + "'s file, in a folder others can write in, and only " +
                            failure.owner + " can replace or move it";
    RtlNoteSaveFailure(kSaveFailedOthers, failure.target.c_str(), why.c_str());
    // This must come after RtlNoteSaveFailure, which clears the owner.
    std::snprintf(s_failure.owner, sizeof s_failure.owner, "%s", failure.owner.c_str());
    return;
  }
  // The order matters: a place that is not free is a link failure, even when the file is also
  // read-only.
  const SaveFailureKind kind = failure.place != kPlaceFree                       ? kSaveFailedLink
                               : platform_publish_failed_at_folder(failure)    ? kSaveFailedFolder
                               : platform_file_protected(failure.file.c_str()) ? kSaveFailedReadOnly
                                                                             : kSaveFailedOther;
  RtlNoteSaveFailure(kind, failure.file.c_str(), platform_publish_failure_reason(failure).c_str());
}
