// The process entry: registers the game's program module and hands the game
// to the desktop entry (a headless stand-in until the desktop host exists).
#include "game/game_module.h"
#include "game/headless_main.h"

int main(int argc, char **argv) {
  snes_program_module_register_generated();
  return game_headless_main(&kGameInfo, argc, argv);
}
