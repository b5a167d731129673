// The sizes of a preset's passes and the textures they render into: the
// rule each render follows, and the reckoning that keeps a preset from a
// render that would make textures no context or memory holds. Arithmetic
// only, no GL call.
#include <cmath>
#include <cstdio>

#include "video/shader/glsl_shader.h"

// One axis of a pass's output before the context's limit: source, the
// previous size x scale; viewport, scale x the viewport; absolute, the scale
// itself; unset, the viewport for the last pass and as source otherwise.
// Truncated, and at least 1 (a NaN too); it may be infinite.
static double axis_size(uint8_t type, float scale, double previous, int viewport, bool last) {
  double v;
  switch (type) {
    case kGlslScale_Source: v = previous * scale; break;
    case kGlslScale_Viewport: v = (double)scale * viewport; break;
    case kGlslScale_Absolute: v = scale; break;
    default: v = last ? (double)viewport : previous * scale; break;
  }
  if (!(v >= 1.0)) return 1.0;
  return std::trunc(v);
}

static bool axis_uses_scale(uint8_t type, bool last) { return type != kGlslScale_Unset || !last; }

static int max_texture_size(const GlslShader *gs) { return gs->max_texture_size > 0 ? gs->max_texture_size : 4096; }

void GlslShader_PassOutputSize(const GlslShader *gs, int i, int viewport_w, int viewport_h, int *out_w, int *out_h) {
  const GlslPass *p = &gs->pass[i];
  const GlslPass *prev = &gs->pass[i - 1];
  const bool last = i == gs->n_pass;
  const double limit = max_texture_size(gs);
  const double w = axis_size(p->scale_type_x, p->scale_x, prev->output_width, viewport_w, last);
  const double h = axis_size(p->scale_type_y, p->scale_y, prev->output_height, viewport_h, last);
  *out_w = w >= limit ? (int)limit : (int)w;
  *out_h = h >= limit ? (int)limit : (int)h;
}

GlslPassTexture GlslPass_Texture(const GlslPass *p) {
  // sRGB wins over float when a preset asks for both.
  if (p->srgb_framebuffer) return {GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, 4};
  if (p->float_framebuffer) return {GL_RGBA32F, GL_FLOAT, 16};
  return {GL_RGBA8, GL_UNSIGNED_BYTE, 4};
}

uint64_t GlslShader_TextureBytes(uint64_t w, uint64_t h, uint32_t pixel_bytes, bool mipmaps) {
  const uint64_t level0 = w * h * pixel_bytes;
  // Each smaller level is a quarter of the one above: a third in all.
  return mipmaps ? level0 + level0 / 3 : level0;
}

static unsigned long long mib(uint64_t bytes) { return (unsigned long long)((bytes + (1u << 20) - 1) >> 20); }

// A size as a message gives it: whole pixels, or a power of ten past any
// real size (a scale of 1e30).
static void size_text(double v, char *out, size_t size) {
  if (v < 1e15) std::snprintf(out, size, "%.0f", v);
  else std::snprintf(out, size, "%.3g", v);
}

bool GlslShader_PassesFit(const GlslShader *gs, int input_w, int input_h, int viewport_w, int viewport_h, char *why,
                          size_t size) {
  const int limit = max_texture_size(gs);
  // What the preset holds whatever the window: its lookup textures, and a
  // copy of each of the last input pictures when a pass reads them.
  uint64_t bytes = gs->lookup_bytes;
  if (gs->max_prev_frame > 0)
    bytes += kGlslHistorySlots * GlslShader_TextureBytes((uint64_t)input_w, (uint64_t)input_h, 4, false);
  const bool others = bytes > 0;
  if (bytes > kGlslTextureBytesLimit) {
    std::snprintf(why, size,
                  "its lookup textures and the earlier pictures it keeps would take %llu MiB, at most %llu MiB",
                  mib(bytes), mib(kGlslTextureBytesLimit));
    return false;
  }
  double previous_w = input_w, previous_h = input_h;
  for (int i = 1; i <= gs->n_pass; i++) {
    const GlslPass *p = &gs->pass[i];
    const bool last = i == gs->n_pass;
    const struct {
      uint8_t type;
      float scale;
    } axes[2] = {{p->scale_type_x, p->scale_x}, {p->scale_type_y, p->scale_y}};
    for (const auto &axis : axes) {
      if (axis_uses_scale(axis.type, last) && !(std::isfinite(axis.scale) && axis.scale > 0.0f)) {
        std::snprintf(why, size, "pass %d has scale %g, not a finite number above 0", i - 1, (double)axis.scale);
        return false;
      }
    }
    const double w = axis_size(p->scale_type_x, p->scale_x, previous_w, viewport_w, last);
    const double h = axis_size(p->scale_type_y, p->scale_y, previous_h, viewport_h, last);
    // The last pass draws into the caller's framebuffer: it makes no texture.
    if (!last) {
      char wt[32], ht[32];
      size_text(w, wt, sizeof wt);
      size_text(h, ht, sizeof ht);
      if (w > limit || h > limit) {
        std::snprintf(why, size, "pass %d would be %s x %s pixels; this OpenGL takes at most %d a side", i - 1, wt,
                      ht, limit);
        return false;
      }
      // The next pass may build mipmaps of this one's output as its input.
      const bool mipmapped = gs->pass[i + 1].mipmap_input;
      bytes += GlslShader_TextureBytes((uint64_t)w, (uint64_t)h, GlslPass_Texture(p).pixel_bytes, mipmapped);
      if (bytes > kGlslTextureBytesLimit) {
        std::snprintf(why, size,
                      "pass %d would be %s x %s pixels; the passes up to it%s would take %llu MiB, at most %llu MiB",
                      i - 1, wt, ht, others ? " and the preset's other textures" : "", mib(bytes),
                      mib(kGlslTextureBytesLimit));
        return false;
      }
    }
    previous_w = w;
    previous_h = h;
  }
  return true;
}
