// The battery save that this run will not write, said before play: the
// player made it (or its backup) read-only, it is a link into a folder that
// is not there, it is another user's in a shared folder, or its real folder
// cannot be written. Each would otherwise show only at exit, as "Save not
// written", after a session whose progress is then lost.
#pragma once

// A box and two notices (what stands in the way, and what is played while
// nothing is saved) when the battery save will not reach its file. Nothing
// when the saves folder itself cannot be written or the save could not be
// read: each of those has a warning of its own.
void HostWarnIfBatterySaveNotWritten(void);
