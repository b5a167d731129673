// The game's program module "main": its dispatch table of recompiled bodies,
// registered by a static constructor before main runs.
#include "game/game_module.h"
#include "game/recomp_bodies.h"
#include "runtime/recomp/dispatch.h"

// Sorted by address. Only the M=0, X=0 bodies exist; the row at $0018C7
// carries no body in any mode.
const DispatchEntry g_dispatch_table[] = {
    {0x0018C7, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0xC57EAC, {AggregateControllerInput_M0X0, nullptr, nullptr, nullptr}, 0},
    {0xC6D456, {BufferPointerBegin_M0X0, nullptr, nullptr, nullptr}, 0},
    {0xC6D461, {BufferPointerEnd_M0X0, nullptr, nullptr, nullptr}, 0},
    {0xC6D478, {BufferPointerAdvance_M0X0, nullptr, nullptr, nullptr}, 0},
};
const uint32_t g_dispatch_table_count = sizeof g_dispatch_table / sizeof g_dispatch_table[0];
const RamRoutineGuard g_ram_routine_guards[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t g_ram_routine_guard_count = 1;

// The expected dump's SHA-256 is an integrity constant shared with the
// host's identity check; it is filled in with the game descriptor.
const ProgramModule g_program_module = {
    "main",
    "",
    g_dispatch_table,
    g_dispatch_table_count,
    g_ram_routine_guards,
    g_ram_routine_guard_count,
    0x200000,
    {},
    "6272696e6d6f6f722d6d61696e2d70726f6772616d2d3030303030303030302d",
    "6272696e6d6f6f722d6275696c642d312e302e322d3030303030303030303030",
};

void snes_program_module_register_generated(void) {
  static bool registered;
  if (registered) return;
  registered = true;
  snes_program_module_register(&g_program_module);
}

namespace {
struct RegisterAtStart {
  RegisterAtStart() { snes_program_module_register_generated(); }
} s_register_at_start;
}  // namespace
