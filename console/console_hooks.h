// The calls the console makes upward, in one record (the shape of the
// renderer's operation table): one field per call, null by default, filled
// once by the host at start-up (console_set_hooks). Each call site tests its
// field, so a console alone (tools, its own tests) runs with the behaviour
// named beside each field; hot paths pay one load and a branch, never a call
// into an empty function of another library.
#pragma once
#include <cstdint>

struct Ppu;
struct Snes;

struct ConsoleHooks {
  // ---- APU ports, served by the runtime's port bridge ----
  // A B-bus read of an APU port ($2140-$217F) by DMA: brings the APU up to
  // the CPU, reads output port `port` and lets the port observers see it
  // (observed_address is the 24-bit address the bus saw). Runs under the
  // APU lock. Null: the output port as it stands.
  uint8_t (*apu_port_read)(Snes *snes, int port, uint32_t observed_address);
  // A B-bus write of an APU port: queued for the APU time of the write.
  // Null: written into the input port at once.
  void (*apu_port_write)(uint16_t address, uint8_t value);

  // ---- audio trace (the host's recorder of the audio path) ----
  // Every hook runs under the APU lock. Null: nothing is recorded.
  void (*trace_cpu_port_read)(int port, uint8_t value);
  // Kept by the trace beside trace_cpu_port_read, for the reads of a polled
  // port: per port, 0x100 | a value whose read the trace would not record
  // (it noted that value last and nothing has touched the port since), 0
  // while any read records. Null: every read calls the hook.
  const uint16_t *trace_cpu_port_read_known;
  void (*trace_cpu_port_apply)(int port, uint8_t value);
  void (*trace_spc_port_read)(int port, uint8_t value);
  // `count` reads of one port that gave the same value.
  void (*trace_spc_port_reads)(int port, uint8_t value, uint64_t count);
  void (*trace_spc_port_write)(int port, uint8_t value);
  void (*trace_dsp_sample)(int16_t left, int16_t right, int dropped, uint32_t occupancy);
  void (*trace_dsp_reg_write)(uint8_t reg, uint8_t value);
  void (*trace_dsp_consume)(uint32_t old_read, uint32_t frames, uint32_t occupancy);

  // ---- PPU/DMA recorder: one call per channel a $420B write starts ----
  // Null (this build records nothing).
  void (*record_dma)(int channel, int direction, uint8_t a_bank, uint16_t a_addr, uint8_t b_addr,
                     uint32_t size);

  // ---- debugging: a place to break on every work-RAM byte store ----
  // Null: nothing.
  void (*wram_write_byte)(uint32_t offset, uint8_t old_value, uint8_t value);

  // ---- HD capture of mode 7 (video) ----
  // Hands a drawn line to the frame or capture object bound to the PPU;
  // called only while one is bound. Null: no capture.
  void (*hd_capture_line)(Ppu *ppu, int line, bool hd_capture);
  // Drops the capture's frames of this PPU (reset), and unbinds the capture
  // when the PPU goes away (`unbind`); called only while one is bound.
  void (*hd_capture_drop)(Ppu *ppu, bool unbind);

  // ---- widescreen world-tilemap shadow (video) ----
  // Every VRAM word the PPU stores. Null: nothing.
  void (*ws_vram_write)(uint16_t word_address, uint16_t value);
  // Whether a layer's margin tiles come from the shadow this frame, and the
  // entry to draw for one such tile. Both or neither. Null: never.
  bool (*ws_layer_active)(int layer);
  uint16_t (*ws_tile)(int layer, int column, int map_y, uint16_t hscroll, uint32_t entry_address,
                      uint16_t hardware_entry);
  // The PPU whose tilemaps the shadow remembers is freed (the machine is
  // replaced by the next boot): the shadow starts afresh, so that the next
  // ROM meets neither the world nor the settings of the one before. Null:
  // nothing.
  void (*ws_forget)(void);

  // ---- mods ----
  // Text translation: a VRAM word changed, so its patches apply again.
  // Null: nothing.
  void (*text_vram_write)(uint16_t word_address);
  // Battery-RAM size a mod asked for, used where the header gives none.
  // Null: none (0).
  uint32_t (*synthetic_sram_size)(void);
};

extern ConsoleHooks g_console_hooks;

// Copies the record; null clears every hook.
void console_set_hooks(const ConsoleHooks *hooks);

// Who produces S-DSP samples now: 1 while the emulation thread runs an APU
// catch-up (the runtime's catch-ups too), else 0. The audio trace tags its
// records with it. A plain store, not a hook: a catch-up sets it twice per
// APU port read, the hottest path of a game that polls the ports.
extern int g_console_apu_producer;
inline void console_trace_producer(int on) { g_console_apu_producer = on; }

// Whether a CPU read of APU port `port` giving `value` leaves the audio trace
// as it is, so that its hook need not be called.
inline bool console_trace_cpu_port_read_known(int port, uint8_t value) {
  const uint16_t *known = g_console_hooks.trace_cpu_port_read_known;
  return known && known[port & 3] == (0x100u | value);
}

// Whether a layer's margin tiles come from the world-tilemap shadow this
// frame; only then do the BG renderers call ws_tile.
inline bool console_ws_layer_active(int layer) {
  return g_console_hooks.ws_tile && g_console_hooks.ws_layer_active && g_console_hooks.ws_layer_active(layer);
}

// The PPU's note of a VRAM word it stored, for the hooks that follow VRAM
// (text translation, then the world-tilemap shadow); the register bus's own
// VRAM path calls it too.
inline void console_note_vram_write(uint16_t word_address, uint16_t value) {
  if (g_console_hooks.text_vram_write) g_console_hooks.text_vram_write(word_address);
  if (g_console_hooks.ws_vram_write) g_console_hooks.ws_vram_write(word_address, value);
}
