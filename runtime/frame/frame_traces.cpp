// Diagnostic traces of the frame core. Each switch is an environment
// variable read once; none of them changes what the guest sees.
#include "runtime/frame/frame_traces.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/apu.h"
#include "console/apu_dsp.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/frame/frame_core.h"

// ---- Memory traces: one JSON line per changed byte.

struct MemoryTrace {
  // The environment switch that names the output file.
  const char *env;
  // Set at the first open attempt, so a missing switch, a failed open or a failed allocation
  // leaves the trace off for the rest of the process.
  bool checked;
  FILE *file;
  // Counts the traced frames from 1; it is not the console's frame counter.
  uint32_t frame;
  uint32_t size;
  // The bytes as they were at the end of the previous traced frame, size bytes long.
  uint8_t *previous;
};

// Sizes are the byte counts compared each frame: the first 0x2000 bytes of g_cpu.ram, 0x10000
// bytes of APU RAM and 0x80 DSP registers.
static MemoryTrace s_wram_trace = {"HALVEX_WRAM_TRACE_FILE", false, nullptr, 0, 0x2000, nullptr};
static MemoryTrace s_aram_trace = {"HALVEX_APURAM_TRACE_FILE", false, nullptr, 0, 0x10000, nullptr};
static MemoryTrace s_dspreg_trace = {"HALVEX_DSPREG_TRACE_FILE", false, nullptr, 0, 0x80, nullptr};

static bool trace_open(MemoryTrace *t) {
  if (!t->checked) {
    t->checked = true;
    const char *path = env_switch_value(t->env);
    if (path) {
      // Append mode, so each run adds its lines after those already in the file.
      t->file = std::fopen(path, "a");
      if (t->file) {
        t->previous = (uint8_t *)std::calloc(t->size, 1);
        if (!t->previous) {
          std::fclose(t->file);
          t->file = nullptr;
        }
      }
    }
  }
  return t->file != nullptr;
}

static void trace_frame(MemoryTrace *t, const uint8_t *now) {
  uint32_t f = ++t->frame;
  for (uint32_t i = 0; i < t->size; i++) {
    // The first frame lists every byte with old as 0x00, matching the zeroed copy from calloc;
    // later frames list only the bytes that changed.
    if (f == 1) {
      std::fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", f, i, now[i]);
    } else if (now[i] != t->previous[i]) {
      std::fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", f, i,
                   t->previous[i], now[i]);
    }
  }
  std::memcpy(t->previous, now, t->size);
  // Flushes every 30 traced frames, so up to 29 frames of lines can sit in the buffer.
  if (f % 30 == 0) std::fflush(t->file);
}

void rtl_frame_traces_memory(void) {
  if (trace_open(&s_wram_trace) && g_cpu.ram) trace_frame(&s_wram_trace, g_cpu.ram);
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (trace_open(&s_aram_trace) && apu) trace_frame(&s_aram_trace, apu->ram);
  Dsp *dsp = apu ? apu_dsp(apu) : nullptr;
  if (trace_open(&s_dspreg_trace) && dsp) trace_frame(&s_dspreg_trace, dsp->st.regs);
}

// ---- The S-DSP output capture: every stereo frame the console produced,
// in order, or the process stops.

static bool s_capture_checked;
static const char *s_capture_path;
static FILE *s_capture_file;
static bool s_cursor_valid;
static uint32_t s_cursor;
static uint64_t s_cursor_generation;

static Dsp *console_dsp(void) {
  return g_snes && g_snes->apu ? apu_dsp(g_snes->apu) : nullptr;
}

static bool capture_on(void) {
  if (!s_capture_checked) {
    s_capture_checked = true;
    s_capture_path = env_switch_value("HALVEX_DSPOUT");
  }
  return s_capture_path != nullptr;
}

void rtl_frame_traces_anchor_capture(void) {
  if (!capture_on()) return;
  Dsp *dsp = console_dsp();
  if (!dsp) return;
  // Re-anchors when there is no cursor yet or when the state generation has moved (a reset or a
  // load), so the capture starts at the ring's current write point.
  if (!s_cursor_valid || s_cursor_generation != RtlStateGeneration()) {
    s_cursor = dsp_output_ring_write(dsp);
    s_cursor_generation = RtlStateGeneration();
    s_cursor_valid = true;
  }
}

[[noreturn]] static void capture_fail(const char *message) {
  std::fputs(message, stderr);
  std::exit(1);
}

void rtl_frame_traces_capture(void) {
  if (!capture_on()) return;
  Dsp *dsp = console_dsp();
  if (!dsp) return;
  if (!s_capture_file) {
    s_capture_file = std::fopen(s_capture_path, "wb");
    if (!s_capture_file) capture_fail("[dsp_capture] cannot open requested output\n");
  }
  uint32_t write = dsp_output_ring_write(dsp);
  // Unsigned subtraction survives the write counter wrapping: with the cursor at 0xFFFFFFFE and
  // write at 5, n is 7.
  uint32_t n = write - s_cursor;
  bool valid = s_cursor_valid && s_cursor_generation == RtlStateGeneration();
  s_cursor = write;
  // The stream must be gapless. A generation change since the anchor, or more new frames than the
  // ring holds (older ones already overwritten), ends the process.
  if (!valid || n > kDspRingFrames) {
    std::fprintf(stderr, "[dsp_capture] invalid epoch or overwritten sample span: %u\n", n);
    std::exit(1);
  }
  // Room for 256 stereo frames of 4 bytes each.
  uint8_t bytes[4 * 256];
  uint32_t pos = write - n;
  while (n > 0) {
    uint32_t chunk = n < 256 ? n : 256;
    for (uint32_t i = 0; i < chunk; i++) {
      // The mask acts as a modulo only because the index is reduced with kDspRingFrames - 1.
      uint32_t slot = (pos + i) & (kDspRingFrames - 1);
      // Each frame is written as left then right, each a 16-bit little-endian sample.
      uint16_t l = (uint16_t)dsp->st.ring[slot * 2], r = (uint16_t)dsp->st.ring[slot * 2 + 1];
      bytes[i * 4] = (uint8_t)l;
      bytes[i * 4 + 1] = (uint8_t)(l >> 8);
      bytes[i * 4 + 2] = (uint8_t)r;
      bytes[i * 4 + 3] = (uint8_t)(r >> 8);
    }
    if (std::fwrite(bytes, 4, chunk, s_capture_file) != chunk) capture_fail("[dsp_capture] sample write failed\n");
    pos += chunk;
    n -= chunk;
  }
  if (std::fflush(s_capture_file) != 0) capture_fail("[dsp_capture] sample flush failed\n");
}

// ---- Frames per wall-clock second.

void rtl_frame_traces_fps(void) {
  // -1 means the switch has not been read yet.
  static int on = -1;
  static bool started;
  static int count;
  static std::time_t last;
  if (on < 0) on = env_switch_on("HALVEX_FPS");
  if (!on) return;
  std::time_t now = std::time(nullptr);
  count++;
  // The first call only sets the starting second and prints nothing.
  if (!started) {
    started = true;
    last = now;
    return;
  }
  // time() has one-second resolution, so a report prints when the second changes. The frame that
  // crosses the boundary is counted in the old second.
  if (now != last) {
    std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", count, (int)snes_frame_counter);
    count = 0;
    last = now;
  }
}
