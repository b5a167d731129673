/*
 * Delegates straight to the host's hook installer, with nothing added.
 */
#include "support/hooks_defaults.h"

#include "host/app/host_hooks.h"

void hooks_install_defaults(void) { host_install_hooks(); }
