// The effective feature set: one line per feature that is on, cosmetic ones
// and the built-in diagnostics package left out, with its option values:
//   <package>@<version>/<feature>[ <option>=<value>]...\n
// or "(none)\n". A host renders it and hands it to a peer, which checks it
// against its own and may adopt it, inside a temporary selection that gives
// the peer's stored choices back afterwards. Main thread only.
#pragma once

// Full length of the text (also when cut); 0 after an exception.
int snes_mod_runtime_effective_set_c(char *buffer, int capacity);
// 0 identical, 1 a named package is missing, 2 at another version, 3 the
// sets differ (or no set, or an exception), 4 the local set is too large.
int snes_mod_runtime_check_set_c(const char *set, char *message, int capacity);
// Check, then switch off the local features and switch on the host's with
// its option values, and save. A failed adoption puts the selection it
// started from back, so nothing half-adopted is ever saved later.
int snes_mod_runtime_adopt_set_c(const char *set, char *message, int capacity);
int snes_mod_runtime_begin_temporary_c(void);
void snes_mod_runtime_end_temporary_c(void);
