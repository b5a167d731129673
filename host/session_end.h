// The one door through which every end of a session writes its saves and
// says what became of them: the orderly end, the fatal exit (Die) and the
// display lost during play. Whether and where each save is written is judged
// in the runtime (runtime/state/session_saves.h); here the run's end asks
// for it once, says in the log what happened to each save, keeps the words
// of a lost one for a box, and gives the exit code a lost save makes.
//
// The door opens once the battery save was read (before that, battery RAM
// is the blank RAM of a console that has not loaded the save, and nothing is
// written), and writes the autosave too once the session is in play (the
// autosave or a resume state loaded), when the player keeps one.
#pragma once
#include <string>

#include "platform/publish.h"
#include "runtime/state/session_saves.h"

// A new run of the program: no session yet, nothing written, nothing lost.
void HostSessionSavesReset(void);
// The battery save was read: the session begins (the runtime's memory of
// it too, RtlNoteSessionSaves: nothing said before play yet, the autosave's
// name noted), and from here on an end writes the battery save. What the
// boxes before play then say is told to the runtime, which keeps the one
// memory of it (RtlSessionObstacleSaid).
void HostSessionSavesBegin(void);
// The session is in play: from here on an end writes the autosave too, when
// autosave is on.
void HostSessionInPlay(bool autosave);

// Writes the session's saves (the autosave when in play and on, then the
// battery save) and says in the log what became of each, whole however long
// the path. A fatal error's end writes no autosave: the machine it would
// keep is the error's own state, which the next start would resume and meet
// again; the older autosave stays, and the next start resumes it only
// beside the battery save it goes with (runtime/state/autosave_resume.h).
// Once: a later call (another end reached on the way out) writes nothing and
// answers as the first did. False when a save was lost for a reason nothing
// said before play.
bool HostWriteSessionSaves(bool fatal_error = false);
// The door was passed: the session's saves were written, or tried.
bool HostSessionSavesTried(void);
// A save of the session's end was lost (false before the door was passed).
bool HostSessionSaveLost(void);
// The run's exit code: 4 when a save of the session was lost, for every end
// that reports one that way, else code.
int HostSessionExitCode(int code);
// Which saves were lost, the file each could not write and why, and what
// to do: the text of the box, or of the fatal error's box after it.
std::string HostLostSaveMessage(void);
// The title of that box.
inline constexpr char kHostLostSaveTitle[] = "Save not written";
