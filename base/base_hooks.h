// The calls the base floor makes upward, in one record (the shape of the
// renderer's operation table): one field per call, null by default, set once
// by the host at start-up through base_set_hooks. Each caller tests its
// field and falls back to the default named beside it, so base works alone
// in tools and tests.
#pragma once

struct BaseHooks {
  // Ends the process on an error nothing can recover from (an allocation the
  // text utilities cannot do without). Must not return. Null: the message on
  // standard error and exit code 1.
  void (*fatal)(const char *message);
  // Runs after the audio producer thread's outermost APU unlock, with the
  // lock released: waits while the audio consumer is far behind, so the
  // emulation never outruns the device. Null: no wait.
  void (*apu_producer_wait)(void);
};

extern BaseHooks g_base_hooks;

// Copies the record; null clears every hook.
void base_set_hooks(const BaseHooks *hooks);
// Reports the message through the fatal hook; never returns.
[[noreturn]] void base_fatal(const char *message);
