// The calls the runtime makes upward (to the host, the mods and the game
// module), in one record (the shape of the renderer's operation table): one
// field per call, null by default, filled once by the host at start-up
// (runtime_set_hooks). Each call site tests its field, so the runtime runs
// alone (tools, benchmarks, its own tests) with the behaviour named beside
// each field; hot paths pay one load and a branch, never a call into an
// empty function of another library.
//
// The audio trace's port, DSP and producer notes and the work-RAM byte hook
// that the console fires as well stay in the console's record; the runtime
// fires those through it.
#pragma once
#include <cstdint>

struct RuntimeHooks {
  // ---- audio trace (the host's recorder of the audio path) ----
  // Null: nothing is recorded.
  // A guest write of an APU port, as the port bridge passes it on.
  void (*trace_cpu_port_write)(int port, uint8_t value);
  // An APU catch-up: kind 1 at the frame boundary, 0 at a port access.
  void (*trace_guest_sync)(int kind, uint64_t apu_cycles);
  // The pacing decision of a catch-up: whether the audio consumer moved in
  // the last 250 ms and the cycles credited when it did not.
  void (*trace_pace)(int consumer_active, uint64_t credit);
  void (*trace_output_priming)(uint32_t occupancy);
  void (*trace_output_underflow)(uint32_t occupancy, uint32_t missing);
  void (*trace_fast_forward_discard)(uint32_t frames, uint32_t occupancy);

  // ---- desktop host ----
  // A timestamped line for the log and the crash report's ring. Null: none.
  void (*breadcrumb)(const char *format, ...);
  // The same as "label: text", reaching the log whole however long (the
  // ring keeps its cut): a save's failure with its file and reason. Null:
  // none.
  void (*breadcrumb_whole)(const char *label, const char *text);
  // Whether run-ahead is on; the audio pacing then leaves the consumer
  // watch alone. Null: off.
  bool (*runahead_active)(void);
  // Once per frame, after the game's frame: the frame dump's look at the
  // work RAM. Null: no dump.
  void (*frame_dump)(uint32_t frame, const uint8_t *wram);
  // A console reset also resets the game's music player. Null: none.
  void (*music_player_reset)(void);
  // A savestate slot saved during play (RtlSaveLoad): before its state is
  // written, then whether it was. The host keeps the slot's picture by
  // them. Null: slots have no pictures. slot_saving answers false, with the
  // failure noted (RtlNoteSaveFailure), when the picture's name is no place
  // the slot's picture may be written (a link to another file): the slot is
  // not saved, and nothing is written.
  bool (*slot_saving)(int slot);
  void (*slot_saved)(int slot, bool saved);

  // ---- PPU/DMA recorder: null (this build records nothing) ----
  // Once per frame, with the frame number.
  void (*record_frame)(uint32_t frame);
  // Every interrupt the bridge delivers, with the machine byte behind it.
  void (*record_interrupt)(uint8_t machine_byte);

  // ---- debugging: places to break on. Null: nothing ----
  // The bridge entering a block of interpreted code at pc24.
  void (*block_enter)(uint32_t pc24);
  // A guest word store into work RAM (byte stores: ConsoleHooks).
  void (*wram_write_word)(uint32_t offset, uint16_t old_value, uint16_t value);

  // ---- mods ----
  // Once per frame that is not speculative, after the APU's frame catch-up:
  // the mods' frame callbacks. Null: none.
  void (*mods_frame_tick)(void);
  // A guest write of an APU port outside guest scopes, offered to the mods'
  // APU-write callbacks; non-zero when one took it (the write is dropped).
  // Null: never taken.
  int (*mods_filter_apu_write)(uint16_t address, uint8_t value);
  // Silences every mod audio voice (resets and state loads). Null: none.
  void (*mod_audio_stop_all)(void);
  // Adds the mod audio voices into a rendered block, under the APU lock.
  // Null: nothing added.
  void (*mod_audio_mix)(int16_t *buffer, int frames, int rate, int channels);
};

extern RuntimeHooks g_runtime_hooks;

// Copies the record; null clears every hook.
void runtime_set_hooks(const RuntimeHooks *hooks);
