/*
 * The diagnostic hook record; as a global it starts with every hook null.
 */
#include "runtime/guest/guest_diag_hooks.h"

GuestDiagHooks g_guest_diag_hooks;
