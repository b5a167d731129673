/*
 * Reads environment switches: env_switch_value maps missing or empty variables to null, and every
 * other reader builds on it; the off words compare without regard to case.
 */
#include "platform/env_switch.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

const char *env_switch_value(const char *name) {
  const char *v = name ? std::getenv(name) : nullptr;
  return (v && *v) ? v : nullptr;
}

bool env_switch_text_is_off(const char *text) {
  if (!text) return false;
  return !strcasecmp(text, "0") || !strcasecmp(text, "off") || !strcasecmp(text, "false") ||
         !strcasecmp(text, "no");
}

bool env_switch_on(const char *name) {
  const char *v = env_switch_value(name);
  return v && !env_switch_text_is_off(v);
}

bool env_switch_off(const char *name) { return env_switch_text_is_off(env_switch_value(name)); }

long long env_switch_number(const char *name, long long fallback) {
  const char *v = env_switch_value(name);
  if (!v) return fallback;
  errno = 0;
  char *end = nullptr;
  // Base 0: "0x1f" reads 31, and a leading 0 reads octal, so "010" gives 8.
  long long n = std::strtoll(v, &end, 0);
  if (errno || end == v || *end) return fallback;
  return n;
}

long env_switch_decimal(const char *name, long fallback) {
  const char *v = env_switch_value(name);
  return v ? std::strtol(v, nullptr, 10) : fallback;
}
