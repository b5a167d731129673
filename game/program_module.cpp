// The game's program module "main": its dispatch table of recompiled bodies,
// registered by a static constructor before main runs.
#include "game/game_module.h"
#include "game/recomp_bodies.h"
#include "game/rom_digests.h"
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

#define B(i) brinmoor_rom_sha256_byte(i)
// The expected dump's SHA-256 is the integrity constant the game descriptor
// hands to the host's identity check.
const ProgramModule g_program_module = {
    "main",
    "",
    g_dispatch_table,
    g_dispatch_table_count,
    g_ram_routine_guards,
    g_ram_routine_guard_count,
    0x200000,
    {B(0),  B(1),  B(2),  B(3),  B(4),  B(5),  B(6),  B(7),  B(8),  B(9),  B(10),
     B(11), B(12), B(13), B(14), B(15), B(16), B(17), B(18), B(19), B(20), B(21),
     B(22), B(23), B(24), B(25), B(26), B(27), B(28), B(29), B(30), B(31)},
    "6272696e6d6f6f722d6d61696e2d70726f6772616d2d3030303030303030302d",
    "6272696e6d6f6f722d6275696c642d312e302e322d3030303030303030303030",
};
#undef B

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
