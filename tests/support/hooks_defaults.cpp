#include "support/hooks_defaults.h"

#include "game/game_module.h"
#include "host/app/host_hooks.h"

void hooks_install_defaults(void) {
  host_install_hooks();
  snes_program_module_register_generated();
}
