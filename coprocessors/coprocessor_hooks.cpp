/*
 * Keeps the one hook record the chips read, replaced as a whole by coprocessor_set_hooks.
 */
#include "coprocessors/coprocessor_hooks.h"

CoprocessorHooks g_coprocessor_hooks;

void coprocessor_set_hooks(const CoprocessorHooks *hooks) {
  g_coprocessor_hooks = hooks ? *hooks : CoprocessorHooks{};
}
