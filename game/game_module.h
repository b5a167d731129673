// The game module of Brinmoor: its hook record, its program module and the
// hooks the record names.
#pragma once
#include <cstdint>

#include "runtime/recomp/dispatch.h"
#include "runtime/game_info.h"

extern const RtlGameInfo kGameInfo;
extern const ProgramModule g_program_module;
// Frames run since GameSessionReset last ran.
extern uint32_t diagnostic_frame;

void GameRunOneFrame(void);
void GameDrawPpuFrame(void);
void GameSessionReset(void);
// Registers the program module "main" and makes it the built-in program
// (once; static construction calls it).
void snes_program_module_register_generated(void);
// The four diagnostic lines written every 300th frame under
// BRINMOOR_DIAGNOSTICS.
void game_write_diagnostics(void);

struct DesktopGameDescriptor;
// The desktop host's description of this game (game/game_host.cpp).
extern const DesktopGameDescriptor kGameHost;
