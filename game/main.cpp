// The process entry: registers the game's program module and hands the
// game's descriptor and the command line to the desktop host, whose result
// is the exit code.
#include "game/game_module.h"
#include "host/app/desktop_main.h"
#include "host/game_descriptor.h"

int main(int argc, char **argv) {
  snes_program_module_register_generated();
  return halvex_desktop_main(&kGameHost, argc, argv);
}
