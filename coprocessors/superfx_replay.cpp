// The Super FX enhancement modes: re-running a finished job on a private
// copy of the GSU and its RAM. Mode 1 redraws a chosen job into a frame
// wider than the game's bitmap (the side GSU's PLOT writes into 800 x 192
// byte buffers with the game's x bounds widened); mode 2 hands a copy of a
// chosen job to host callbacks before and after it runs. Nothing here
// touches the live GSU's RAM, registers or clock account.
//
// Every copy of the record borrows or owns nothing of the original: its
// owning pointers are nulled (or pointed at what the copy may use) before
// it runs, so no buffer is freed twice or written through a stale copy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coprocessors/superfx_internal.h"

// Clears each owning pointer a byte copy of the record would share with its source: the hook
// table, the four frame buffers, both snapshots and the presentation context. The copy's RAM
// pointer is left alone, so callers point it at RAM of their own afterwards.
void superfx_disown_copy(SuperFx *copy) {
  copy->hooks = nullptr;
  copy->hook_count = copy->hook_capacity = 0;
  copy->front_colour = copy->front_coverage = nullptr;
  copy->latched_colour = copy->latched_coverage = nullptr;
  copy->state_snapshot = nullptr;
  copy->ram_snapshot = nullptr;
  copy->presentation = nullptr;
}

// A copy ready to run on its own: no host facilities, the given RAM.
static void make_side(SuperFx *side, const SuperFx *from, uint8_t *ram) {
  // A byte copy first, so the side starts from the source's registers and clock state. Mode 0 and
  // the cleared flags mean a job start or STOP inside the side takes no enhancement branch and
  // requests no replay of its own.
  std::memcpy(side, from, sizeof *side);
  superfx_disown_copy(side);
  side->ram = ram;
  side->mode = 0;
  side->armed = side->replay_requested = side->in_replay = 0;
  side->redirect_requested = 0;
}

// Nulls each pointer after freeing it. A later superfx_set_widescreen sees the null front buffer
// and allocates a full set again.
static void free_wide_buffers(SuperFx *gsu) {
  std::free(gsu->front_colour);
  std::free(gsu->front_coverage);
  std::free(gsu->latched_colour);
  std::free(gsu->latched_coverage);
  std::free(gsu->state_snapshot);
  std::free(gsu->ram_snapshot);
  gsu->front_colour = gsu->front_coverage = gsu->latched_colour = gsu->latched_coverage = nullptr;
  gsu->state_snapshot = nullptr;
  gsu->ram_snapshot = nullptr;
}

// The presentation context's embedded GSU was built by make_side and owns nothing, so only the
// context and its RAM copy are freed here.
void superfx_free_facilities(SuperFx *gsu) {
  std::free(gsu->hooks);
  gsu->hooks = nullptr;
  gsu->hook_count = gsu->hook_capacity = 0;
  free_wide_buffers(gsu);
  if (gsu->presentation) {
    std::free(gsu->presentation->ram);
    std::free(gsu->presentation);
    gsu->presentation = nullptr;
  }
}

// Any value above 2 falls back to 0. A real change clears every widescreen and presentation flag,
// so nothing armed or pending under the old mode runs under the new one. The buffers stay
// allocated.
void superfx_set_enhancement_mode(SuperFx *gsu, uint32_t mode) {
  if (!gsu) return;
  if (mode > 2) mode = 0;
  if (mode == gsu->mode) return;
  gsu->mode = mode;
  if (gsu->presentation) gsu->presentation->accepted = gsu->presentation->pending = 0;
  gsu->width = gsu->extra = 0;
  gsu->rows = 0;
  gsu->armed = gsu->replay_requested = gsu->in_replay = gsu->latched = gsu->ready = 0;
  gsu->zero_word_count = 0;
}

uint32_t superfx_get_enhancement_mode(const SuperFx *gsu) { return gsu ? gsu->mode : 0; }

void superfx_set_widescreen(SuperFx *gsu, uint32_t extra_columns, uint8_t pbr, uint16_t entry_r15,
                            uint32_t left_offset, uint32_t right_offset, uint32_t rows) {
  if (!gsu) return;
  if (gsu->mode != 1) {
    gsu->extra = 0;
    return;
  }
  // Changing the column count changes the frame width, so a ready or latched frame of the old
  // width is dropped. A count of 0 also disarms any replay in flight.
  const uint16_t e = (uint16_t)std::min<uint32_t>(extra_columns, kSuperFxWideMaxExtra);
  if (e == 0) gsu->ready = gsu->armed = gsu->replay_requested = gsu->in_replay = gsu->latched = 0;
  if (e != gsu->extra) gsu->latched = gsu->ready = 0;
  gsu->extra = e;
  gsu->wide_pbr = pbr;
  gsu->wide_entry_r15 = entry_r15;
  gsu->left_offset = (uint16_t)left_offset;
  gsu->right_offset = (uint16_t)right_offset;
  gsu->rows = (uint8_t)std::min<uint32_t>(rows, kSuperFxWideMaxRows);
  // Allocated once, on the first non-zero count. If any allocation fails, all six are freed and
  // extra is reset to 0, so superfx_job_started never arms. The snapshot takes at least one byte,
  // so zero-size RAM still yields a pointer.
  if (e && !gsu->front_colour) {
    gsu->front_colour = (uint8_t *)std::calloc(1, kSuperFxWideBufferSize);
    gsu->front_coverage = (uint8_t *)std::calloc(1, kSuperFxWideBufferSize);
    gsu->latched_colour = (uint8_t *)std::calloc(1, kSuperFxWideBufferSize);
    gsu->latched_coverage = (uint8_t *)std::calloc(1, kSuperFxWideBufferSize);
    gsu->state_snapshot = (SuperFx *)std::calloc(1, sizeof(SuperFx));
    gsu->ram_snapshot = (uint8_t *)std::malloc(gsu->ram_size ? gsu->ram_size : 1);
    if (!gsu->front_colour || !gsu->front_coverage || !gsu->latched_colour || !gsu->latched_coverage ||
        !gsu->state_snapshot || !gsu->ram_snapshot) {
      free_wide_buffers(gsu);
      gsu->extra = 0;
    }
  }
}

// At most 8 offsets are kept and later ones are ignored. Offsets are not range-checked here;
// widescreen_replay skips any whose word runs past the RAM.
void superfx_set_widescreen_replay_zero_words(SuperFx *gsu, const uint16_t *offsets, uint32_t count) {
  if (!gsu) return;
  if (gsu->mode != 1 || !offsets) {
    gsu->zero_word_count = 0;
    return;
  }
  const uint32_t n = std::min<uint32_t>(count, 8);
  std::memcpy(gsu->zero_words, offsets, n * sizeof(uint16_t));
  gsu->zero_word_count = (uint8_t)n;
}

// The finished replay frame becomes the one the host reads. The old latched buffer becomes the
// next front, which the next replay clears before drawing. Clearing ready means each replay's
// frame is latched only once.
void superfx_latch_widescreen_frame(SuperFx *gsu) {
  if (!gsu || gsu->mode != 1 || !gsu->ready) return;
  std::swap(gsu->front_colour, gsu->latched_colour);
  std::swap(gsu->front_coverage, gsu->latched_coverage);
  gsu->latched = 1;
  gsu->ready = 0;
}

// The returned pointers stay valid until the next latch swaps the buffers.
bool superfx_get_widescreen_frame(SuperFx *gsu, const uint8_t **colour, const uint8_t **coverage,
                                  uint16_t *width, uint8_t *rows) {
  if (!gsu || gsu->mode != 1 || !gsu->latched || !gsu->latched_colour || !gsu->latched_coverage) return false;
  if (colour) *colour = gsu->latched_colour;
  if (coverage) *coverage = gsu->latched_coverage;
  if (width) *width = gsu->width;
  if (rows) *rows = gsu->rows;
  return true;
}

// The context and its RAM copy, sized like the GSU's RAM, are created on the first call and reused
// after that.
bool superfx_set_presentation_replay(SuperFx *gsu, uint8_t pbr, uint16_t pc, SuperFxPrepareFn *prepare,
                                     SuperFxPresentFn *present, void *user) {
  if (!gsu || gsu->mode != 2) return false;
  SuperFxPresentation *ctx = gsu->presentation;
  if (!ctx) {
    ctx = (SuperFxPresentation *)std::calloc(1, sizeof *ctx);
    if (!ctx) return false;
    if (gsu->ram_size) {
      ctx->ram = (uint8_t *)std::malloc(gsu->ram_size);
      if (!ctx->ram) {
        std::free(ctx);
        return false;
      }
    }
    ctx->ram_size = gsu->ram_size;
    gsu->presentation = ctx;
  }
  // Any change to the entry point, callbacks or user pointer drops a prepare result given under
  // the old settings.
  if (ctx->entry_pbr != pbr || ctx->entry_pc != pc || ctx->prepare != prepare || ctx->present != present ||
      ctx->user != user)
    ctx->accepted = 0;
  ctx->entry_pbr = pbr;
  ctx->entry_pc = pc;
  ctx->prepare = prepare;
  ctx->present = present;
  ctx->user = user;
  return true;
}

// Little-endian: the low byte is at offset, the high byte at offset + 1.
static uint16_t ram_word(const uint8_t *ram, uint32_t offset) {
  return (uint16_t)(ram[offset] | ram[offset + 1] << 8);
}
static void put_ram_word(uint8_t *ram, uint32_t offset, uint16_t v) {
  ram[offset] = (uint8_t)v;
  ram[offset + 1] = (uint8_t)(v >> 8);
}
// The host's offsets are checked here, not trusted: a bound word must lie
// wholly inside the RAM.
static bool word_inside(const SuperFx *gsu, uint32_t offset) { return offset + 1 < gsu->ram_size; }

// The job is logged before either mode acts on it. Mode 1 arms only when the job enters at the
// configured bank and R15 and both bound words lie inside the RAM.
void superfx_job_started(SuperFx *gsu) {
  superfx_log_job_start(gsu);
  const uint16_t r15 = gsu->s.r[15].value;
  if (gsu->mode == 1 && gsu->extra && gsu->s.pbr == gsu->wide_pbr && r15 == gsu->wide_entry_r15 &&
      gsu->front_colour && gsu->state_snapshot && gsu->ram_snapshot && word_inside(gsu, gsu->left_offset) &&
      word_inside(gsu, gsu->right_offset)) {
    const uint16_t l = ram_word(gsu->ram, gsu->left_offset);
    const uint16_t r = ram_word(gsu->ram, gsu->right_offset);
    // Example: r = 255 and extra = 32 give a width of 255 + 64 + 1 = 320. That width must fit
    // kSuperFxWideMaxWidth, and the left bound may not exceed the right.
    if ((uint32_t)r + 2u * gsu->extra + 1 <= kSuperFxWideMaxWidth && l <= r) {
      gsu->left_value = l;
      gsu->right_value = r;
      gsu->width = (uint16_t)(r + 2 * gsu->extra + 1);
      // The snapshot is taken at job entry, before any instruction runs, and disowned so it holds
      // no pointer to the live buffers.
      std::memcpy(gsu->state_snapshot, gsu, sizeof *gsu);
      superfx_disown_copy(gsu->state_snapshot);
      std::memcpy(gsu->ram_snapshot, gsu->ram, gsu->ram_size);
      gsu->armed = 1;
    }
  }
  // Mode 2 copies the GSU and its RAM at entry into the context. The prepare callback's result
  // decides whether the copy is presented after STOP, and any earlier pending presentation is
  // dropped.
  SuperFxPresentation *ctx = gsu->presentation;
  if (gsu->mode == 2 && ctx && ctx->prepare && ctx->entry_pbr == gsu->s.pbr && ctx->entry_pc == r15) {
    make_side(&ctx->gsu, gsu, ctx->ram);
    if (ctx->ram_size) std::memcpy(ctx->ram, gsu->ram, ctx->ram_size);
    ctx->accepted = ctx->prepare(ctx->user, gsu, ctx->ram);
    ctx->pending = 0;
  }
}

// Both branches only set flags. The replays run later in superfx_after_step_work, once
// superfx_after_step_due sees them.
void superfx_job_stopped(SuperFx *gsu) {
  superfx_log_job_stop(gsu);
  if (gsu->armed) {
    gsu->armed = 0;
    if (gsu->mode == 1) gsu->replay_requested = 1;
  }
  if (gsu->presentation && gsu->presentation->accepted == 1) {
    gsu->presentation->accepted = 0;
    gsu->presentation->pending = 1;
  }
}

static void widescreen_replay(SuperFx *gsu) {
  // Cleared first, so a failed replay is not retried at every step.
  gsu->replay_requested = 0;
  if (!gsu->front_colour || !gsu->state_snapshot || !gsu->ram_snapshot) {
    gsu->ready = 0;
    return;
  }
  std::memset(gsu->front_colour, 0, kSuperFxWideBufferSize);
  std::memset(gsu->front_coverage, 0, kSuperFxWideBufferSize);
  if (gsu->mode != 1) return;
  const uint32_t size = gsu->ram_size;
  // The RAM snapshot is copied rather than used directly, so it stays unchanged while the side
  // writes to its RAM.
  uint8_t *copy = size ? (uint8_t *)std::malloc(size) : nullptr;
  if (!copy) {
    gsu->ready = 0;
    return;
  }
  std::memcpy(copy, gsu->ram_snapshot, size);

  SuperFx *side = (SuperFx *)std::malloc(sizeof(SuperFx));
  if (!side) {
    std::free(copy);
    gsu->ready = 0;
    return;
  }
  make_side(side, gsu->state_snapshot, copy);
  // The side borrows the live front buffers to draw into. Only the side record and its RAM copy
  // are freed below.
  side->front_colour = gsu->front_colour;
  side->front_coverage = gsu->front_coverage;
  side->width = gsu->width;
  side->extra = gsu->extra;
  side->rows = gsu->rows;
  side->left_value = gsu->left_value;
  side->right_value = gsu->right_value;
  side->in_replay = 1;

  // Zero words are cleared in the copy only. An offset whose two bytes do not both fit in the RAM
  // is skipped.
  for (uint32_t i = 0; i < gsu->zero_word_count && i < 8; i++) {
    const uint32_t o = gsu->zero_words[i];
    if (o + 1 < size) copy[o] = copy[o + 1] = 0;
  }
  superfx_flush_pixel(side, 1);
  superfx_flush_pixel(side, 0);

  // Pre-fill the frame with the job's bitmap as it stood at the start, so
  // what the job does not redraw still shows.
  const SuperFxState &snap = side->s;
  // Each pixel gathers one bit per plane. Plane n lies at addr + (n >> 1) * 16 + (n & 1), so 4 bpp
  // reads +0, +1, +16 and +17, and bit 7 - (x & 7) selects the column within the byte.
  const int bpp = kSuperFxBpp[snap.scmr & 3];
  const uint32_t w = gsu->width, e = gsu->extra;
  for (uint32_t y = 0; y < gsu->rows; y++) {
    for (uint32_t x = 0; x <= gsu->right_value; x++) {
      const uint32_t addr = superfx_pixel_address(snap.scmr, snap.por, snap.scbr, (int)x, (int)y);
      uint8_t colour = 0;
      for (int n = 0; n < bpp; n++) {
        const uint32_t at = (addr + (uint32_t)(n >> 1) * 16 + (uint32_t)(n & 1)) & side->ram_mask;
        colour |= (uint8_t)(((copy[at] >> (7 - (x & 7))) & 1) << n);
      }
      // Game column x lands at frame column extra + x. The margins stay 0, and coverage stays 0
      // for pre-filled pixels.
      gsu->front_colour[y * w + e + x] = colour;
    }
  }
  // The bounds are widened in the copy: with l = 0, r = 255 and e = 32, the job sees 32 and 319,
  // and PLOT's x then spans frame columns 0 to 319 of the 320.
  if (word_inside(gsu, gsu->left_offset)) put_ram_word(copy, gsu->left_offset, (uint16_t)(gsu->left_value + e));
  if (word_inside(gsu, gsu->right_offset))
    put_ram_word(copy, gsu->right_offset, (uint16_t)(gsu->right_value + 2 * e));

  // Only a job that reached STOP marks the frame ready for the next latch.
  if (!superfx_run_until_stop(side, kSuperFxReplayGuard)) {
    std::fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
    gsu->ready = 0;
  } else {
    gsu->ready = 1;
  }
  std::free(side);
  std::free(copy);
}

static void presentation_replay(SuperFx *gsu) {
  SuperFxPresentation *ctx = gsu->presentation;
  ctx->pending = 0;
  bool stopped = true;
  // A copy that was not running counts as stopped. The present callback gets a null context when
  // the guard ran out.
  if (ctx->gsu.s.sfr & kSfrGo) stopped = superfx_run_until_stop(&ctx->gsu, kSuperFxReplayGuard);
  if (ctx->present) ctx->present(ctx->user, stopped ? ctx : nullptr);
}

void superfx_after_step_work(SuperFx *gsu) {
  if (gsu->replay_requested) widescreen_replay(gsu);
  if (gsu->presentation && gsu->presentation->pending) presentation_replay(gsu);
}

// The side GSU's PLOT: x is R1 as a whole word, so the widened job can draw
// left and right of the game's 256 columns.
void superfx_enhanced_plot(SuperFx *gsu) {
  const SuperFxState &s = gsu->s;
  const uint8_t depth = s.scmr & 3;
  // With POR bit 0 clear, transparent colours are skipped. In 8-bit depth without POR bit 3 only
  // colour 0 is skipped; otherwise any colour with a low nibble of 0 is.
  if (!(s.por & 0x01)) {
    if (depth == 3 && !(s.por & 0x08) ? s.colr == 0 : (s.colr & 15) == 0) return;
  }
  const uint32_t x = s.r[1].value, y = s.r[2].value & 0xFF;
  uint8_t colour = s.colr;
  // Dithering takes its parity from x - extra, so the pattern lines up with the game's own columns
  // rather than the widened frame's.
  if ((s.por & 0x02) && depth != 3)
    colour = (((x - gsu->extra) ^ y) & 1) ? (uint8_t)((s.colr >> 4) & 15) : (uint8_t)(s.colr & 15);
  // Writes outside the wide frame are dropped. Coverage marks only the non-zero pixels drawn
  // during the replay.
  if (x < gsu->width && y < gsu->rows && gsu->front_colour) {
    gsu->front_colour[y * gsu->width + x] = colour;
    gsu->front_coverage[y * gsu->width + x] = colour ? 1 : 0;
  }
}

// Reads the wide frame the replay is drawing. Anything outside it reads as 0.
uint8_t superfx_enhanced_rpix(SuperFx *gsu) {
  const uint32_t x = gsu->s.r[1].value, y = gsu->s.r[2].value & 0xFF;
  if (x < gsu->width && y < gsu->rows && gsu->front_colour) return gsu->front_colour[y * gsu->width + x];
  return 0;
}

// The scratch record must differ from the live one, and the RAM must not be the live RAM. Only
// mode 2 allows these replays.
static bool snapshot_args_ok(SuperFx *gsu, uint8_t *ram, SuperFx *scratch) {
  return gsu && scratch && gsu != scratch && ram && ram != gsu->ram && gsu->mode == 2;
}

static bool run_scratch(SuperFx *scratch) {
  if (!(scratch->s.sfr & kSfrGo)) return true;
  return superfx_run_until_stop(scratch, kSuperFxReplayGuard);
}

// The caller's RAM is used as given; nothing is copied into it before the run.
bool superfx_replay_snapshot(SuperFx *gsu, uint8_t *ram, SuperFx *scratch) {
  if (!snapshot_args_ok(gsu, ram, scratch)) return false;
  make_side(scratch, gsu, ram);
  return run_scratch(scratch);
}

bool superfx_replay_snapshot_with_hooks(SuperFx *gsu, uint8_t *ram, SuperFx *scratch,
                                        const SuperFxHookSpec *hooks, uint32_t count) {
  // Every argument is checked before anything is allocated. A count up to 65535 fits the record's
  // 16-bit hook count, and a null callback rejects the whole call.
  if (!snapshot_args_ok(gsu, ram, scratch) || count > 65535 || (count && !hooks)) return false;
  for (uint32_t i = 0; i < count; i++)
    if (!hooks[i].callback) return false;
  SuperFxHook *table = nullptr;
  if (count) {
    table = (SuperFxHook *)std::malloc(sizeof(SuperFxHook) * count);
    if (!table) return false;
    for (uint32_t i = 0; i < count; i++)
      table[i] = SuperFxHook{hooks[i].address & 0xFFFFFF, 0, hooks[i].callback, hooks[i].user};
  }
  make_side(scratch, gsu, ram);
  scratch->hooks = table;
  // The table is sized exactly, so nothing can grow it during the run.
  scratch->hook_count = scratch->hook_capacity = (uint16_t)count;
  scratch->redirect_requested = 0;
  const bool stopped = run_scratch(scratch);
  // Freed after the run, and the scratch's hook fields are nulled so the caller's record does not
  // point at the freed table.
  std::free(table);
  scratch->hooks = nullptr;
  scratch->hook_count = scratch->hook_capacity = 0;
  return stopped;
}
