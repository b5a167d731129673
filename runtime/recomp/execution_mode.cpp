/*
 * Resolves the process's execution policy once and keeps it, with the names of registered
 * optimized replacements and the fallback total, in one file-local record. halvex_execution_mode
 * caches the first resolution; halvex_execution_mode_resolve parses the mode text, lets an enabled
 * force-floor text override it to off, and prints the outcome and the stored names. Registration
 * stores at most kExecutionMaxStoredOptimizations names but counts every call.
 * halvex_execution_policy_reset zeroes the record, so the next halvex_execution_mode call reads
 * the environment again.
 */
#include "runtime/recomp/execution_mode.h"
#include "platform/env_switch.h"

#include <cstdlib>
#include <cstring>

namespace {

// registered counts every registration, even past the names capacity; resolved tells whether mode
// holds a result.
struct ExecutionPolicy {
  char names[kExecutionMaxStoredOptimizations][64];
  uint32_t registered;
  uint32_t fallbacks;
  int mode;
  bool resolved;
};

ExecutionPolicy s_policy;

// Only a is folded to lower case, so b must already be lower case, as every table text is; the
// final test rejects prefixes, so "of" does not match "off".
bool equals_no_case(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char ca = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
    if (ca != *b) return false;
  }
  return *a == *b;
}

}  // namespace

// lle and hle are accepted aliases for off and on; null and unlisted texts give -1.
int halvex_execution_mode_parse(const char *text) {
  static const struct {
    const char *text;
    int mode;
  } kTexts[] = {{"off", 0}, {"on", 1}, {"force", 2}, {"verify", 3},
                {"auto", 4}, {"lle", 0}, {"hle", 1}};
  if (!text) return -1;
  for (const auto &t : kTexts)
    if (equals_no_case(text, t.text)) return t.mode;
  return -1;
}

const char *halvex_execution_mode_name(int mode) {
  switch (mode) {
    case 1: return "on";
    case 2: return "force";
    case 3: return "verify";
    case 4: return "auto";
    default: return "off";
  }
}

bool halvex_execution_optimized_allowed(int mode) { return mode != 0; }
bool halvex_execution_publishes_floor(int mode) { return mode == 0 || mode == 3; }
bool halvex_execution_fallback_is_failure(int mode) { return mode == 2; }

// A mode text that does not parse keeps the default and prints a warning. A non-empty force-floor
// text that env_switch_text_is_off does not call off then overrides any mode to 0. Example:
// default 1, mode text "Verify" and no force floor give 3, from HALVEX_EXECUTION_MODE.
int halvex_execution_mode_resolve(int default_mode, const char *mode_text,
                                  const char *force_floor_text, FILE *out) {
  int mode = default_mode;
  const char *source = "build default";
  if (mode_text && *mode_text) {
    int parsed = halvex_execution_mode_parse(mode_text);
    if (parsed >= 0) {
      mode = parsed;
      source = "HALVEX_EXECUTION_MODE";
    } else {
      std::fprintf(out,
                   "[execution_mode] ignoring HALVEX_EXECUTION_MODE='%s' "
                   "(expected off|on|force|verify|auto)\n",
                   mode_text);
    }
  }
  if (force_floor_text && *force_floor_text && !env_switch_text_is_off(force_floor_text)) {
    mode = 0;
    source = "HALVEX_FORCE_FLOOR";
  }
  std::fprintf(out,
               "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s "
               "publishes=%s registered=%u\n",
               halvex_execution_mode_name(mode), halvex_execution_mode_name(default_mode), source,
               halvex_execution_optimized_allowed(mode) ? "allowed" : "blocked",
               halvex_execution_publishes_floor(mode) ? "floor" : "optimized",
               s_policy.registered);
  const uint32_t cap = kExecutionMaxStoredOptimizations;
  // registered may exceed the capacity, so only the stored names are printed.
  const uint32_t stored = s_policy.registered < cap ? s_policy.registered : cap;
  for (uint32_t k = 0; k < stored; k++)
    std::fprintf(out, "[execution_mode]   optimization[%u]=%s\n", k, s_policy.names[k]);
  if (stored == 0)
    std::fprintf(out,
                 "[execution_mode] no optimized replacements are registered in this build "
                 "\xE2\x80\x94 every policy runs the faithful floor.\n");
  return mode;
}

int halvex_execution_mode(int default_mode) {
  if (!s_policy.resolved) {
    s_policy.mode = halvex_execution_mode_resolve(default_mode, env_switch_value("HALVEX_EXECUTION_MODE"),
                                                  env_switch_value("HALVEX_FORCE_FLOOR"), stderr);
    s_policy.resolved = true;
  }
  return s_policy.mode;
}

void halvex_execution_register_optimization(const char *name) {
  if (!name || !*name) return;
  if (s_policy.registered < kExecutionMaxStoredOptimizations) {
    char *slot = s_policy.names[s_policy.registered];
    // strncpy leaves no terminator when name fills 63 bytes, so the last byte is set explicitly;
    // longer names are cut to 63 characters.
    std::strncpy(slot, name, sizeof s_policy.names[0] - 1);
    slot[sizeof s_policy.names[0] - 1] = 0;
  }
  // Counted and printed even when the names array is full.
  s_policy.registered++;
  std::fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t halvex_execution_optimization_count(void) { return s_policy.registered; }

const char *halvex_execution_optimization_name(uint32_t index) {
  if (index >= s_policy.registered || index >= kExecutionMaxStoredOptimizations) return nullptr;
  return s_policy.names[index];
}

uint32_t halvex_execution_note_fallback(const char *what) {
  uint32_t total = ++s_policy.fallbacks;
  // Logs the first 8 fallbacks and then every 256th (256, 512, ...) so a hot fallback cannot flood
  // stderr.
  if (total <= 8 || total % 256 == 0)
    std::fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n",
                 what ? what : "(unnamed)", total);
  return total;
}

uint32_t halvex_execution_fallback_count(void) { return s_policy.fallbacks; }

void halvex_execution_policy_reset(void) { std::memset(&s_policy, 0, sizeof s_policy); }
