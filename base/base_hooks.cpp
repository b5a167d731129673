#include "base/base_hooks.h"

#include <cstdio>
#include <cstdlib>

BaseHooks g_base_hooks;

void base_set_hooks(const BaseHooks *hooks) { g_base_hooks = hooks ? *hooks : BaseHooks{}; }

void base_fatal(const char *message) {
  if (g_base_hooks.fatal) g_base_hooks.fatal(message);
  // The hook must not return; if it does, or there is none, end here.
  std::fprintf(stderr, "Error: %s\n", message ? message : "");
  std::fflush(stderr);
  std::exit(1);
}
