// HD re-rasteriser: creation, the budgeted render into a target texture, the
// supersampling resolve and the draw of samples with its upload caches.
#include "video/hd/hd_gpu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "video/gl_loader.h"
#include "video/hd/hd_frame.h"
#include "video/hd/hd_gpu_internal.h"

// Unit numbers 0 to 8 index `textures`, and `kHdUnits` must stay 9 to cover unit 8, the coordinate
// plane. Each timer slot holds three timestamp queries. `kHdTilemapSlots` is also the layer count
// of the tilemap array texture on unit 4's neighbour, unit 5.
enum { kHdUnits = 9, kHdTimerSlots = 4, kHdTilemapSlots = 16 };

// CPU mirror of one layer of the picture array texture on unit 4. A draw reuses the layer only
// when both `hash` and the full 65536-byte copy match, and `stamp` records the `draw_counter` of
// the last draw that claimed it.
struct HdPictureSlot {
  uint64_t hash;
  uint64_t stamp;
  uint16_t *copy;  // 65536 bytes once used
};

// CPU mirror of one layer of the tilemap array on unit 5. `columns` and `rows` are the size of the
// last upload, and reuse needs them to match as well as the hash and bytes. `stamp` marks the last
// draw that claimed the slot.
struct HdTilemapSlot {
  uint64_t hash;
  uint32_t columns, rows;
  uint8_t *bytes;  // columns x rows once used
  uint64_t stamp;
};

// Owns every GL object and cache of the re-rasteriser. All handles start at zero from calloc, and
// zero means "not yet created" to the lazy creation paths and to `SnesHdGpuDestroy`.
struct SnesHdGpu {
  GLuint register_program, affine_program;
  GLuint vertex_array;
  GLuint textures[kHdUnits];
  // Per slot: [0] before uploads, [1] after uploads, [2] after the draw (or after the
  // supersampling resolve, which overwrites it).
  GLuint timers[kHdTimerSlots][3];
  GLuint coordinate_program, coordinate_framebuffer;
  uint32_t coordinate_width, coordinate_height;
  GLuint target_framebuffer, target_texture;
  GLuint box_program, box_framebuffer, box_texture;
  uint32_t box_width, box_height, target_width, target_height;
  uint32_t last_scale;
  bool last_visible;
  bool rendered;
  uint32_t shown_width, shown_height;  // target size of the last successful render
  uint32_t staged_width, staged_lines;
  uint32_t max_texture;
  uint32_t source_layers;
  // 1-based index of the timer slot whose results are still unread, 0 when none. While it is
  // nonzero no new measure is started.
  uint32_t pending_timer;
  bool disabled;
  // Incremented once per `HdDrawSamples` call, so its value tags which cache slots the current
  // draw has claimed.
  uint64_t draw_counter;
  uint64_t timer_stamps[kHdTimerSlots];
  // CPU staging planes packed by `HdDrawSamples` and sized by `hd_stage` for `staged_width` x
  // `staged_lines`; `affine` holds four doubles per output row.
  uint32_t *native, *overlay;
  uint16_t *object, *palette;
  int32_t *metadata;
  double *affine;
  uint32_t affine_rows;
  // Allocated storage size of each unit's 2D texture. A zero or different size makes `hd_image`
  // reallocate instead of updating in place.
  uint32_t unit_width[kHdUnits], unit_height[kHdUnits];
  HdPictureSlot pictures[256];
  HdTilemapSlot tilemaps[kHdTilemapSlots];
  bool timers_available;
  SnesHdGpuStats stats;
};

// Clears pending error flags so that later `glGetError` checks see only errors from this code. The
// cap of 64 bounds the loop.
static void hd_drain_errors(void) {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
}

SnesHdGpu *SnesHdGpuCreate(void) {
  if (!hd_gl_load()) return nullptr;
  // An error some other code left pending is not ours to answer for.
  hd_drain_errors();
  // The limits checked here are the minimums the fixed allocations below need: 1024-wide planes
  // (the frame width limit), 16 array layers for the tilemap slots, and 9 texture units.
  int version = gl_loader_context_version();
  if (version < 33) return nullptr;
  GLint max_texture = 0, layers = 0, units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  if (max_texture < 1024 || layers < 16 || units < 9) return nullptr;
  // calloc leaves every handle and cache slot zero, which `SnesHdGpuDestroy` relies on if creation
  // fails part way.
  SnesHdGpu *gpu = (SnesHdGpu *)std::calloc(1, sizeof(SnesHdGpu));
  if (!gpu) return nullptr;
  gpu->max_texture = (uint32_t)max_texture;
  // Capped at 256 because `pictures` has 256 slots, one per array layer.
  gpu->source_layers = layers > 256 ? 256 : (uint32_t)layers;
  // Only the register program is required. The affine program needs a version of 40 or more, and
  // the coordinate program is built only when the affine one exists.
  gpu->register_program = hd_program_source(kHdMainSource, false);
  if (!gpu->register_program) {
    std::free(gpu);
    return nullptr;
  }
  if (version >= 40) gpu->affine_program = hd_program_source(kHdMainSource, true);
  if (gpu->affine_program) gpu->coordinate_program = hd_program_source(kHdCoordinateSource, true);
  // The host's GL state is saved and restored around all setup so the host renderer sees no
  // change.
  HdGlState saved;
  hd_save(&saved);
  // With no pixel-unpack buffer bound, the null data pointers below allocate storage without
  // reading anything.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glGenTextures(kHdUnits, gpu->textures);
  glGenVertexArrays(1, &gpu->vertex_array);
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[4]);
  // One 256x128 R16UI layer holds exactly 32768 16-bit words, which is the 65536-byte `vram`
  // snapshot of one picture.
  g_hd_gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R16UI, 256, 128, (GLsizei)gpu->source_layers, 0,
                     GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[5]);
  // Each 1024x512 R8UI layer fits the largest `SnesHdTilemap` byte block, 1024 x 512.
  g_hd_gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8UI, 1024, 512, kHdTilemapSlots, 0,
                     GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Timing is enabled only when both timestamp entry points were loaded. Otherwise
  // `timers_available` stays false and every timer path is skipped.
  if (g_hd_gl.QueryCounter && g_hd_gl.GetQueryObjectui64v) {
    g_hd_gl.GenQueries(kHdTimerSlots * 3, &gpu->timers[0][0]);
    gpu->timers_available = true;
  }
  gpu->stats.timers = gpu->timers_available;
  // Memory held by the two array textures. For example, 256 layers x 65536 = 16 MiB, plus 16
  // tilemap layers x 512 KiB = 8 MiB, giving 24 MiB.
  gpu->stats.source_bytes = (uint64_t)gpu->source_layers * 65536 + 8 * 1024 * 1024;
  // The error is read before `hd_restore` so that only setup calls are judged. On failure,
  // `Destroy` releases whatever was created.
  GLenum error = glGetError();
  hd_restore(&saved);
  if (error != GL_NO_ERROR) {
    SnesHdGpuDestroy(gpu);
    return nullptr;
  }
  const char *renderer = (const char *)glGetString(GL_RENDERER);
  std::fprintf(stderr, "SNES HD GPU available: %s, max texture%u, source layers%u\n",
               renderer ? renderer : "", gpu->max_texture, gpu->source_layers);
  return gpu;
}

// Zeroing `staged_width`, `staged_lines` and `affine_rows` forces the next `hd_stage` to allocate
// afresh.
static void hd_free_staging(SnesHdGpu *gpu) {
  std::free(gpu->native);
  std::free(gpu->overlay);
  std::free(gpu->object);
  std::free(gpu->palette);
  std::free(gpu->metadata);
  std::free(gpu->affine);
  gpu->native = gpu->overlay = nullptr;
  gpu->object = gpu->palette = nullptr;
  gpu->metadata = nullptr;
  gpu->affine = nullptr;
  gpu->affine_rows = 0;
  gpu->staged_width = gpu->staged_lines = 0;
}

// Drops every CPU mirror and zeroes hashes and stamps, so the next draw re-uploads every picture
// and tilemap. GL textures, programs and the `disabled` flag are kept.
void SnesHdGpuReset(SnesHdGpu *gpu) {
  if (!gpu) return;
  for (HdPictureSlot &s : gpu->pictures) {
    std::free(s.copy);
    s = HdPictureSlot{};
  }
  for (HdTilemapSlot &s : gpu->tilemaps) {
    std::free(s.bytes);
    s = HdTilemapSlot{};
  }
}

// Each handle is deleted only if nonzero. The `textures` array is passed whole because GL ignores
// the name 0.
void SnesHdGpuDestroy(SnesHdGpu *gpu) {
  if (!gpu) return;
  SnesHdGpuReset(gpu);
  if (gpu->register_program) glDeleteProgram(gpu->register_program);
  if (gpu->affine_program) glDeleteProgram(gpu->affine_program);
  if (gpu->box_program) glDeleteProgram(gpu->box_program);
  if (gpu->coordinate_program) glDeleteProgram(gpu->coordinate_program);
  if (gpu->coordinate_framebuffer) glDeleteFramebuffers(1, &gpu->coordinate_framebuffer);
  if (gpu->vertex_array) glDeleteVertexArrays(1, &gpu->vertex_array);
  glDeleteTextures(kHdUnits, gpu->textures);
  if (gpu->target_texture) glDeleteTextures(1, &gpu->target_texture);
  if (gpu->box_texture) glDeleteTextures(1, &gpu->box_texture);
  if (gpu->target_framebuffer) glDeleteFramebuffers(1, &gpu->target_framebuffer);
  if (gpu->box_framebuffer) glDeleteFramebuffers(1, &gpu->box_framebuffer);
  if (gpu->timers_available) g_hd_gl.DeleteQueries(kHdTimerSlots * 3, &gpu->timers[0][0]);
  hd_free_staging(gpu);
  std::free(gpu);
}

bool SnesHdGpuSupportsAffine(const SnesHdGpu *gpu) { return gpu && gpu->affine_program; }


// A size of 0 is ignored. Other values replace the limit used by `Admit`, `Render` and the draw
// checks.
void SnesHdGpuSetMaxTexture(SnesHdGpu *gpu, uint32_t size) {
  if (gpu && size >= 1) gpu->max_texture = size;
}

// Called after the main draw and before its `glGetError`, so any GL error it raises counts as a
// draw failure and disables the GPU path.
static void (*g_fault_hook)(void);
void SnesHdGpuSetFaultHook(void (*hook)(void)) { g_fault_hook = hook; }

// One triangle over the whole target, with every state that could clip or
// blend it switched off (the host's renderer may have left any of them on).
static void hd_draw_whole_target(const SnesHdGpu *gpu, uint32_t width, uint32_t height) {
  glViewport(0, 0, (GLsizei)width, (GLsizei)height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_RASTERIZER_DISCARD);
  g_hd_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindVertexArray(gpu->vertex_array);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Halves rounding down but never reaches 0: 1 and 2 both give 1, and 5 gives 2. Loops that call it
// therefore end once both sides reach 1.
static uint32_t hd_halve(uint32_t v) { return v < 3 ? 1 : v / 2; }

// Finds the largest raster at or below `scale` times the frame size that fits `max_texture` and
// the byte budget. The budget cost is `T` bytes per row for staging plus 4 bytes per pixel.
// Example: width 256, 224 lines, scale 4 gives 1024x896 costing (4112+4096)x896 = 7,354,368 bytes.
// With a 4 MiB budget it halves once to 512x448, costing 6160x448 = 2,759,680 bytes, which fits.
bool SnesHdGpuAdmit(const SnesHdGpu *gpu, uint32_t width, uint32_t lines, uint32_t scale,
                    uint64_t budget, uint32_t *raster_width, uint32_t *raster_height) {
  if (!gpu || !raster_width || !raster_height || scale < 1 || scale > 64 || width < 1 ||
      width > 1024 || lines < 1 || lines > 512 || budget <= 3)
    return false;
  uint64_t w = (uint64_t)scale * width, h = (uint64_t)scale * lines;
  const uint64_t T = 16ull * width + 16;
  while (w > gpu->max_texture || h > gpu->max_texture || (T + 4 * w) * h > budget) {
    // Width and height are halved together to keep the aspect ratio. If even 1x1 is over budget,
    // nothing is admitted.
    if (w == 1 && h == 1) return false;
    w = hd_halve((uint32_t)w);
    h = hd_halve((uint32_t)h);
  }
  *raster_width = (uint32_t)w;
  *raster_height = (uint32_t)h;
  return true;
}

bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale,
                     uint32_t viewport_width, uint32_t viewport_height, bool visible_samples,
                     uint64_t budget, const uint32_t *native, uint64_t native_pitch,
                     const uint32_t *overlay, uint64_t overlay_pitch, SnesHdGpuResult *out) {
  SnesHdView view;
  // Only sealed frames are drawn.
  if (!gpu || !out || !frame || !frame->sealed || !SnesHdFrameView(frame, &view)) return false;
  uint32_t rw, rh;
  if (!SnesHdGpuAdmit(gpu, frame->width, frame->line_count, scale, budget, &rw, &rh)) return false;
  const uint64_t T = 16ull * frame->width + 16;
  uint64_t tw = rw, th = rh;
  // In visible-samples mode the target is the viewport size, and a viewport that alone breaks the
  // limits fails instead of shrinking.
  if (visible_samples) {
    tw = viewport_width;
    th = viewport_height;
    if (!tw || !th || tw > gpu->max_texture || th > gpu->max_texture || (T + 4 * tw) * th > budget)
      return false;
  }
  // With supersampling `u`, the box texture is `u` times each side, so each side must fit
  // `max_texture / u`. `per` counts `u*u` box pixels plus the resolved pixel. Example: u=2 at
  // 1024x896 with T=4112 costs 4x1024x896x5 + 896x4112x2 = 25,718,784 bytes.
  const uint64_t u = frame->sampling ? frame->sampling : 1;
  const uint64_t m = gpu->max_texture / u;
  const uint64_t per = u == 1 ? 1 : u * u + 1;
  while (tw > m || th > m || 4 * tw * th * per + th * T * u > budget) {
    if (tw == 1 && th == 1) return false;
    tw = hd_halve((uint32_t)tw);
    th = hd_halve((uint32_t)th);
  }
  hd_drain_errors();
  HdGlState saved;
  hd_save(&saved);
  bool ok = true;
  // Target objects are created on first render, and storage is reallocated only when the size
  // changes.
  if (!gpu->target_texture) glGenTextures(1, &gpu->target_texture);
  if (!gpu->target_framebuffer) glGenFramebuffers(1, &gpu->target_framebuffer);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gpu->target_texture);
  if (tw != gpu->target_width || th != gpu->target_height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)tw, (GLsizei)th, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gpu->target_width = (uint32_t)tw;
    gpu->target_height = (uint32_t)th;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, gpu->target_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->target_texture,
                         0);
  // Drawing starts only on a complete framebuffer with no error from setup.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
      glGetError() != GL_NO_ERROR)
    ok = false;
  // `DrawLayers` draws into whatever draw framebuffer is bound, here the target. Its supersampling
  // resolve returns to the framebuffer it saved, which is also the target.
  if (ok)
    ok = SnesHdGpuDrawLayers(gpu, frame, scale, (uint32_t)tw, (uint32_t)th, native, native_pitch,
                             overlay, overlay_pitch);
  hd_restore(&saved);
  if (!ok) return false;
  // Logs only when the mode or the sizes change, not every frame. The "raster" field shows the
  // requested scale times the frame size, not the halved target.
  if (!gpu->rendered || scale != gpu->last_scale || visible_samples != gpu->last_visible ||
      tw != gpu->shown_width || th != gpu->shown_height) {
    std::fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%llu\n",
                 visible_samples ? "visible-samples" : "full-target", scale,
                 scale * frame->width, scale * frame->line_count, (unsigned)tw, (unsigned)th,
                 (unsigned long long)(4 * tw * th));
  }
  gpu->rendered = true;
  gpu->last_scale = scale;
  gpu->last_visible = visible_samples;
  gpu->shown_width = (uint32_t)tw;
  gpu->shown_height = (uint32_t)th;
  out->texture = gpu->target_texture;
  out->width = (uint32_t)tw;
  out->height = (uint32_t)th;
  out->visible_samples = visible_samples;
  return true;
}

bool SnesHdGpuDraw(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale, uint32_t width,
                   uint32_t height) {
  // With null planes, each line's own `native` and `overlay` arrays are drawn.
  return SnesHdGpuDrawLayers(gpu, frame, scale, width, height, nullptr, 0, nullptr, 0);
}

// At sampling 1 this draws straight into the bound framebuffer. Otherwise it draws at `f` times
// the size into the box texture with total scale `scale*f`, then the box program resolves it into
// the saved framebuffer. Example: f=2 with 512x448 output gives a 1024x896 box texture.
bool SnesHdGpuDrawLayers(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale,
                         uint32_t width, uint32_t height, const uint32_t *native,
                         uint64_t native_pitch, const uint32_t *overlay, uint64_t overlay_pitch) {
  SnesHdView view;
  if (!gpu || !frame || scale < 1 || scale > 64 || !SnesHdFrameView(frame, &view)) return false;
  hd_drain_errors();
  const uint32_t f = frame->sampling ? frame->sampling : 1;
  if (f == 1)
    return HdDrawSamples(gpu, frame, scale, width, height, native, native_pitch, overlay,
                         overlay_pitch, 1);
  // The box texture is `f` times each side, so each side must fit `max_texture / f`.
  if (!width || !height || width > gpu->max_texture / f || height > gpu->max_texture / f)
    return false;
  HdGlState saved;
  hd_save(&saved);
  bool ok = true;
  if (!gpu->box_program) gpu->box_program = hd_program_source(kHdBoxSource, false);
  if (!gpu->box_program) ok = false;
  if (ok) {
    if (!gpu->box_texture) glGenTextures(1, &gpu->box_texture);
    if (!gpu->box_framebuffer) glGenFramebuffers(1, &gpu->box_framebuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gpu->box_texture);
    if (gpu->box_width != f * width || gpu->box_height != f * height) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)(f * width), (GLsizei)(f * height), 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gpu->box_width = f * width;
      gpu->box_height = f * height;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, gpu->box_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->box_texture,
                           0);
    // Samples are drawn only if the box framebuffer is complete. `HdDrawSamples` does its own
    // state save and restore inside this one.
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
         HdDrawSamples(gpu, frame, scale * f, f * width, f * height, native, native_pitch,
                       overlay, overlay_pitch, f);
  }
  if (ok) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)saved.draw_framebuffer);
    glUseProgram(gpu->box_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gpu->box_texture);
    glUniform1i(glGetUniformLocation(gpu->box_program, "plane"), 0);
    glUniform1i(glGetUniformLocation(gpu->box_program, "samples"), (GLint)f);
    hd_draw_whole_target(gpu, width, height);
    // Re-stamps the end query of the pending slot after the resolve, so `draw_ns` includes the
    // resolve.
    if (gpu->timers_available && gpu->pending_timer)
      g_hd_gl.QueryCounter(gpu->timers[gpu->pending_timer - 1][2], GL_TIMESTAMP);
    // `HdDrawSamples` recorded the requested size at the supersampled scale. Dividing by `f`
    // reports it at output scale, for example 2048/2 = 1024. `output_bytes` adds the resolved
    // target to the box bytes already counted.
    gpu->stats.requested_width /= (int32_t)f;
    gpu->stats.requested_height /= (int32_t)f;
    gpu->stats.output_width = (int32_t)width;
    gpu->stats.output_height = (int32_t)height;
    gpu->stats.output_bytes += 4ull * width * height;
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
      // `disabled` is never cleared in this file. Every later `HdDrawSamples` returns false, so
      // callers fall back to native output.
      gpu->disabled = true;
      std::fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", error);
      ok = false;
    }
  }
  hd_restore(&saved);
  return ok;
}

// Sizes the texture of a unit to the image on first use or when the size
// changes, and updates it in place otherwise.
static void hd_image(SnesHdGpu *gpu, int unit, GLint internal, GLenum format, GLenum type,
                     uint32_t width, uint32_t height, const void *data) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, gpu->textures[unit]);
  if (gpu->unit_width[unit] != width || gpu->unit_height[unit] != height) {
    // On first use or a size change the data goes in with the allocation. Otherwise only a
    // sub-image update is issued.
    glTexImage2D(GL_TEXTURE_2D, 0, internal, (GLsizei)width, (GLsizei)height, 0, format, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gpu->unit_width[unit] = width;
    gpu->unit_height[unit] = height;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, (GLsizei)width, (GLsizei)height, format, type, data);
  }
}

// Per-line planes use 4 bytes per pixel (native, overlay), 8 per pixel (object), 512 per line
// (palette) and 96 per line (metadata). The affine plane uses 32 bytes per output row. All new
// buffers are allocated before the old ones are freed, so a failure leaves the previous staging
// intact.
static bool hd_stage(SnesHdGpu *gpu, uint32_t width, uint32_t lines, uint32_t rows) {
  if (width != gpu->staged_width || lines != gpu->staged_lines) {
    const size_t px = (size_t)width * lines;
    uint32_t *native = (uint32_t *)std::malloc(px * 4);
    uint32_t *overlay = (uint32_t *)std::malloc(px * 4);
    uint16_t *object = (uint16_t *)std::malloc(px * 8);
    uint16_t *palette = (uint16_t *)std::malloc((size_t)lines * 512);
    int32_t *metadata = (int32_t *)std::malloc((size_t)lines * 96);
    double *affine = (double *)std::malloc((size_t)rows * 32);
    if (!native || !overlay || !object || !palette || !metadata || !affine) {
      std::free(native);
      std::free(overlay);
      std::free(object);
      std::free(palette);
      std::free(metadata);
      std::free(affine);
      return false;
    }
    hd_free_staging(gpu);
    gpu->native = native;
    gpu->overlay = overlay;
    gpu->object = object;
    gpu->palette = palette;
    gpu->metadata = metadata;
    gpu->affine = affine;
    gpu->affine_rows = rows;
    gpu->staged_width = width;
    gpu->staged_lines = lines;
  } else if (rows != gpu->affine_rows) {
    double *affine = (double *)std::realloc(gpu->affine, (size_t)rows * 32);
    if (!affine) return false;
    gpu->affine = affine;
    gpu->affine_rows = rows;
  }
  return true;
}

// Reads the pending measure. Without `wait` it returns if the last query, `q[2]`, is not ready
// yet. Clearing `pending_timer` lets the next draw start a new measure.
static void hd_timer_collect(SnesHdGpu *gpu, bool wait) {
  if (!gpu->timers_available || !gpu->pending_timer) return;
  GLuint *q = gpu->timers[gpu->pending_timer - 1];
  GLint ready = 0;
  g_hd_gl.GetQueryObjectiv(q[2], GL_QUERY_RESULT_AVAILABLE, &ready);
  if (!ready && !wait) return;
  GLuint64 t[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) g_hd_gl.GetQueryObjectui64v(q[i], GL_QUERY_RESULT, &t[i]);
  // Upload time is the span from [0] to [1], and draw time from [1] to [2]. `timed_draw` names the
  // draw they belong to.
  gpu->stats.upload_ns = (int64_t)(t[1] - t[0]);
  gpu->stats.draw_ns = (int64_t)(t[2] - t[1]);
  gpu->stats.timed_draw = gpu->timer_stamps[gpu->pending_timer - 1];
  gpu->pending_timer = 0;
}

bool SnesHdGpuReadStats(SnesHdGpu *gpu, bool wait, SnesHdGpuStats *out) {
  if (!gpu || !out) return false;
  hd_timer_collect(gpu, wait);
  *out = gpu->stats;
  return true;
}

// The coordinate plane's 1/65536 edges interpolate within 32-bit integers
// only while a column moves the texel by less than 256 whole texels.
static bool hd_coordinate_flag(const SnesHdGpu *gpu, const SnesHdLine *ln, uint32_t S) {
  // For affine lines, the sum of the absolute values of the two steps must be under 65536 on each
  // axis. The negated comparison also rejects NaN values.
  if (!gpu->coordinate_program || S > 64) return false;
  if (ln->kind == 4) return true;
  if (ln->kind != 3) return false;
  for (int a = 0; a < 2; a++)
    if (!(std::fabs(ln->affine[2 + a]) + std::fabs(ln->affine[6 + a]) < 65536)) return false;
  return true;
}

static void hd_bind_sampler(GLuint program, const char *name, int unit) {
  GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1i(loc, unit);
}

// Packs the frame into staging planes, assigns cache layers to its pictures and tilemaps, then
// uploads between timestamp queries. It runs the coordinate pass when lines are affine and draws
// into the bound framebuffer. `total_scale` already includes `sampling`.
bool HdDrawSamples(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t total_scale,
                   uint32_t width, uint32_t height, const uint32_t *native, uint64_t native_pitch,
                   const uint32_t *overlay, uint64_t overlay_pitch, uint32_t sampling) {
  if (!gpu || gpu->disabled) return false;
  SnesHdView view;
  if (!frame || !SnesHdFrameView(frame, &view)) return false;
  const uint32_t fw = frame->width, lines = frame->line_count;
  const uint32_t e = sampling ? sampling : 1, S = total_scale;
  // Each picture needs its own array layer, so a frame with more pictures than layers is refused.
  if (!width || !height || S < 1 || S > 256 || width > gpu->max_texture ||
      height > gpu->max_texture || frame->picture_count > gpu->source_layers)
    return false;
  // External planes must give at least one full frame row per pitch.
  if ((native && native_pitch < 4ull * fw) || (overlay && overlay_pitch < 4ull * fw)) return false;
  // Any line of kind 3 or 4 makes the whole draw use the affine program.
  bool affine = false;
  for (uint32_t y = 0; y < lines; y++)
    if (frame->lines[y].kind == 3 || frame->lines[y].kind == 4) affine = true;
  if (affine && !gpu->affine_program) return false;
  if (!hd_stage(gpu, fw, lines, height)) return false;

  // Per output row: the scaled row it samples, and that row's transform.
  const uint64_t req_h = (uint64_t)lines * S;
  for (uint32_t j = 0; j < height; j++) {
    uint64_t K = ((uint64_t)lines * (S / e) * (2ull * (j / e) + 1) / (2ull * (height / e))) * e +
                 j % e;
    if (K >= req_h) K = req_h - 1;
    double *t = gpu->affine + (size_t)j * 4;
    // A line the frame cannot transform gets an all-zero transform row.
    if (!SnesHdFrameTransform(frame, (uint32_t)(K / S), (double)(K % S) / S, t))
      std::memset(t, 0, 32);
  }

  // Collects an earlier measure if it is ready, so this draw can start a new one.
  hd_timer_collect(gpu, false);
  const uint64_t stamp = ++gpu->draw_counter;

  // Cache slots: a picture already resident keeps its slot; the rest take
  // slots this draw does not use, so nothing it needs is overwritten.
  int picture_slot[kSnesHdMaxPictures];
  // First pass: reuse a layer whose hash and full contents match, and mark it claimed with this
  // draw's stamp.
  for (uint32_t i = 0; i < frame->picture_count; i++) {
    picture_slot[i] = -1;
    const SnesHdPicture *pic = frame->pictures[i];
    for (uint32_t s = 0; s < gpu->source_layers; s++) {
      HdPictureSlot &slot = gpu->pictures[s];
      if (slot.copy && slot.hash == pic->hash && !std::memcmp(slot.copy, pic->vram, 65536)) {
        picture_slot[i] = (int)s;
        slot.stamp = stamp;
        break;
      }
    }
  }
  // Second pass: give every unmatched picture the first layer this draw has not claimed, so no
  // layer another picture of this draw needs gets overwritten. Contents change only later, at
  // upload.
  bool picture_upload[kSnesHdMaxPictures] = {};
  for (uint32_t i = 0; i < frame->picture_count; i++) {
    if (picture_slot[i] >= 0) continue;
    for (uint32_t s = 0; s < gpu->source_layers; s++) {
      if (gpu->pictures[s].stamp != stamp) {
        picture_slot[i] = (int)s;
        gpu->pictures[s].stamp = stamp;
        picture_upload[i] = true;
        break;
      }
    }
    if (picture_slot[i] < 0) return false;
  }
  // Same two passes for tilemaps, where a match also needs equal columns and rows.
  int tilemap_slot[kSnesHdMaxTilemaps];
  bool tilemap_upload[kSnesHdMaxTilemaps] = {};
  for (uint32_t i = 0; i < frame->tilemap_count; i++) {
    tilemap_slot[i] = -1;
    const SnesHdTilemap *tm = frame->tilemaps[i];
    for (int s = 0; s < kHdTilemapSlots; s++) {
      HdTilemapSlot &slot = gpu->tilemaps[s];
      if (slot.bytes && slot.hash == tm->hash && slot.columns == tm->columns &&
          slot.rows == tm->rows && !std::memcmp(slot.bytes, tm->bytes, (size_t)tm->columns * tm->rows)) {
        tilemap_slot[i] = s;
        slot.stamp = stamp;
        break;
      }
    }
  }
  for (uint32_t i = 0; i < frame->tilemap_count; i++) {
    if (tilemap_slot[i] >= 0) continue;
    for (int s = 0; s < kHdTilemapSlots; s++) {
      if (gpu->tilemaps[s].stamp != stamp) {
        tilemap_slot[i] = s;
        gpu->tilemaps[s].stamp = stamp;
        tilemap_upload[i] = true;
        break;
      }
    }
    if (tilemap_slot[i] < 0) return false;
  }
  // Copies are made before any GL work so that an allocation failure leaves
  // nothing half uploaded.
  for (uint32_t i = 0; i < frame->picture_count; i++) {
    HdPictureSlot &slot = gpu->pictures[picture_slot[i]];
    // A picture mirror is allocated once at 65536 bytes and reused for every later picture in that
    // slot.
    if (picture_upload[i] && !slot.copy) {
      slot.copy = (uint16_t *)std::malloc(65536);
      if (!slot.copy) return false;
    }
  }
  for (uint32_t i = 0; i < frame->tilemap_count; i++) {
    if (!tilemap_upload[i]) continue;
    HdTilemapSlot &slot = gpu->tilemaps[tilemap_slot[i]];
    const SnesHdTilemap *tm = frame->tilemaps[i];
    const size_t n = (size_t)tm->columns * tm->rows;
    // The buffer grows only when it is smaller than needed. A size of 0 still allocates 1 byte so
    // that realloc returns a buffer.
    if (!slot.bytes || (size_t)slot.columns * slot.rows < n) {
      uint8_t *bytes = (uint8_t *)std::realloc(slot.bytes, n ? n : 1);
      if (!bytes) return false;
      slot.bytes = bytes;
    }
  }

  // Packs one row of each staging plane per frame line.
  for (uint32_t y = 0; y < lines; y++) {
    const SnesHdLine *ln = &frame->lines[y];
    const uint32_t *src = native ? (const uint32_t *)((const uint8_t *)native + y * native_pitch)
                                 : ln->native;
    const uint32_t *ov = overlay ? (const uint32_t *)((const uint8_t *)overlay + y * overlay_pitch)
                                 : ln->overlay;
    uint32_t *nrow = gpu->native + (size_t)y * fw;
    // Only the low 24 bits of each native pixel are kept.
    for (uint32_t x = 0; x < fw; x++) nrow[x] = src[x] & 0xFFFFFF;
    std::memcpy(gpu->overlay + (size_t)y * fw, ov, (size_t)fw * 4);
    std::memcpy(gpu->palette + (size_t)y * 256, ln->cgram, 512);
    // Four 16-bit channels per pixel, matching the RGBA16UI object texture on unit 1.
    uint16_t *orow = gpu->object + (size_t)y * fw * 4;
    for (uint32_t x = 0; x < fw; x++) {
      orow[4 * x] = ln->obj_pixel[x];
      orow[4 * x + 1] = ln->obj_color[x];
      orow[4 * x + 2] = ln->window_mask[x];
      orow[4 * x + 3] = ln->native_only[x];
    }
    int32_t *m = gpu->metadata + (size_t)y * 24;
    // `tilemap` is 1-based, and 0 or an index past `tilemap_count` means none. The slot is sent
    // plus one so that 0 keeps meaning none.
    const bool has_tilemap = ln->tilemap && ln->tilemap <= frame->tilemap_count;
    // 24 values fill six RGBA32I texels per line. The picture slot is 0 for native lines or
    // out-of-range picture indices, entry 19 is the coordinate flag, and the last entry is
    // padding.
    const int32_t meta[24] = {ln->kind,
                              ln->kind == 1 || ln->picture >= frame->picture_count
                                  ? 0
                                  : picture_slot[ln->picture],
                              ln->m7sel,
                              ln->brightness,
                              ln->fixed_origin[0],
                              ln->fixed_origin[1],
                              ln->fixed_column_step[0],
                              ln->fixed_column_step[1],
                              ln->fixed_line_step[0],
                              ln->fixed_line_step[1],
                              ln->column_offset,
                              ln->visible_left,
                              ln->visible_right,
                              ln->fixed_color,
                              ln->cgwsel,
                              ln->cgadsub,
                              has_tilemap ? tilemap_slot[ln->tilemap - 1] + 1 : 0,
                              has_tilemap ? (int32_t)frame->tilemaps[ln->tilemap - 1]->columns : 0,
                              has_tilemap ? (int32_t)frame->tilemaps[ln->tilemap - 1]->rows : 0,
                              hd_coordinate_flag(gpu, ln, S) ? 1 : 0,
                              ln->tile_offset[0],
                              ln->tile_offset[1],
                              ln->color_flags,
                              0};
    std::memcpy(m, meta, sizeof meta);
  }

  HdGlState saved;
  hd_save(&saved);
  // Clears the host's pixel-unpack buffer and row length, and uses alignment 1 because tilemap
  // rows can be any byte width.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The timer slot cycles with the stamp. A measure starts only when none is pending, so at most
  // one is outstanding.
  const int slot_index = (int)(stamp % kHdTimerSlots);
  const bool timed = gpu->timers_available && !gpu->pending_timer;
  if (timed) g_hd_gl.QueryCounter(gpu->timers[slot_index][0], GL_TIMESTAMP);
  uint64_t uploaded = 0;
  glActiveTexture(GL_TEXTURE4);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[4]);
  for (uint32_t i = 0; i < frame->picture_count; i++) {
    if (!picture_upload[i]) continue;
    HdPictureSlot &slot = gpu->pictures[picture_slot[i]];
    // The mirror and hash are updated only here, after every allocation succeeded, so each cache
    // slot matches its layer.
    std::memcpy(slot.copy, frame->pictures[i]->vram, 65536);
    slot.hash = frame->pictures[i]->hash;
    g_hd_gl.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, picture_slot[i], 256, 128, 1,
                          GL_RED_INTEGER, GL_UNSIGNED_SHORT, slot.copy);
    uploaded += 65536;
  }
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D_ARRAY, gpu->textures[5]);
  for (uint32_t i = 0; i < frame->tilemap_count; i++) {
    if (!tilemap_upload[i]) continue;
    HdTilemapSlot &slot = gpu->tilemaps[tilemap_slot[i]];
    const SnesHdTilemap *tm = frame->tilemaps[i];
    slot.hash = tm->hash;
    slot.columns = tm->columns;
    slot.rows = tm->rows;
    std::memcpy(slot.bytes, tm->bytes, (size_t)tm->columns * tm->rows);
    // Empty tilemaps still update the slot but skip the zero-size upload.
    if (tm->columns && tm->rows)
      g_hd_gl.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, tilemap_slot[i], (GLsizei)tm->columns,
                            (GLsizei)tm->rows, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, slot.bytes);
    uploaded += (uint64_t)tm->columns * tm->rows;
  }
  // Unit layout: 0 native, 1 object, 2 palette (256 entries per line), 3 metadata (6 texels per
  // line), 6 affine rows, and 7 overlay. Units 4 and 5 hold the arrays and unit 8 the coordinate
  // plane.
  hd_image(gpu, 0, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, fw, lines, gpu->native);
  hd_image(gpu, 1, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, fw, lines, gpu->object);
  hd_image(gpu, 2, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 256, lines, gpu->palette);
  hd_image(gpu, 3, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 6, lines, gpu->metadata);
  // Each output row's four doubles travel as raw bits in two RGBA32UI texels.
  hd_image(gpu, 6, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 2, height, gpu->affine);
  hd_image(gpu, 7, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, fw, lines, gpu->overlay);
  if (timed) g_hd_gl.QueryCounter(gpu->timers[slot_index][1], GL_TIMESTAMP);

  // Coordinate pass: exact texels at every column edge of every output row.
  if (affine && gpu->coordinate_program) {
    glActiveTexture(GL_TEXTURE8);
    glBindTexture(GL_TEXTURE_2D, gpu->textures[8]);
    if (gpu->coordinate_width != fw + 1 || gpu->coordinate_height != height) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, (GLsizei)(fw + 1), (GLsizei)height, 0,
                   GL_RGBA_INTEGER, GL_INT, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      gpu->coordinate_width = fw + 1;
      gpu->coordinate_height = height;
    }
    if (!gpu->coordinate_framebuffer) glGenFramebuffers(1, &gpu->coordinate_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gpu->coordinate_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->textures[8], 0);
    // An incomplete coordinate framebuffer fails the draw before any shading, with host state
    // restored.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      hd_restore(&saved);
      return false;
    }
    const GLuint cp = gpu->coordinate_program;
    glUseProgram(cp);
    hd_bind_sampler(cp, "metadata", 3);
    hd_bind_sampler(cp, "affine_plane", 6);
    glUniform1i(glGetUniformLocation(cp, "requested_height"), (GLint)(lines * S));
    glUniform1i(glGetUniformLocation(cp, "output_height"), (GLint)height);
    glUniform1i(glGetUniformLocation(cp, "scale"), (GLint)S);
    glUniform1i(glGetUniformLocation(cp, "sampling"), (GLint)e);
    hd_draw_whole_target(gpu, fw + 1, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)saved.draw_framebuffer);
  }

  // Sampler names are bound in unit order, so `kSamplers[u]` must stay in step with the units used
  // by `hd_image` and the array uploads.
  const GLuint program = affine ? gpu->affine_program : gpu->register_program;
  glUseProgram(program);
  static const char *const kSamplers[8] = {"native_plane", "object_plane", "palette_plane",
                                           "metadata",     "picture",      "tilemaps",
                                           "affine_plane", "overlay_plane"};
  for (int u = 0; u < 8; u++) hd_bind_sampler(program, kSamplers[u], u);
  hd_bind_sampler(program, "coordinate_plane", 8);
  g_hd_gl.Uniform2i(glGetUniformLocation(program, "requested"), (GLint)(fw * S), (GLint)(lines * S));
  g_hd_gl.Uniform2i(glGetUniformLocation(program, "output_size"), (GLint)width, (GLint)height);
  glUniform1i(glGetUniformLocation(program, "scale"), (GLint)S);
  glUniform1i(glGetUniformLocation(program, "sampling"), (GLint)e);
  hd_draw_whole_target(gpu, width, height);
  // Records which draw and slot the outstanding measure belongs to, for `hd_timer_collect`.
  if (timed) {
    g_hd_gl.QueryCounter(gpu->timers[slot_index][2], GL_TIMESTAMP);
    gpu->timer_stamps[slot_index] = stamp;
    gpu->pending_timer = (uint32_t)slot_index + 1;
  }
  if (g_fault_hook) g_fault_hook();
  GLenum error = glGetError();
  hd_restore(&saved);
  // A GL error here permanently disables the GPU path for this object.
  if (error != GL_NO_ERROR) {
    gpu->disabled = true;
    std::fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", error);
    return false;
  }
  gpu->stats.draws++;
  // An estimate of upload bytes: the layers uploaded, plus 608 per line (512 palette and 96
  // metadata), 32 per output row of affine data, and 16 per pixel for the native, object and
  // overlay planes.
  gpu->stats.bytes_uploaded = uploaded + 608ull * lines + 32ull * height + 16ull * fw * lines;
  gpu->stats.requested_width = (int32_t)(fw * S);
  gpu->stats.requested_height = (int32_t)(lines * S);
  gpu->stats.output_width = (int32_t)width;
  gpu->stats.output_height = (int32_t)height;
  // Set rather than added; `DrawLayers` adds its resolve target afterwards.
  gpu->stats.output_bytes = 4ull * width * height;
  return true;
}
