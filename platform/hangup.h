// What the program's terminal and its log can do to a run, made harmless to
// the session's saves.
//
// The terminal the program was started from going away: closed, or its ssh
// connection dropped (SIGHUP). Left alone, the signal ends the process on the
// spot and the session's saves are never written. Installed, it ends the run
// as SIGTERM does: SIGTERM is raised in its place, which the window library
// turns into a quit (the orderly end, its saves written), or which ends the
// process where nothing took it yet (before the window library starts, as
// SIGTERM itself would). A run started with SIGHUP ignored (nohup) keeps
// ignoring it. On Windows the console window's close button is the
// counterpart (a console control handler); there is none in this build.
//
// The log's reader going away: `brinmoor game.sfc | tee log.txt` ended by
// Ctrl+C or a closed terminal (the signal ends tee too), or `| head` done
// reading. Left alone, the next line printed into the pipe raises SIGPIPE,
// which ends the process before the session's saves are written. Ignored, a
// write into a pipe nobody reads fails (EPIPE) and the line is dropped, as
// programs that log to a pipe do; nothing the log's reader does ends a run.
// Programs the run starts get the signal's default back (platform_child_
// signals_default), as they would have had it without this program. Windows
// has no such signal: a write to a closed pipe fails there by itself.
#pragma once

void platform_hangup_as_terminate(void);
// Whether a hangup came: the run's end then names it.
bool platform_hangup_received(void);
void platform_ignore_broken_pipe(void);

// A start held by another program that may never answer (a stopped window
// manager, which never shows the window the start waits for): the window
// library turns Ctrl+C and SIGTERM into a quit that only play reads, so
// meanwhile they are caught here, as a flag the waiting start looks at
// (the wait's poll is cut short by the signal). From
// platform_catch_end_requests(true) to (false), which puts back the
// handlers that were there. A SIGHUP comes as the SIGTERM it raises.
void platform_catch_end_requests(bool on);
// What asked the run to end while caught: "SIGTERM", "SIGINT (Ctrl+C)" or
// "the terminal closed (SIGHUP)"; null when nothing did.
const char *platform_end_requested(void);
// In a child between fork and exec: the signals this program ignores for
// itself (a broken pipe) back to their defaults.
void platform_child_signals_default(void);
