// The write log: a ring of every logged PPU register write with the frame
// and the drawn line it happened at, for the state dump.
#include "console/ppu.h"
#include "console/snes.h"

uint8_t g_ppu_wlog_src;

// Slots are picked by masking with kPpuWlogEntries-1, so the size must be a power of two.
// s_wlog_head counts every append.
static PpuWriteLogEntry s_wlog[kPpuWlogEntries];
static uint32_t s_wlog_head;
static uint16_t s_wlog_line = 225;
static uint32_t s_wlog_line_frame = 0xFFFFFFFFu;

static uint16_t ppu_wlog_line_stamp(void) {
  // The stored line counts only in the frame that set it. Otherwise the line is 0.
  return s_wlog_line_frame == snes_frame_counter ? s_wlog_line : 0;
}

void ppu_wlog_set_line(uint16_t line, uint32_t frame) {
  s_wlog_line = line;
  s_wlog_line_frame = frame;
}

void ppu_wlog_append(uint16_t address, uint8_t value) {
  PpuWriteLogEntry &e = s_wlog[s_wlog_head & (kPpuWlogEntries - 1)];
  e.frame = snes_frame_counter;
  e.line = ppu_wlog_line_stamp();
  e.address = address;
  e.value = value;
  e.source = g_ppu_wlog_src;
  s_wlog_head++;
}

void ppu_wlog_note_reg(uint16_t address, uint8_t value) {
  if (ppu_guestScope()) return;
  ppu_wlog_append(address, value);
}

void ppu_wlog_position(uint32_t *frame, uint16_t *line) {
  if (frame) *frame = snes_frame_counter;
  if (line) *line = ppu_wlog_line_stamp();
}

int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry *out, int max, int *truncated) {
  uint32_t head = s_wlog_head;
  uint32_t start = head > (uint32_t)kPpuWlogEntries ? head - kPpuWlogEntries : 0;
  if (truncated) {
    int lost = 0;
    if (head > (uint32_t)kPpuWlogEntries) {
      const PpuWriteLogEntry &oldest = s_wlog[start & (kPpuWlogEntries - 1)];
      uint32_t prev = frame - 1;
      lost = oldest.frame > prev || (oldest.frame == prev && oldest.line > 224) ? 1 : 0;
    }
    *truncated = lost;
  }
  if (!out || max < 1) return 0;
  int count = 0;
  for (uint32_t i = start; i != head && count < max; i++) {
    const PpuWriteLogEntry &e = s_wlog[i & (kPpuWlogEntries - 1)];
    if (e.frame == frame - 1 && e.line > 224 && e.line != 0xFFFF) {
      PpuWriteLogEntry c = e;
      c.frame = frame;
      c.line = 0xFFFF;
      out[count++] = c;
    } else if (e.frame == frame && e.line <= 224) {
      out[count++] = e;
    }
  }
  return count;
}
