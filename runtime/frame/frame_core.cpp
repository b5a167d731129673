// One frame of the guest around the game's run-frame hook: input, the APU
// frame timeline, the watchdog, the frame counter and the APU's catch-up to
// the frame boundary.
#include "runtime/frame/frame_core.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/apu_lock.h"
#include "console/apu.h"
#include "console/console_hooks.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/guest/apu_observers.h"
#include "runtime/audio/audio_output.h"
#include "runtime/console_globals.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/frame_traces.h"
#include "runtime/game_info.h"
#include "base/cpu/interp816.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/recomp/recomp_support.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "runtime/runtime_hooks.h"
#include "runtime/recomp/tier_dispatch.h"
#include "runtime/bridge/watchdog.h"

enum : uint64_t { kApuCatchupAllowance = 1031488 };

static uint64_t s_state_generation;
static thread_local uint8_t s_guest_main_thread;
static bool s_multitap_checked;
static bool s_missing_hook_reported;

uint64_t RtlStateGeneration(void) { return s_state_generation; }
void rtl_state_generation_advance(void) { s_state_generation++; }
void rtl_state_generation_set(uint64_t generation) { s_state_generation = generation; }
bool rtl_on_guest_main_thread(void) { return s_guest_main_thread != 0; }

static uint16_t clean_pad(uint16_t w) {
  if ((w & (kPadUp | kPadDown)) == (kPadUp | kPadDown)) w &= (uint16_t)~(kPadUp | kPadDown);
  if ((w & (kPadLeft | kPadRight)) == (kPadLeft | kPadRight)) w &= (uint16_t)~(kPadLeft | kPadRight);
  return w;
}

uint32_t rtl_clean_frame_input(uint32_t input) {
  uint32_t p1 = clean_pad((uint16_t)(input & 0xFFF));
  uint32_t p2 = clean_pad((uint16_t)((input >> 12) & 0xFFF));
  return (input & ~0xFFFFFFu) | p2 << 12 | p1;
}

bool rtl_apply_multitap_setting(const char *value) {
  static const struct { const char *name; bool p1, p2; } kValues[] = {
      {"off", false, false},  {"none", false, false}, {"0", false, false}, {"port1", true, false},
      {"1", true, false},     {"port2", false, true}, {"2", false, true},  {"both", true, true},
      {"8", true, true},
  };
  for (const auto &v : kValues) {
    if (std::strcmp(value, v.name) != 0) continue;
    joypad_set_multitap(0, v.p1);
    joypad_set_multitap(1, v.p2);
    std::fprintf(stderr, "halvex: multitap port1=%d port2=%d (%d seats)\n", joypad_get_multitap(0) ? 1 : 0,
                 joypad_get_multitap(1) ? 1 : 0, joypad_player_count());
    return true;
  }
  std::fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n",
               value);
  return false;
}

static void latch_pads(uint32_t input) {
  uint16_t p1 = (uint16_t)(input & 0xFFF), p2 = (uint16_t)((input >> 12) & 0xFFF);
  if (g_snes) {
    g_snes->pad_word[0] = p1;
    g_snes->pad_word[1] = p2;
  }
  joypad_set_pad(0, p1);
  joypad_set_pad(1, p2);
}

static void start_apu_timeline(void) {
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_time_valid = 1;
  g_apu_frame_clock[0] = g_cpu.master_clock;
  g_apu_frame_clock[1] = g_apu_frame_clock[2];
  // The timeline moves the APU only once it is anchored, which a port write
  // does; a guest that never writes one (MSU-1 sound only, or before its
  // first upload) still gets the APU's whole share of every frame.
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu && !apu->anchored) {
    RtlApuLock();
    apu_anchorGuestTime(apu, rtl_apu_time_of_cpu());
    RtlApuUnlock();
  }
}

// Brings the APU to the frame's end. The lock is let go between slices so
// that the audio thread is never starved by a long catch-up.
static void apu_frame_boundary(void) {
  const bool measure = env_switch_on("HALVEX_PHASE_MS");
  uint64_t t0 = measure ? halvex_host_now_ns() : 0;
  RtlApuLock();
  console_trace_producer(1);
  uint64_t target;
  if (g_extended_frame_timing) {
    uint64_t start = g_apu_frame_clock[0];
    uint64_t elapsed = g_cpu.master_clock > start ? g_cpu.master_clock - start : 0;
    uint64_t apu = elapsed * kApuCyclesPerFrame / kMasterClocksPerFrame;
    if (apu < kApuCyclesPerFrame) apu = kApuCyclesPerFrame;
    target = g_apu_frame_clock[1] + apu;
    g_apu_frame_clock[3] = target - g_apu_frame_clock[1];
  } else {
    target = (uint64_t)snes_frame_counter * kApuCyclesPerFrame;
  }
  // Kept in both timings so that the next frame's base follows on even when
  // extended timing is switched on between frames.
  g_apu_frame_clock[2] = target;
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  bool done = true;
  uint64_t before = apu ? apu->apu_cycles : 0;
  if (apu) {
    done = apu_runToGuestCycle(apu, target, kApuCyclesPerFrame);
    uint64_t allowance = kApuCatchupAllowance;
    while (!done && allowance > 0) {
      uint64_t slice = allowance < kApuCyclesPerFrame ? allowance : (uint64_t)kApuCyclesPerFrame;
      allowance -= slice;
      RtlApuUnlock();
      RtlApuLock();
      done = apu_runToGuestCycle(apu, target, slice);
    }
  }
  if (g_runtime_hooks.trace_guest_sync) g_runtime_hooks.trace_guest_sync(1, apu ? apu->apu_cycles - before : 0);
  console_trace_producer(0);
  if (!done) std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  RtlApuUnlock();
  if (measure) {
    g_apu_frame_sync_ns += halvex_host_now_ns() - t0;
    g_apu_frame_sync_calls++;
  }
}

// A frame the watchdog abandoned left native nesting and bridge state half
// way; clearing them lets the next frame start as after a normal end.
static void frame_abandoned(void) {
  cpu_guest_scope_unwind();
  interp_bridge_guest_scope_unwind();
  interp_bridge_set_master_deadline(0);
}

static void run_game_frame(void (*run_frame)(void)) {
  WatchdogFrameStart();
  if (setjmp(g_watchdog_jmp) == 0) {
    run_frame();
  } else {
    frame_abandoned();
  }
}

int RtlRunFrame(uint32_t input) {
  const RtlGameInfo *info = g_rtl_game_info;
  if (!info || !info->run_frame) {
    if (!s_missing_hook_reported) {
      std::fprintf(stderr, "RtlRunFrame: no game with a run-frame hook is registered; no frame runs\n");
      s_missing_hook_reported = true;
    }
    return 0;
  }
  s_guest_main_thread = 1;
  if (info->pre_frame && !info->pre_frame(&input)) return 0;
  const bool speculative = RtlSpeculativeFrame();
  if (!speculative) rtl_frame_traces_anchor_capture();
  input = rtl_clean_frame_input(input);
  if (!s_multitap_checked) {
    s_multitap_checked = true;
    if (const char *mt = env_switch_value("SNES_MULTITAP")) rtl_apply_multitap_setting(mt);
  }
  latch_pads(input);
  start_apu_timeline();
  run_game_frame(info->run_frame);
  const RuntimeHooks &hooks = g_runtime_hooks;
  if (hooks.frame_dump) hooks.frame_dump(snes_frame_counter, g_ram);
  if (hooks.record_frame) hooks.record_frame(snes_frame_counter);
  rtl_frame_traces_memory();
  if (!speculative) rtl_frame_traces_capture();
  snes_frame_counter++;
  Tier2CoverageTick();
  if (!speculative) {
    apu_frame_boundary();
    if (hooks.mods_frame_tick) hooks.mods_frame_tick();
  }
  rtl_frame_traces_fps();
  if (info->post_frame) info->post_frame();
  return 0;
}

void rtl_reset_host_pacing(void) {
  snes_frame_counter = 0;
  g_apu_frame_time_valid = 0;
  for (uint64_t &v : g_apu_frame_clock) v = 0;
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_last_sync_master = g_cpu.master_clock;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  if (g_runtime_hooks.mod_audio_stop_all) g_runtime_hooks.mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);
}

// The guest boots again at the reset vector, so the live registers take the
// processor's reset state (emulation mode, 8-bit registers, I set); left as
// they were, code written for that state would be decoded with the wrong
// operand widths. The clocks go on.
static void reset_live_registers(void) {
  const CpuState kept = g_cpu;
  cpu_state_init(&g_cpu, kept.ram ? kept.ram : g_ram);
  g_cpu.cycles = kept.cycles;
  g_cpu.master_clock = kept.master_clock;
  g_cpu.last_sync_master_clock = kept.last_sync_master_clock;
}

void RtlReset(uint32_t flags) {
  s_state_generation++;
  rtl_reset_host_pacing();
  if (g_snes) {
    snes_reset(g_snes, 1);
    reset_live_registers();
    g_snes->master_clock = g_cpu.master_clock;
    SnesEnterNativeMode();
    ppu_reset(g_snes->ppu);
  }
  if (!(flags & 1) && g_sram && g_sram_size) std::memset(g_sram, 0, g_sram_size);
  RtlApuLock();
  rtl_audio_output_reset_all();
  if (g_runtime_hooks.music_player_reset) g_runtime_hooks.music_player_reset();
  RtlApuUnlock();
  if (g_rtl_game_info && g_rtl_game_info->reset) g_rtl_game_info->reset();
}

static uint16_t clean_pad_word(uint16_t word) { return (uint16_t)(clean_pad(word) & 0x0FFF); }

void RtlSetPadState(int port, uint16_t word) {
  uint16_t w = clean_pad_word(word);
  joypad_set_pad(port, w);
  if (g_snes && (port == 0 || port == 1)) g_snes->pad_word[port] = w;
}
uint16_t RtlGetPadState(int port) { return joypad_get_pad(port); }
void RtlSetPadConnected(int port, bool connected) { joypad_set_connected(port, connected); }
bool RtlGetPadConnected(int port) { return joypad_get_connected(port); }
void RtlSetMultitap(int port, bool on) { joypad_set_multitap(port, on); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount(void) { return joypad_player_count(); }
