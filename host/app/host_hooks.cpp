// The host fills the hooks records of every floor below it, once, before
// anything runs: the calls those floors make upward land here, in the
// host's own modules, the mods, the video enhancements and the runtime.
#include "host/app/host_hooks.h"

#include <cstdio>
#include <string>

#include "base/base_hooks.h"
#include "console/console_hooks.h"
#include "coprocessors/coprocessor_hooks.h"
#include "host/app/desktop_main.h"
#include "host/audio/audio_trace.h"
#include "host/config/config.h"
#include "host/fatal.h"
#include "host/flight_recorder.h"
#include "host/frame_dump.h"
#include "host/message_box.h"
#include "host/overlay/osd.h"
#include "host/overlay/savestate_menu.h"
#include "host/timeline/runahead.h"
#include "mods/mod_runtime.h"
#include "runtime/audio/audio_output.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/apu_port_bridge.h"
#include "runtime/guest/register_bus.h"
#include "runtime/init/snes_init.h"
#include "runtime/runtime_hooks.h"
#include "video/hd/hd_capture.h"
#include "video/video_hooks.h"
#include "video/ws_shadow.h"

namespace {

bool coverage_capture_on(void) { return g_tier2_capture_active != 0; }

void note_slot_saved(int slot, bool saved) {
  if (saved) {
    snes_savestate_menu_note_slot_saved(slot);
  } else {
    snes_savestate_menu_note_slot_not_saved(slot);
  }
}

void video_settings_from_config(VideoSettings *out) {
  out->ignore_aspect_ratio = g_config.ignore_aspect_ratio != 0;
  out->display_aspect = g_config.display_aspect;
  out->linear_filtering = g_config.linear_filtering != 0;
  out->mode7_enabled = g_config.mode7_enabled != 0;
  out->mode7_scale = g_config.mode7_scale;
  out->disable_frame_delay = g_config.disable_frame_delay != 0;
  out->shader = g_config.shader;
}

// Kept in the run's notes as well, since the screen's line is gone in a few
// seconds; there on one line, its own line breaks as " | ".
void video_notice_on_screen(const char *text, const char *subject) {
  std::string said = text;
  for (size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at)) said.replace(at, 1, " | ");
  host_report_breadcrumb_whole("on screen", said.c_str());
  if (subject) snes_osd_push_notice_about(subject, text, 5000);
  else snes_osd_push_notice(text, 5000);
}

// A box that cannot reach the screen (a Wayland desktop without zenity) is
// said in the notices instead, its title as the first line, whole, for about
// as long as it takes to read. The run's notes say so when a picture shows
// it ("osd shows: ..."), not before: the run may end first.
void box_on_screen(const char *title, const char *message, bool about_saves) {
  const std::string text = std::string(title) + "\n" + message;
  snes_osd_push_notice(text.c_str(), snes_osd_reading_ms(text.c_str()), about_saves ? kOsdNoticeSaves : kOsdNotice);
}

}  // namespace

void host_install_hooks(void) {
  halvex_message_box_set_fallback(box_on_screen);
  BaseHooks base = {};
  base.fatal = Die;
  base.apu_producer_wait = RtlAudioWaitForConsumer;
  base_set_hooks(&base);

  CoprocessorHooks chips = {};
  chips.capture_on = coverage_capture_on;
  chips.capture_instruction = tier2_capture_cpu_instruction;
  coprocessor_set_hooks(&chips);

  // The PPU/DMA recorder and the debugging hooks stay null: this build
  // records nothing and breaks nowhere.
  ConsoleHooks console = {};
  console.apu_port_read = rtl_apu_port_read;
  console.apu_port_write = RtlApuWrite;
  console.trace_cpu_port_read = audio_trace_on_cpu_port_read;
  console.trace_cpu_port_read_known = audio_trace_cpu_port_read_known();
  console.trace_cpu_port_apply = audio_trace_on_cpu_port_apply;
  console.trace_spc_port_read = audio_trace_on_spc_port_read;
  console.trace_spc_port_reads = audio_trace_on_spc_port_reads;
  console.trace_spc_port_write = audio_trace_on_spc_port_write;
  console.trace_dsp_sample = audio_trace_on_sample;
  console.trace_dsp_reg_write = audio_trace_on_reg_write;
  console.trace_dsp_consume = audio_trace_on_consume;
  console.hd_capture_line = SnesHdCaptureFeedLine;
  console.hd_capture_drop = SnesHdCaptureForgetPpu;
  console.ws_vram_write = WsShadowOnVramWrite;
  console.ws_layer_active = WsShadowLayerActive;
  console.ws_tile = WsShadowTile;
  console.ws_forget = WsShadowRestart;
  console.text_vram_write = snes_text_xlate_on_vram_write_c;
  console.synthetic_sram_size = snes_mod_runtime_synthetic_sram_size_c;
  console_set_hooks(&console);

  RuntimeHooks runtime = {};
  runtime.trace_cpu_port_write = audio_trace_on_cpu_port_write;
  runtime.trace_guest_sync = audio_trace_on_guest_sync;
  runtime.trace_pace = audio_trace_on_pace;
  runtime.trace_output_priming = audio_trace_on_output_priming;
  runtime.trace_output_underflow = audio_trace_on_output_underflow;
  runtime.trace_fast_forward_discard = audio_trace_on_fast_forward_discard;
  runtime.breadcrumb = host_report_breadcrumb;
  runtime.breadcrumb_whole = host_report_breadcrumb_whole;
  runtime.runahead_active = snes_runahead_active;
  runtime.frame_dump = FrameDump_Frame;
  runtime.music_player_reset = halvex_spc_player_reset;
  runtime.slot_saving = snes_savestate_menu_note_slot_saving;
  runtime.slot_saved = note_slot_saved;
  runtime.mods_frame_tick = snes_mod_runtime_frame_tick_c;
  runtime.mods_filter_apu_write = snes_mod_runtime_filter_apu_write_c;
  runtime.mod_audio_stop_all = snes_mod_audio_stop_all;
  runtime.mod_audio_mix = snes_mod_audio_mix;
  runtime_set_hooks(&runtime);
  // The audio trace stamps its port records with the beam position.
  audio_trace_set_beam_probe(snes_beam_probe_for_audio_trace);

  VideoHooks video = {};
  video.settings = video_settings_from_config;
  video.notice = video_notice_on_screen;
  video_set_hooks(&video);
}
