// What the player must know about this session's saves, said in a box and on
// screen while they can still put it right: before play, saves kept away
// from the program, a saves folder that cannot be written, a battery save
// that cannot be read, is short, or one this run will not write (read-only,
// a link into a folder that is not there, another user's in a shared folder
// or another user's link there, a real folder that cannot be written), an
// autosave whose name is a link it is not written through or another user's
// file; at the end, a session whose last save was lost when nothing said so
// before play. Each would otherwise show only as an exit code, after a
// session whose progress is then gone.
#pragma once

// The saves folder cannot be written: nothing of the session will be kept.
void HostWarnIfSavesUnwritable(void);
// The battery save is there but cannot be read: what is played instead, and
// that the unreadable one is kept and not written over.
void HostWarnIfBatterySaveUnreadable(void);
// A box and one notice (what stands in the way, and what is played while
// nothing is saved) when the battery save will not reach its file. Nothing
// when the saves folder itself cannot be written or the save could not be
// read: each of those has a warning of its own.
void HostWarnIfBatterySaveNotWritten(void);
// With the autosave on (autosave), a box and one notice when the autosave's
// name is a link that it is not written through (RtlAutosavePlace): another
// user's, one to a device or a folder, to a file that is no savestate of
// this ROM, into a folder that is not there; or when the file there is
// another user's in a shared saves folder, which the start did not resume
// and no autosave replaces. The end then leaves it unsaid as it does a
// battery save said here (kObstacleAutosavePlace).
void HostWarnIfAutosaveNotWritten(bool autosave);
// The session's last save (battery save or autosave) failed: said before
// the process ends, as the exit code says it too. Asked first, while the
// game's window is still open: where no box can reach the screen, the game's
// screen says the box's text until it has been read (its time, or a key),
// and true is returned; otherwise false, and HostReportLostSave raises the
// box once the window has gone.
bool HostSayLostSaveOnGameScreen(void);
// The battery save was shorter than battery RAM: what is played, and that
// the short file is kept apart.
void HostWarnIfBatterySaveShort(void);
// The battery save was longer than battery RAM: a notice and a line say that
// the game reads its first bytes, and that the whole file is kept apart.
void HostWarnIfBatterySaveLong(void);
// A notice that the backup's name holds a file the player keeps (read-only,
// or another user's), which stays as it is while the battery save is written
// without a backup. No box: nothing is lost, and nothing is to be done.
void HostWarnIfBatteryBackupKept(void);
// Start-up could not write in the program's folder, which holds saves of
// this ROM, and keeps the settings and saves in the working directory: a
// box names the folders and says how to play with the saves beside the
// program (copy the files of the folder that holds them into the one this
// run saves in). The box comes when this run's saves folder is new to it
// (saves_new, SaveClaim::root_new), as at the first start there; later
// starts say it in a notice and a line on standard error, while those saves
// are not played here (program_saves.h); nothing is said of a program's
// folder without saves of this ROM.
void HostWarnIfSavesAwayFromProgram(bool saves_new);
// A whole battery save that a kill cut short before it replaced save.srm,
// kept under a name of its own rather than finished over a newer, read-only
// or linked save.srm, or because this run cannot read it
// (RtlSramUnfinishedKeptAs): a notice names where it is kept. No box:
// nothing is lost, and the game plays what it would play without it.
void HostWarnIfUnfinishedSaveKept(void);
// The older name's file (saves/brinmoor.srm) replaced while the start read
// it to migrate it: kept as it is, said on screen.
void HostWarnIfOlderSaveReplaced(void);
// Where the session starts from, when there is more to it than the
// battery save: the autosave resumed over the battery save its session
// started from (it holds later progress; where that battery save is kept,
// and how to play it instead); the battery save played because the autosave
// goes with another one, or is an earlier build's that carries other battery
// RAM (where the autosave is kept, and how to resume it instead); an
// autosave that could not be loaded, and where it is kept
// (runtime/state/autosave_resume.h). A notice and a line in the log. No
// box: nothing is lost. A short or unreadable battery save beside a resumed
// autosave is said by its own warning, which names the autosave.
void HostSayWhereTheSessionStarts(void);
// The session's last save (battery save or autosave) failed for a reason
// not said before play: said in a box before the process ends, as the exit
// code says it too.
void HostReportLostSave(void);
