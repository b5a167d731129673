// The raster recorder. The guest runs a whole frame before it is drawn, so
// the PPU registers at drawing time are the frame's last ones; the recorder
// keeps what each line saw.
#include "console/ppu_raster.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "base/state/saveload.h"
#include "console/snes.h"

// Two fields alternate. The one at s_raster_cur takes new writes, and once s_raster_have_completed
// is set the other one holds the last finished field.
static PpuRasterField s_field[2];
static uint32_t s_raster_cur;
// Set only by ppu_rasterBegin or a loaded state, cleared by ppu_rasterReset; while it is 0,
// recording, field boundaries and replay all do nothing.
static uint32_t s_raster_armed;
static uint32_t s_raster_have_completed;
// Nonzero between ppu_rasterRenderBegin and ppu_rasterRenderEnd. Recording is suppressed then, and
// saving refuses, because the PPU then holds replayed rather than live registers.
static uint8_t s_raster_rendering;
// The field being replayed. It is nullptr after reset and load, so ppu_rasterApplyLine does
// nothing until a render begins.
static PpuRasterField *s_raster_render;
// Replay cursor into the replayed field's entries. It only moves forward, so replay relies on the
// entries being stored in nondecreasing line order.
static uint32_t s_raster_next;
// HDMAEN writes are not sent to the PPU on replay. The value is held here and the flag stays set
// until ppu_rasterTakeHdmaen takes it once.
static uint8_t s_raster_hdmaen_pending;
static uint8_t s_raster_hdmaen;
// OAM port state at render start. Replayed register writes can move it, so ppu_rasterRenderEnd
// puts these values back.
static uint8_t s_raster_port[4];

// The live state put aside while a field is replayed. Bringing the PPU back
// from it (rather than replaying the field being recorded over the drawn
// one) keeps the writes of line 224, which drawing never replays.
struct RasterLive {
  uint8_t block[64];
  uint8_t scroll_latch, hscroll_latch, m7_latch, mosaic_restart;
};
static RasterLive s_live;

// Decides which writes are kept, and ppu_rasterStateValid uses it too, so a loaded entry must name
// a register that recording could have stored.
static bool raster_reg_recorded(uint16_t reg) {
  if (reg == 0x420C) return true;
  if (reg < 0x2100 || reg > 0x2133) return false;
  switch (reg) {
    case 0x2104: case 0x2115: case 0x2116: case 0x2117: case 0x2118: case 0x2119:
    case 0x2121: case 0x2122:
      return false;
    default:
      return true;
  }
}

uint16_t ppu_rasterLineIndex(int line) {
  return (uint16_t)(line < 225 ? line + 37 : line - 225);
}

// Snapshots the 64 bytes that start at inidisp plus the three latches. Old entries are left in
// place, since only the first count entries are ever read.
static void field_start(PpuRasterField *f, const Ppu *ppu) {
  std::memcpy(f->base, &ppu->inidisp, sizeof f->base);
  f->scroll_latch = ppu->scroll_latch;
  f->hscroll_latch = ppu->hscroll_latch;
  f->m7_latch = ppu->m7_latch;
  f->hdmaen = g_halvex_last_hdmaen;
  f->count = 0;
  f->overflow = 0;
}

// Arms once; later calls only clear the rendering flag, and the recorder does not re-arm until
// ppu_rasterReset.
void ppu_rasterBegin(Ppu *ppu) {
  if (ppu_guestScope()) return;
  s_raster_rendering = 0;
  if (s_raster_armed || !ppu) return;
  s_raster_armed = 1;
  s_raster_cur = 0;
  s_raster_have_completed = 0;
  field_start(&s_field[0], ppu);
}

// The field just recorded becomes the completed one, and the new field starts from the live PPU
// registers at this boundary.
void ppu_rasterFieldBoundary(void) {
  if (ppu_guestScope() || !g_snes || !g_snes->ppu || !s_raster_armed) return;
  s_raster_rendering = 0;
  s_raster_cur = 1 - s_raster_cur;
  s_raster_have_completed = 1;
  field_start(&s_field[s_raster_cur], g_snes->ppu);
}

// The field contents are kept; they are overwritten by the next arming or a load.
void ppu_rasterReset(void) {
  if (ppu_guestScope()) return;
  s_raster_armed = 0;
  s_raster_have_completed = 0;
  s_raster_rendering = 0;
  s_raster_render = nullptr;
  s_raster_hdmaen_pending = 0;
}

void ppu_rasterRecord(uint16_t reg, uint16_t line, uint8_t value) {
  // Source 3 marks writes made by ppu_rasterApplyLine, so replayed writes never get recorded
  // again.
  if (ppu_guestScope() || !s_raster_armed || s_raster_rendering || g_ppu_wlog_src == 3) return;
  if (!raster_reg_recorded(reg)) return;
  PpuRasterField *f = &s_field[s_raster_cur];
  // When the field is full, further writes are only counted in overflow and are lost to replay.
  if (f->count >= kPpuRasterEntries) {
    f->overflow++;
    return;
  }
  PpuRasterEntry &e = f->entry[f->count++];
  e.line = ppu_rasterLineIndex(line);
  e.reg = reg;
  e.value = value;
  e.reserved = 0;
}

// Puts the live registers aside and loads the base of the field to replay. ppu_rasterApplyLine
// must then be called with increasing lines, followed by ppu_rasterRenderEnd.
void ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster_armed || !ppu) return;
  s_raster_port[0] = ppu->oam_addr;
  s_raster_port[1] = ppu->oam_high_select;
  s_raster_port[2] = ppu->oam_phase;
  s_raster_port[3] = ppu->oam_latch;
  std::memcpy(s_live.block, &ppu->inidisp, sizeof s_live.block);
  s_live.scroll_latch = ppu->scroll_latch;
  s_live.hscroll_latch = ppu->hscroll_latch;
  s_live.m7_latch = ppu->m7_latch;
  s_live.mosaic_restart = ppu->mosaic_restart;
  // With cur 0 and a completed field, field 1 is drawn. Before any field completes, the partial
  // field now recording is drawn instead.
  s_raster_render = &s_field[s_raster_have_completed ? 1 - s_raster_cur : s_raster_cur];
  std::memcpy(&ppu->inidisp, s_raster_render->base, sizeof s_raster_render->base);
  ppu->scroll_latch = s_raster_render->scroll_latch;
  ppu->hscroll_latch = s_raster_render->hscroll_latch;
  ppu->m7_latch = s_raster_render->m7_latch;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  s_raster_rendering = 1;
}

void ppu_rasterApplyLine(Ppu *ppu, int line) {
  if (line < 0 || !s_raster_armed || !s_raster_render || !ppu) return;
  const uint16_t upto = ppu_rasterLineIndex(line);
  const PpuRasterField *f = s_raster_render;
  while (s_raster_next < f->count && f->entry[s_raster_next].line <= upto) {
    const PpuRasterEntry &e = f->entry[s_raster_next++];
    if (e.reg == 0x420C) {
      s_raster_hdmaen = e.value;
      s_raster_hdmaen_pending = 1;
      continue;
    }
    uint8_t saved = g_ppu_wlog_src;
    g_ppu_wlog_src = 3;
    // Register $21xx becomes PPU port xx.
    ppu_write(ppu, (uint8_t)(e.reg - 0x2100), e.value);
    g_ppu_wlog_src = saved;
  }
}

bool ppu_rasterTakeHdmaen(uint8_t *out) {
  if (!s_raster_hdmaen_pending) return false;
  s_raster_hdmaen_pending = 0;
  if (out) *out = s_raster_hdmaen;
  return true;
}

void ppu_rasterRenderEnd(Ppu *ppu) {
  if (!s_raster_armed || !s_raster_rendering || !ppu) return;
  s_raster_rendering = 0;
  std::memcpy(&ppu->inidisp, s_live.block, sizeof s_live.block);
  ppu->scroll_latch = s_live.scroll_latch;
  ppu->hscroll_latch = s_live.hscroll_latch;
  ppu->m7_latch = s_live.m7_latch;
  ppu->mosaic_restart = s_live.mosaic_restart;
  ppu->oam_addr = s_raster_port[0];
  // The one-bit port fields are brought back as 0 or 1 whatever byte was saved.
  ppu->oam_high_select = s_raster_port[1] ? 1 : 0;
  ppu->oam_phase = s_raster_port[2] ? 1 : 0;
  ppu->oam_latch = s_raster_port[3];
}

// ---- The "PJR1" state block, written and read field by field in
// little-endian order whatever the host's byte order.

// Block layout: each field starts where the one before it ends; the totals
// are checked against the sizes the header publishes.
constexpr size_t kHdrMagic = 0;                 // u32
constexpr size_t kHdrSize = kHdrMagic + 4;      // u32, the block size
constexpr size_t kHdrCurrent = kHdrSize + 4;    // u32, the field being recorded
constexpr size_t kHdrArmed = kHdrCurrent + 4;   // u32
constexpr size_t kHdrHaveDone = kHdrArmed + 4;  // u32, a completed field is kept
constexpr size_t kHeaderSize = kHdrHaveDone + 4;
// One field.
constexpr size_t kFieldBase = 0;                              // the 64-byte register block
constexpr size_t kFieldScrollLatch = kFieldBase + 64;         // u8
constexpr size_t kFieldHscrollLatch = kFieldScrollLatch + 1;  // u8
constexpr size_t kFieldM7Latch = kFieldHscrollLatch + 1;      // u8
constexpr size_t kFieldHdmaen = kFieldM7Latch + 1;            // u8
constexpr size_t kFieldCount = kFieldHdmaen + 1;              // u32
constexpr size_t kFieldOverflow = kFieldCount + 4;            // u32
constexpr size_t kFieldEntries = kFieldOverflow + 4;          // u16 line, u16 register, value, reserved
constexpr size_t kFieldEntrySize = 6;
constexpr size_t kFieldEnd = kFieldEntries + kPpuRasterEntries * kFieldEntrySize;
static_assert(kFieldEnd == kPpuRasterFieldSize, "a stored field's parts add up to its size");
static_assert(kHeaderSize + 2 * kPpuRasterFieldSize == kPpuRasterStateSize, "header and two fields make the block");

// Byte order is fixed by the shifts, so the image is the same on any host.
static void put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}
static uint32_t get32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// The slot is zeroed first, so unused entry bytes are stored as zero. The count is clamped to the
// entry capacity.
static void field_store(uint8_t *p, const PpuRasterField *f) {
  std::memset(p, 0, kPpuRasterFieldSize);
  std::memcpy(p + kFieldBase, f->base, 64);
  p[kFieldScrollLatch] = f->scroll_latch;
  p[kFieldHscrollLatch] = f->hscroll_latch;
  p[kFieldM7Latch] = f->m7_latch;
  p[kFieldHdmaen] = f->hdmaen;
  uint32_t n = f->count > kPpuRasterEntries ? (uint32_t)kPpuRasterEntries : f->count;
  put32(p + kFieldCount, n);
  put32(p + kFieldOverflow, f->overflow);
  for (uint32_t i = 0; i < n; i++) {
    uint8_t *e = p + kFieldEntries + i * kFieldEntrySize;
    e[0] = (uint8_t)f->entry[i].line; e[1] = (uint8_t)(f->entry[i].line >> 8);
    e[2] = (uint8_t)f->entry[i].reg; e[3] = (uint8_t)(f->entry[i].reg >> 8);
    e[4] = f->entry[i].value;
    e[5] = f->entry[i].reserved;
  }
}

// Reads all entries, not just count of them; ppu_rasterStateLoad validates the image before this
// runs.
static void field_fetch(PpuRasterField *f, const uint8_t *p) {
  std::memcpy(f->base, p + kFieldBase, 64);
  f->scroll_latch = p[kFieldScrollLatch];
  f->hscroll_latch = p[kFieldHscrollLatch];
  f->m7_latch = p[kFieldM7Latch];
  f->hdmaen = p[kFieldHdmaen];
  f->count = get32(p + kFieldCount);
  f->overflow = get32(p + kFieldOverflow);
  for (uint32_t i = 0; i < kPpuRasterEntries; i++) {
    const uint8_t *e = p + kFieldEntries + i * kFieldEntrySize;
    f->entry[i].line = get16(e);
    f->entry[i].reg = get16(e + 2);
    f->entry[i].value = e[4];
    f->entry[i].reserved = e[5];
  }
}

// Staging image shared by save and load; on a failed load it is overwritten but the recorder state
// is not.
static uint8_t s_image[kPpuRasterStateSize];

size_t ppu_rasterStateSize(void) { return kPpuRasterStateSize; }

// Checks the exact size, the magic and size words, that the current, armed and have-completed
// words are 0 or 1, and that each stored entry has a line index up to 261 and a recorded register.
// Bytes past count are not checked.
bool ppu_rasterStateValid(const uint8_t *block, size_t size) {
  if (!block || size != kPpuRasterStateSize) return false;
  if (get32(block + kHdrMagic) != kPpuRasterMagic || get32(block + kHdrSize) != kPpuRasterStateSize) return false;
  for (int i = 0; i < 3; i++)
    if (get32(block + kHdrCurrent + 4 * i) > 1) return false;
  for (int k = 0; k < 2; k++) {
    const uint8_t *f = block + kHeaderSize + k * kPpuRasterFieldSize;
    uint32_t n = get32(f + kFieldCount);
    if (n > kPpuRasterEntries) return false;
    for (uint32_t i = 0; i < n; i++) {
      const uint8_t *e = f + kFieldEntries + i * kFieldEntrySize;
      if (get16(e) > kPpuRasterLastIndex || !raster_reg_recorded(get16(e + 2))) return false;
    }
  }
  return true;
}

bool ppu_rasterStateSave(SaveLoadStream *stream) {
  // Refused during a render, when the PPU holds replayed state.
  if (!stream || s_raster_rendering) return false;
  std::memset(s_image, 0, sizeof s_image);
  put32(s_image + kHdrMagic, kPpuRasterMagic);
  put32(s_image + kHdrSize, kPpuRasterStateSize);
  // An unarmed recorder saves only the header with zero flags and both fields zeroed, so loading
  // it leaves the recorder unarmed. A field that has not completed is also saved as zeros.
  if (s_raster_armed) {
    put32(s_image + kHdrCurrent, s_raster_cur);
    put32(s_image + kHdrArmed, 1);
    put32(s_image + kHdrHaveDone, s_raster_have_completed);
    field_store(s_image + kHeaderSize + s_raster_cur * kPpuRasterFieldSize, &s_field[s_raster_cur]);
    if (s_raster_have_completed) {
      uint32_t done = 1 - s_raster_cur;
      field_store(s_image + kHeaderSize + done * kPpuRasterFieldSize, &s_field[done]);
    }
  }
  sl_transfer(stream, s_image, sizeof s_image);
  return stream->error == 0;
}

bool ppu_rasterStateLoad(SaveLoadStream *stream) {
  if (!stream) return false;
  sl_transfer(stream, s_image, sizeof s_image);
  // On failure, no recorder state has changed yet.
  if (stream->error || !ppu_rasterStateValid(s_image, sizeof s_image)) return false;
  s_raster_cur = get32(s_image + kHdrCurrent);
  s_raster_armed = get32(s_image + kHdrArmed);
  s_raster_have_completed = get32(s_image + kHdrHaveDone);
  for (int k = 0; k < 2; k++) field_fetch(&s_field[k], s_image + kHeaderSize + k * kPpuRasterFieldSize);
  // No render survives a load; ppu_rasterRenderBegin must run before replay.
  s_raster_hdmaen_pending = 0;
  s_raster_next = 0;
  s_raster_rendering = 0;
  s_raster_render = nullptr;
  return true;
}

// ---- Diagnostics.

static int raster_dump_field(char *out, size_t size, const char *name, const PpuRasterField *f) {
  // Writes one field as a JSON member and returns the characters written, at most size - 1 when
  // truncated.
  if (size == 0) return 0;
  const uint8_t *b = f->base;
  const size_t h = offsetof(Ppu, bghofs), v = offsetof(Ppu, bgvofs);
  unsigned bg1h = (unsigned)(b[h] | b[h + 1] << 8), bg1v = (unsigned)(b[v] | b[v + 1] << 8);
  int n = std::snprintf(out, size,
                        "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\","
                        "\"tmw\":\"0x%02X\",\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
                        name, (int)f->count, f->overflow, b[0], b[offsetof(Ppu, tm)], b[offsetof(Ppu, tmw)],
                        b[offsetof(Ppu, cgadsub)], bg1h, bg1v);
  if (n < 0 || (size_t)n >= size) return (int)(size - 1);
  size_t used = (size_t)n;
  uint32_t count = f->count > kPpuRasterEntries ? (uint32_t)kPpuRasterEntries : f->count;
  // Entries stop once 64 or fewer bytes remain, leaving room for one more entry and the closing
  // "]}".
  for (uint32_t i = 0; i < count && size - used > 64; i++) {
    const PpuRasterEntry &e = f->entry[i];
    unsigned line = e.line < 37 ? e.line + 225u : e.line - 37u;
    int k = std::snprintf(out + used, size - used, "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}",
                          i ? "," : "", line, e.reg, e.value);
    if (k < 0) break;
    used += (size_t)k;
  }
  int k = std::snprintf(out + used, size - used, "]}");
  if (k > 0) used += (size_t)k;
  return (int)(used < size ? used : size - 1);
}

// Builds a JSON object of the flags and, when at least 264 bytes remain, both fields. The
// completed field is limited to about half the space so the recording field still fits.
int ppu_rasterDebugDump(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  int n = std::snprintf(buffer, size, "{\"armed\":%d,\"have_completed\":%d,", (int)s_raster_armed,
                        (int)s_raster_have_completed);
  if (n < 0 || (size_t)n >= size) return (int)(size - 1);
  size_t used = (size_t)n;
  if (size - used >= 264) {
    // With size 1000, the 31-character prefix leaves 969 bytes, so half is 969 / 2 - 8 = 476.
    size_t half = (size - used) / 2 - 8;
    used += (size_t)raster_dump_field(buffer + used, half, "completed", &s_field[1 - s_raster_cur]);
    if (size - used > 1) used += (size_t)std::snprintf(buffer + used, size - used, ",");
    used += (size_t)raster_dump_field(buffer + used, size - used, "recording", &s_field[s_raster_cur]);
  }
  if (size - used > 1) used += (size_t)std::snprintf(buffer + used, size - used, "}");
  return (int)(used < size ? used : size - 1);
}

// The index is masked with & 1, so any int selects field 0 or 1.
const PpuRasterField *ppu_rasterField(int index) { return &s_field[index & 1]; }
int ppu_rasterCurrent(void) { return (int)s_raster_cur; }
bool ppu_rasterArmed(void) { return s_raster_armed != 0; }
bool ppu_rasterHaveCompleted(void) { return s_raster_have_completed != 0; }
