// Console construction and the hooks it installs into the machine.
#include "runtime/init/snes_init.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/console_globals.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/guest_diag_hooks.h"
#include "base/digest/digest.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/frame/frame_core.h"
#include "runtime/game_info.h"
#include "runtime/recomp/recomp_bridge_calls.h"
#include "runtime/recomp/recomp_support.h"
#include "runtime/recomp/tier_dispatch.h"
#include "runtime/state/save_files.h"
#include "runtime/state/save_owner.h"

enum { kNoRomSramSize = 2048 };

void rtl_snes_charge_master_cycles(Snes *snes, uint64_t clocks) {
  g_cpu.master_clock += clocks;
  snes_sync_master_clock(snes, g_cpu.master_clock);
}

uint32_t snes_beam_probe_for_audio_trace(uint32_t *line, uint32_t *position) {
  uint32_t v = g_snes ? g_snes->vpos : 0, h = g_snes ? g_snes->hpos : 0;
  if (line) *line = v;
  if (position) *position = h;
  return h;
}

void rtl_write_tier2_coverage_manifest(void) { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

static void set_coverage_identity(Cart *cart) {
  static bool exit_hook_registered;
  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  if (!exit_hook_registered) {
    exit_hook_registered = true;
    std::atexit(rtl_write_tier2_coverage_manifest);
  }
  Tier2CoverageReset();
  uint8_t digest[32];
  sha256_compute(cart->rom, cart->rom_size, digest);
  char hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  const ProgramModule *module = snes_program_module_active();
  if (!module) module = snes_program_module_find("main");
  const char *id = module ? module->id : "main";
  tier2_capture_set_identity(hex, id, module && module->program_digest ? module->program_digest : "",
                             cart_kind_name(cart->kind));
  tier2_capture_set_build_digest(module && module->build_digest ? module->build_digest : "");
}

static const char *last_recomp_func(void) { return g_last_recomp_func; }

// Guest memory's diagnostic lines name the code that ran through its own
// record; the recompiled-call stack and the bridge answer them.
static void install_guest_diag(void) {
  g_guest_diag_hooks = GuestDiagHooks{last_recomp_func, recomp_stack_depth, interp_bridge_last_logged_pc};
}

// Booting builds a new machine, so the one before it (cartridge, CPU, APU
// and their buffers) goes first: a second ROM in one process leaks nothing,
// and a failed build leaves no half-made machine behind.
static void release_console(void) {
  Snes *previous = g_snes;
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_dma = nullptr;
  g_ppu = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
  snes_free(previous);
}

void RtlIdentifyRom(const uint8_t *data, size_t length) {
  if (!data || !length) {
    rtl_rom_digest_set(nullptr);
    rtl_rom_recognised_set(false);
    return;
  }
  uint8_t digest[kRomDigestSize];
  rtl_rom_digest_of(data, length, digest);
  rtl_rom_digest_set(digest);
  // The game's own ROM, told by its program module as the digest is (a
  // copier header skipped): the one ROM that may take an older build's saves.
  const size_t skip = length % 1024 == 512 ? 512 : 0, rom_length = length - skip;
  rtl_rom_recognised_set(rom_length <= 0xFFFFFFFFu &&
                         snes_program_module_rom_matches(snes_program_module_builtin(), data + skip,
                                                         (uint32_t)rom_length) == 1);
}

Snes *SnesInit(const uint8_t *data, size_t length) {
  release_console();
  // A game module asks for the extended frame timing as it starts (its
  // init, below): the next ROM's machine runs without it unless its own
  // module asks again.
  g_extended_frame_timing = 0;
  // A new machine starts with blank battery RAM that is nobody's save yet;
  // the digest that tells whose saves are whose follows the ROM it loads.
  RtlSramForgetRead();
  rtl_rom_digest_set(nullptr);
  rtl_rom_recognised_set(false);
  Snes *snes = snes_init(g_ram);
  if (!snes) return nullptr;
  g_snes = snes;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);
  cpu_state_init(&g_cpu, g_ram);
  recomp_install_bridge_calls();
  install_guest_diag();
  cart_set_master_clock_source(snes->cart, &g_cpu.last_sync_master_clock);
  g_snes_cpu = snes->cpu;
  g_dma = snes->dma;
  g_ppu = snes->ppu;
  const RtlGameInfo *info = g_rtl_game_info;
  if (data && length > 0) {
    if (length > 0xFFFFFFFFu || !snes_loadRom(snes, data, (uint32_t)length)) {
      release_console();
      return nullptr;
    }
    g_rom = snes->cart->rom;
    RtlIdentifyRom(data, length);
    set_coverage_identity(snes->cart);
    if (info && info->init) info->init();
    snes_reset(snes, 1);
    rtl_reset_host_pacing();
    snes->master_clock = g_cpu.master_clock;
    SnesEnterNativeMode();
  } else {
    Cart *cart = snes->cart;
    std::free(cart->sram);
    cart->sram = (uint8_t *)std::calloc(kNoRomSramSize, 1);
    cart->sram_size = cart->sram ? kNoRomSramSize : 0;
    if (info && info->init) info->init();
    ppu_reset(snes->ppu);
    dma_reset(snes->dma);
  }
  g_sram = snes->cart->sram;
  g_sram_size = snes->cart->sram_size;
  return snes;
}
