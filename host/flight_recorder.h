// The host report's flight recorder, written by every part of the host: a
// ring of the last 160 timestamped breadcrumbs and the fatal message, kept
// for the crash and post-mortem reports. The rest of the host report (the
// game's name, the environment sections, the crash handlers and their
// files, the crash drill) is host/diag/crash_report.h.
#pragma once
#include <cstdio>

enum { kHostReportRing = 160, kHostReportNote = 192 };

// Records one note (cut to 191 characters) and prints it on standard error
// as "[host +s.mmms] note", flushing both streams so that the log survives a
// crash that follows.
void host_report_breadcrumb(const char *format, ...);
// The same for what the player was shown ("on screen", "osd shows", "message
// box") and the end's lines on a save the session lost ("exit"), as "label:
// text": the ring keeps its first 191 characters, but standard error gets
// the whole text, which the log promises: a long path must not cost a line
// its reason.
void host_report_breadcrumb_whole(const char *label, const char *text);
// Records the fatal message ("(null)" for null) and the breadcrumb "FATAL: ...".
void host_report_fatal(const char *message);
bool host_report_has_fatal(void);
// Called by a crash handler as it starts: from then on the ring's lock is
// only tried for a bounded time, never waited on, as the crashed thread may
// hold it.
void host_report_enter_crash(void);
// True while a crash handler runs.
bool host_report_in_crash(void);
// Writes the "breadcrumbs" member (the last notes, oldest first) and, when
// one was recorded, "fatal", each line ending with ",\n".
void host_report_dump_breadcrumbs_json(FILE *file);
// Forgets the breadcrumbs and the fatal message (tests).
void host_report_clear(void);
