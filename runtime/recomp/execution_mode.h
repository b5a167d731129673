// Execution-mode policy: whether optimized native replacements may stand in
// for the faithful path (the interpreter and the recompiled bodies as
// generated), the registry of such replacements, and the count of times one
// fell back to the faithful path.
#pragma once
#include <cstdint>
#include <cstdio>

enum {
  kExecutionModeOff = 0,
  kExecutionModeOn = 1,
  kExecutionModeForce = 2,
  kExecutionModeVerify = 3,
  kExecutionModeAuto = 4,
  kExecutionMaxStoredOptimizations = 32,
};

// The policy of the process: resolved and printed on the first call from
// HALVEX_EXECUTION_MODE and HALVEX_FORCE_FLOOR; later calls return the
// first result and ignore their argument.
int halvex_execution_mode(int default_mode);
// The resolution itself, from given texts (null when unset), printing to `out`.
int halvex_execution_mode_resolve(int default_mode, const char *mode_text,
                                  const char *force_floor_text, FILE *out);
// Parses an accepted mode text (any case); -1 when not accepted.
int halvex_execution_mode_parse(const char *text);

const char *halvex_execution_mode_name(int mode);
bool halvex_execution_optimized_allowed(int mode);
bool halvex_execution_publishes_floor(int mode);
bool halvex_execution_fallback_is_failure(int mode);

void halvex_execution_register_optimization(const char *name);
uint32_t halvex_execution_optimization_count(void);
// Stored name `index` (the first 32 registrations), or null.
const char *halvex_execution_optimization_name(uint32_t index);
uint32_t halvex_execution_note_fallback(const char *what);
uint32_t halvex_execution_fallback_count(void);
// Forgets the registrations, the fallback total and the resolved policy.
void halvex_execution_policy_reset(void);
