// The coverage capture before its module exists: never on. Replaced by the
// coverage capture module.
#include "runtime/coverage_hooks.h"

void tier2_capture_set_default_enabled(bool) {}
