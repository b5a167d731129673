// What guest memory's diagnostic lines say about the code that was running:
// the write logs and RomPtr's off-rails report name the recompiled body
// entered last and the PC the interpreter bridge logged last. The
// recompiled-call stack and the bridge keep those above guest memory, so
// they come in through this record of guest memory's own: null by default,
// filled when the console is built (SnesInit). A null field reads as
// nothing run yet, which is what a console without the stack or the bridge
// has run. Only diagnostics read it, never a path the guest takes.
#pragma once
#include <cstdint>

struct GuestDiagHooks {
  // The name of the recompiled body entered last (g_last_recomp_func, which
  // may be null); "(none)" without the hook, as before any body ran.
  const char *(*last_recomp_func)(void);
  // The depth of the recompiled-call stack; 0 without the hook.
  int (*recomp_depth)(void);
  // The guest PC the bridge logged last; 0 without the hook.
  uint32_t (*last_interpreted_pc)(void);
};

extern GuestDiagHooks g_guest_diag_hooks;

inline const char *guest_diag_last_recomp_func(void) {
  return g_guest_diag_hooks.last_recomp_func ? g_guest_diag_hooks.last_recomp_func() : "(none)";
}
inline int guest_diag_recomp_depth(void) {
  return g_guest_diag_hooks.recomp_depth ? g_guest_diag_hooks.recomp_depth() : 0;
}
inline uint32_t guest_diag_last_interpreted_pc(void) {
  return g_guest_diag_hooks.last_interpreted_pc ? g_guest_diag_hooks.last_interpreted_pc() : 0;
}
