// The host's fatal-error exit: records the reason, tells the user and ends
// the process with exit code 1.
#pragma once

[[noreturn]] void Die(const char *message);
// Tells a fatal error as Die does (recorded for the crash report, in a box
// and on standard error) without ending the process: start-up returns exit
// code 1 instead, once it has released what it took.
void host_tell_fatal(const char *message);
