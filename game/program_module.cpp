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

// The guest code the four bodies stand in for, at its HiROM offsets (bank
// $C5 is image offset $050000). No digest of the game's dump is known to
// this build, so these bytes, with the image's size, are how the module
// knows its ROM: an image that holds other code there must not run the
// bodies in its place.
static const uint8_t kAggregateControllerInputCode[] = {
    0xA5, 0xB2, 0x05, 0xB4, 0x05, 0xB6, 0x05, 0xB8, 0x05, 0xBA,  // LDA dp, ORA dp x4
    0x8D, 0x55, 0x05, 0xEE, 0x57, 0x05, 0xCD, 0x2D, 0x05,        // STA, INC, CMP abs
    0xF0, 0x06, 0x9C, 0x57, 0x05, 0x8D, 0x2D, 0x05, 0x6B};       // BEQ, STZ, STA abs, RTL
static const uint8_t kBufferPointerBeginCode[] = {0xAD, 0x07, 0x19, 0x85, 0x08, 0xA9,
                                                  0x00, 0xE0, 0x85, 0xDC, 0x6B};
static const uint8_t kBufferPointerEndCode[] = {0xA5, 0x08, 0x8D, 0x07, 0x19, 0x6B};
static const uint8_t kBufferPointerAdvanceCode[] = {0xD4, 0x08, 0x18, 0x65, 0x08, 0x85, 0x08, 0x68, 0x6B};
static const RomCodeRow kRomCode[] = {
    {0x057EAC, sizeof kAggregateControllerInputCode, kAggregateControllerInputCode},
    {0x06D456, sizeof kBufferPointerBeginCode, kBufferPointerBeginCode},
    {0x06D461, sizeof kBufferPointerEndCode, kBufferPointerEndCode},
    {0x06D478, sizeof kBufferPointerAdvanceCode, kBufferPointerAdvanceCode},
};

const ProgramModule g_program_module = {
    "main",
    "",
    g_dispatch_table,
    g_dispatch_table_count,
    g_ram_routine_guards,
    g_ram_routine_guard_count,
    0x200000,
    {},  // the dump's SHA-256 is not known
    "6272696e6d6f6f722d6d61696e2d70726f6772616d2d3030303030303030302d",
    "6272696e6d6f6f722d6275696c642d312e302e322d3030303030303030303030",
    kRomCode,
    sizeof kRomCode / sizeof kRomCode[0],
};

void snes_program_module_register_generated(void) {
  static bool registered;
  if (registered) return;
  registered = true;
  snes_program_module_register(&g_program_module);
  // Its table serves whenever no other program is selected.
  snes_program_module_set_builtin(&g_program_module);
}

namespace {
struct RegisterAtStart {
  RegisterAtStart() { snes_program_module_register_generated(); }
} s_register_at_start;
}  // namespace
