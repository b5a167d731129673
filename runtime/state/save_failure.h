// What stopped the last save that failed, kept for the message that says
// it: the battery save, a state (a slot, the autosave) or a folder a save
// was judged for all note their failure here, and the host reads it back
// for its boxes, its log lines and the on-screen display. The bottom of the
// saves' files: it uses none of them.
#pragma once

#include "platform/publish.h"

// What stopped the last save that failed (the battery save, or a state
// through RtlSaveSnapshot), for a message that names it and says what to
// do: the file that could not be written (the save, its temporary file or
// its backup) and why ("a folder is in the way", "read-only", the system's
// words). Kept until RtlForgetSaveFailure; null when none failed since.
enum SaveFailureKind {
  kSaveFailedOther,       // `why` says it: the system's words for the error
  kSaveFailedFolder,      // a folder stands at that name
  kSaveFailedReadOnly,    // that file is read-only
  kSaveFailedUnreadable,  // the save cannot be read now, and is not written over
  kSaveFailedNotThisRom,  // the saves folder is another ROM's now (one brought to its name during play)
  kSaveFailedInUse,       // another running copy holds the saves folder now
  kSaveFailedChanged,     // a save said before play changed since this run read it, and is kept
  kSaveFailedLink,        // that name is a link the save does not follow (`why` says which), kept with what it leads to
  kSaveFailedNoKeptName,  // the save there is kept apart, not written over, and every name to keep it under is taken
  kSaveFailedOthers,      // that file is another user's, in a folder others can write in (`why` says whose)
};
struct SaveFailure {
  SaveFailureKind kind;
  char file[1024];
  char why[256];
  char owner[128];  // kSaveFailedOthers: whose the file is
};
const SaveFailure *RtlLastSaveFailure(void);
void RtlForgetSaveFailure(void);
void RtlNoteSaveFailure(SaveFailureKind kind, const char *file, const char *why);
// The failure of a publish, as platform_publish_file gave it.
void RtlNotePublishFailure(const PublishFailure &failure);
// The last failure in the few words the on-screen display has room for:
// "read-only", "a folder is in the way", "the saves folder is in use",
// "it is daemon's; save to another slot", the system's words...; "" when
// none failed.
const char *RtlSaveFailureBrief(void);
