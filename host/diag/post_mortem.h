// The post-mortem report: last_run_report.json in the working directory,
// written by every exit path (orderly exit and Die through the exit handler,
// the abort signal, a fault) with the reason, the environment, the
// breadcrumbs, the fault, the guest's registers and a few work-RAM probes,
// the recompiled-call stack, the runtime's diagnostic sections and a stack
// walk of every thread.
#pragma once
#include <cstdio>

struct PlatformFault;

typedef void PostMortemGameSection(FILE *file);

// Writes the report; `fault` is the fault of the "seh" path, or null.
void recomp_post_mortem_dump(const char *reason, const PlatformFault *fault);
void recomp_post_mortem_set_game_section(PostMortemGameSection *hook);
// Writes the "threads" member.
void dump_all_threads_json(FILE *file, const PlatformFault *fault);
