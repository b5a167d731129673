// Switching one feature of the user's selection at a time while keeping two
// rules: a feature that is on has what it requires on (followed at most 17
// levels down), and no two features that claim the same plugin id are on
// together. Only the in-memory selection changes (and its validation); the
// caller saves. Main thread only.
#pragma once
#include <cstdint>

#include "mods/mod_state.h"

namespace Halvex {

// A feature's selection entry (created on the way) marked explicitly on.
void enable_with_requirements(Runtime &runtime, const Package &package, const Feature &feature, uint32_t depth);
// Switches off every feature whose resolvable requirement is off, pass after
// pass until nothing changes.
void requirement_sweep(Runtime &runtime);

}  // namespace Halvex

// 1 when applied (sweep and re-validation included); 0 for a null text, a
// package that is not installed, a feature its selected version lacks, or an
// exception. The context is not used: the shape of a provider callback.
int provider_feature_enable(void *context, const char *package_id, const char *feature_id, int enable);
// Non-zero when the value passed the option's check and was recorded (also
// for a feature that is off); a rejected value leaves its message in
// last_error.
int provider_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                const char *value);
