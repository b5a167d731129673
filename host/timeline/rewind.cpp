/*
 * Keeps a ring of in-memory snapshots for stepping back during play. snes_rewind_configure sizes
 * and allocates the ring once, until snes_rewind_shutdown. After that, each snes_rewind_note_frame
 * counts frames and saves one snapshot every interval, tagging it with the last thumbnail
 * snes_rewind_note_framebuffer made. snes_rewind_open, snes_rewind_step and snes_rewind_commit
 * browse the ring by age and load the chosen snapshot, while snes_rewind_overlay_image draws the
 * filmstrip. Recording and thumbnails pause while the browser is open.
 */
#include "host/timeline/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/overlay/overlay_draw.h"
#include "host/overlay/thumbnail.h"
#include "platform/env_switch.h"
#include "runtime/state/snapshot.h"

namespace {

// One ring entry: buffer is allocated on first use and reused on every later lap, length is the
// size of the last snapshot, and valid is cleared when a save into it fails.
struct RewindSlot {
  uint8_t *buffer;
  uint64_t length;
  uint64_t capacity;
  uint32_t thumb[kThumbPixels];
  uint32_t has_thumb;
  uint32_t valid;
};

// The defaults keep 60 snapshots six frames apart, which is 6.0 s of history at 60 frames a
// second; kMeasureBytes is the 2 MiB scratch the first snapshot is measured in.
enum { kDefaultDepth = 60, kDefaultInterval = 6, kMeasureBytes = 2 << 20 };

bool s_enabled = true;
// Values from snes_rewind_set_defaults; zero means the host gave none, so the built-in default is
// used.
int s_host_depth, s_host_interval;

RewindSlot *s_ring;
int s_depth, s_interval;
// s_head is the slot the next snapshot fills, s_count the entries held (at most s_depth),
// s_selection the browsed entry's age (0 is newest), and s_tick the frames since the last
// snapshot.
int s_head, s_count, s_selection, s_tick;
size_t s_snapshot_size;
uint32_t s_live[kThumbPixels];
bool s_live_filled;
bool s_open, s_configured, s_disabled;
uint32_t s_strip[kRewindStripW * kRewindStripH];

// Brings a possibly negative slot index into 0..s_depth-1, e.g. -3 with depth 60 gives 57; s_depth
// must be positive.
int wrap(int slot) {
  while (slot < 0) slot += s_depth;
  return slot % s_depth;
}

// Age 0 is the slot just before s_head: with head 0 and depth 60, age 0 is slot 59 and age 2 is
// slot 57.
int slot_of_age(int age) { return wrap(s_head - 1 - age); }

// Saves one snapshot into scratch only to learn its size; on failure s_snapshot_size stays 0 and
// the next snapshot measures again.
bool measure_size(void) {
  uint8_t *scratch = (uint8_t *)std::malloc(kMeasureBytes);
  if (!scratch) return false;
  size_t n = RtlSaveSnapshotToMemory(scratch, kMeasureBytes);
  std::free(scratch);
  if (!n) return false;
  s_snapshot_size = n;
  std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", n,
               (double)s_depth * (double)n / 1048576.0);
  return true;
}

void take_snapshot(void) {
  if (!s_snapshot_size && !measure_size()) return;
  RewindSlot &slot = s_ring[s_head];
  if (!slot.buffer) {
    // Leaves room for growth past the measured size: 100000 bytes gives 100000 + 12500 + 4096 =
    // 116596.
    uint64_t capacity = s_snapshot_size + s_snapshot_size / 8 + 4096;
    slot.buffer = (uint8_t *)std::malloc(capacity);
    // Without a buffer the head stays put, so the next snapshot retries this slot.
    if (!slot.buffer) return;
    slot.capacity = capacity;
  }
  size_t n = RtlSaveSnapshotToMemory(slot.buffer, slot.capacity);
  // A failed save leaves s_head and s_count unchanged, so the next snapshot writes this slot
  // again; marking it invalid keeps commit from loading it.
  if (!n) {
    slot.valid = 0;
    return;
  }
  slot.length = n;
  slot.valid = 1;
  // The picture is the last thumbnail made from a presented frame, not one made for this snapshot.
  slot.has_thumb = s_live_filled;
  if (s_live_filled) std::memcpy(slot.thumb, s_live, sizeof s_live);
  s_head = (s_head + 1) % s_depth;
  // Once the ring is full the count stays at s_depth, and each new snapshot overwrites the oldest.
  if (s_count < s_depth) s_count++;
}

// A ring size from its switch (a whole number as env_switch_number reads it):
// below `low_below` it becomes `low`, above `high` it becomes `high`; unset,
// the host's value stands as it is.
int ring_switch(const char *name, int value, int low_below, int low, int high) {
  if (!env_switch_value(name)) return value;
  long long v = env_switch_number(name, value);
  // For depth (low_below 5, low 4, high 240), a value of 3 becomes 4 and 500 becomes 240.
  if (v < low_below) return low;
  if (v > high) return high;
  return (int)v;
}

// Repaints the whole strip on each call: title, the selection's age, a bar for its place in the
// ring, the button legend and six picture cells, with the newest on the right.
void draw_strip(void) {
  uint32_t *p = s_strip;
  const int W = kRewindStripW, H = kRewindStripH;
  for (uint32_t &px : s_strip) px = 0xE0101014u;
  snes_ovl_draw_text(p, W, H, 12, 10, "REWIND", 0xFFFFD24Du, 2);
  // Age in tenths of a second, rounded to the nearest tenth.
  int tenths = (s_interval * s_selection * 10 + 30) / 60;
  char age[32];
  // The age is placed so that len characters, 16 pixels each, end at x = 500; interval 6 and
  // selection 7 give (420 + 30) / 60 = 7 tenths, "-0.7S".
  int len = std::snprintf(age, sizeof age, "-%d.%dS", tenths / 10, tenths % 10);
  snes_ovl_draw_text(p, W, H, 500 - 16 * len, 10, age, 0xFFE2E5EBu, 2);
  snes_ovl_fill_rect(p, W, H, 12, 30, 488, 4, 0xFF303030u);
  if (s_count >= 2) {
    // The bar fills 488 pixels at the newest entry and shrinks to the 2-pixel floor at the oldest;
    // count 11 with selection 5 gives 488 - 2440 / 10 = 244.
    int f = 488 - s_selection * 488 / (s_count - 1);
    if (f < 2) f = 2;
    snes_ovl_fill_rect(p, W, H, 12, 30, f, 4, 0xFFE0E0E0u);
  }
  snes_ovl_fill_rect(p, W, H, 0, 132, 512, 44, 0xFF171B25u);
  snes_ovl_draw_button(p, W, H, 12, 145, 'A', 0xFF6BE06Bu);
  snes_ovl_draw_text(p, W, H, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
  snes_ovl_draw_button(p, W, H, 120, 145, 'B', 0xFFFF6B6Bu);
  snes_ovl_draw_text(p, W, H, 144, 150, "BACK", 0xFFE2E5EBu, 1);
  // Picks the lowest age of the six shown, so the selection sits third from the right when it can:
  // selection 10 of 20 shows ages 12 to 7, selection 18 shows 19 to 14, and with 4 entries the
  // window is ages 5 to 0.
  int g = s_selection > 3 ? s_selection : 3;
  int oldest = g + 3 <= s_count ? g - 3 : s_count - 6;
  if (oldest < 0) oldest = 0;
  // Each cell: a 76 x 64 frame at x = 12 + 78 j, rows 42-105, with the 72 x 63
  // picture inset by two columns and one row (the frame's own pixels are the
  // outermost ring; the selected cell's frame is two pixels wide).
  for (int j = 0; j < 6; j++) {
    int a = oldest + 5 - j;
    // Ages past the held entries leave the cell as background.
    if (a >= s_count) continue;
    const RewindSlot &slot = s_ring[slot_of_age(a)];
    int cx = 12 + 78 * j, cy = 42;
    int px = cx + 2, py = cy + 1;
    if (slot.has_thumb) {
      for (uint32_t y = 0; y < 63; y++) {
        // Nearest-neighbour scaling of the thumbnail down to 72 x 63, with alpha forced opaque.
        const uint32_t *src = slot.thumb + (size_t)(y * kThumbH / 63) * kThumbW;
        uint32_t *dst = p + (size_t)(py + (int)y) * W + px;
        for (uint32_t x = 0; x < 72; x++) dst[x] = src[x * kThumbW / 72] | 0xFF000000u;
      }
    } else {
      snes_ovl_fill_rect(p, W, H, px, py, 72, 63, 0xFF202028u);
    }
    if (a == s_selection) {
      snes_ovl_stroke_rect(p, W, H, cx, cy, 76, 64, 0xFFFFFFFFu);
      snes_ovl_stroke_rect(p, W, H, cx + 1, cy + 1, 74, 62, 0xFFFFFFFFu);
    } else {
      snes_ovl_stroke_rect(p, W, H, cx, cy, 76, 64, 0xFF404048u);
    }
  }
}

}  // namespace

// A non-positive depth or interval keeps the earlier host value; the values take effect only at
// the next snes_rewind_configure that runs.
void snes_rewind_set_defaults(bool enabled, int depth, int interval) {
  s_enabled = enabled;
  if (depth > 0) s_host_depth = depth;
  if (interval > 0) s_host_interval = interval;
}

void snes_rewind_configure(void) {
  // Runs once until snes_rewind_shutdown; s_disabled stays true on every early return, so a
  // switched-off or failed setup records nothing.
  if (s_configured) return;
  s_configured = true;
  s_disabled = true;
  if (!s_enabled) return;
  const char *env = env_switch_value("HALVEX_REWIND");
  // "0..." switches it off, and so does any of the usual off words.
  if (env && (env[0] == '0' || env_switch_text_is_off(env))) return;
  // Depth ends up within 4..240 and interval within 1..60, starting from the host's value when
  // set, else the default.
  s_depth = ring_switch("HALVEX_REWIND_DEPTH", s_host_depth > 0 ? s_host_depth : kDefaultDepth, 5, 4, 240);
  s_interval =
      ring_switch("HALVEX_REWIND_INTERVAL", s_host_interval > 0 ? s_host_interval : kDefaultInterval, 2, 1, 60);
  // Zeroed slots start with no buffer and not valid.
  s_ring = (RewindSlot *)std::calloc((size_t)s_depth, sizeof(RewindSlot));
  if (!s_ring) {
    std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    return;
  }
  s_disabled = false;
  s_head = s_count = s_selection = s_tick = 0;
  std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
               s_interval * s_depth / 60.0);
}

// Frees each slot's buffer and the ring, then resets everything, so the next configure reads the
// switches again and the next snapshot measures its size anew.
void snes_rewind_shutdown(void) {
  if (s_ring) {
    for (int i = 0; i < s_depth; i++) std::free(s_ring[i].buffer);
    std::free(s_ring);
  }
  s_ring = nullptr;
  s_head = s_count = s_selection = s_tick = 0;
  s_snapshot_size = 0;
  s_live_filled = false;
  s_open = s_configured = s_disabled = false;
}

bool snes_rewind_enabled(void) { return s_ring && !s_disabled; }

// With interval 6, a snapshot is taken on every sixth call; nothing is recorded while browsing, so
// the ring stays as the browser shows it.
void snes_rewind_note_frame(void) {
  if (s_disabled || !s_ring || s_open) return;
  if (++s_tick < s_interval) return;
  s_tick = 0;
  take_snapshot();
}

void snes_rewind_note_framebuffer(const uint32_t *pixels, int pitch, int width, int height) {
  if (s_disabled || !s_ring || s_open) return;
  // Only the newest thumbnail is kept; a failed conversion keeps the previous one.
  if (thumbnail_from_frame(s_live, pixels, pitch, width, height)) s_live_filled = true;
}

bool snes_rewind_open(void) {
  // At least two entries are needed so there is one to go back to; browsing starts on the newest.
  if (s_disabled || !s_ring || s_count < 2) return false;
  s_open = true;
  s_selection = 0;
  return true;
}

bool snes_rewind_is_open(void) { return s_open; }

void snes_rewind_close(void) {
  s_open = false;
  s_selection = 0;
}

void snes_rewind_step(int direction) {
  if (!s_open) return;
  // A negative direction moves to an older entry; the selection is clamped to 0..s_count-1.
  s_selection += direction < 0 ? 1 : -1;
  if (s_selection > s_count - 1) s_selection = s_count - 1;
  if (s_selection < 0) s_selection = 0;
}

// Counts 60 frames a second: interval 6 with selection 10 gives 1.0 s.
float snes_rewind_selected_seconds(void) { return (float)s_interval * (float)s_selection / 60.0f; }

void snes_rewind_commit(void) {
  // Every path out closes the browser; an invalid slot or a refused load leaves the ring
  // unchanged.
  if (s_selection < 0 || s_selection >= s_count || !s_ring) {
    s_open = false;
    return;
  }
  const RewindSlot &slot = s_ring[slot_of_age(s_selection)];
  s_open = false;
  if (!slot.valid) return;
  if (!RtlLoadSnapshotFromMemory(slot.buffer, slot.length)) {
    std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_selection);
    return;
  }
  // The loaded snapshot stays as the newest entry; the newer ones are gone.
  s_count -= s_selection;
  // With depth 60, head 3 and selection 4, the loaded slot is 58; head becomes 59, so slot 58 is
  // age 0 again, and the count drops by 4.
  s_head = wrap(s_head - s_selection);
  s_selection = 0;
  // The next snapshot comes a full interval after the jump.
  s_tick = 0;
}

// The returned pixels are the shared strip buffer, repainted on every call while open.
bool snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
  }
  draw_strip();
  if (pixels) *pixels = s_strip;
  if (width) *width = kRewindStripW;
  if (height) *height = kRewindStripH;
  return true;
}

int snes_rewind_depth(void) { return s_depth; }
int snes_rewind_interval(void) { return s_interval; }
int snes_rewind_count(void) { return s_count; }
int snes_rewind_selection(void) { return s_selection; }
