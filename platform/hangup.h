// The terminal the program was started from going away: closed, or its ssh
// connection dropped (SIGHUP). Left alone, the signal ends the process on the
// spot and the session's saves are never written. Installed, it ends the run
// as SIGTERM does: SIGTERM is raised in its place, which the window library
// turns into a quit (the orderly end, its saves written), or which ends the
// process where nothing took it yet (before the window library starts, as
// SIGTERM itself would). A run started with SIGHUP ignored (nohup) keeps
// ignoring it. On Windows the console window's close button is the
// counterpart (a console control handler); there is none in this build.
#pragma once

void platform_hangup_as_terminate(void);
// Whether a hangup came: the run's end then names it.
bool platform_hangup_received(void);
