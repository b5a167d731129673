#include "support/bridge_rig.h"

#include <algorithm>

#include "console/cart.h"
#include "runtime/console_globals.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/recomp/recomp_stack.h"
#include "runtime/frame/watchdog.h"

BridgeRig::BridgeRig() : m(g_ram) {
  rtl_exec_record_build(runtime_before);
  std::vector<uint8_t> rom(0x200000, 0xEA);
  cart_load(m.snes->cart, kCartHiRom, rom.data(), (uint32_t)rom.size(), 0);
  g_rom = m.snes->cart->rom;
  g_memsel = 0;
  snes_frame_counter = 0;
  cpu_state_init(&g_cpu, g_ram);
  native();
  interp_bridge_guest_scope_unwind();
  cpu_guest_scope_unwind();
  interp_bridge_set_master_deadline(0);
  interp_bridge_lle_took_wai();
  interp_bridge_lle_took_quiescent();
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  interp_bridge_clear_idle_polls();
  interp_bridge_reset_dynamic_cache();
  interp_bridge_set_apu_pending_master(0);
  interp_bridge_set_scheduler_aot_policy(-1);
  interp_bridge_set_lle_bounce_exclusions(nullptr, 0);
  cpu_select_program(nullptr, 0, nullptr, 0);
  // The bridge's own charges are counted exactly here, without DRAM refresh.
  snes_refresh_set_enabled(false);
}

BridgeRig::~BridgeRig() {
  snes_refresh_set_enabled(true);
  cpu_select_program(nullptr, 0, nullptr, 0);
  interp_bridge_set_master_deadline(0);
  interp_bridge_guest_scope_unwind();
  g_interp_bridge_pc_hook = nullptr;
  g_interp_bridge_bounce_hook = nullptr;
  g_rom = nullptr;
  snes_program_module_select(nullptr);
  rtl_exec_record_apply(runtime_before, false);
}

uint32_t BridgeRig::code(uint32_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    m.snes->cart->rom[address & 0x1FFFFF] = b;
    address = (address & 0xFF0000) | ((address + 1) & 0xFFFF);
  }
  return address;
}

// The test program module: registered once, its table swapped per rig.
static ProgramModule s_test_module = {"bridge-test", nullptr, nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0};

static void select_test_module(const std::vector<DispatchEntry> &rows) {
  static bool registered;
  if (!registered) registered = snes_program_module_register(&s_test_module) != 0;
  s_test_module.dispatch = rows.data();
  s_test_module.dispatch_count = (uint32_t)rows.size();
  snes_program_module_select(&s_test_module);
}

void BridgeRig::body(uint32_t address, RecompBody *fn, uint8_t inline_bytes) {
  DispatchEntry e{};
  e.address = address;
  for (RecompBody *&b : e.bodies) b = fn;
  e.inline_arg_bytes = inline_bytes;
  rows.push_back(e);
  std::sort(rows.begin(), rows.end(), [](const DispatchEntry &a, const DispatchEntry &b) { return a.address < b.address; });
  select_test_module(rows);
}

void BridgeRig::native() {
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.x = 1;
  g_cpu.i = 0;
  g_cpu.S = 0x01FF;
  g_cpu.D = 0;
  g_cpu.DB = 0;
}
