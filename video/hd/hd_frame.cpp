// HD frame store: creation, picture and tilemap de-duplication, line
// validation, sealing with run fits, the per-position transform, the view
// and the copies between frames.
#include "video/hd/hd_frame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Seed and multiplier of the xor-then-multiply hash used to de-duplicate pictures and tilemaps.
static const uint64_t kFnvBasis = 0xcbf29ce484222325ull;
static const uint64_t kFnvPrime = 0x100000001b3ull;

SnesHdFrame *SnesHdFrameCreate(uint32_t width, uint32_t lines) {
  // The lines start zeroed with kind 0, so the seal refuses until every line has been set.
  // last_picture_index -1 keeps the capture's reuse check from matching before a picture exists.
  if (width < 1 || width > kSnesHdMaxWidth || lines < 1 || lines > kSnesHdMaxLines) return nullptr;
  SnesHdFrame *f = (SnesHdFrame *)std::calloc(1, sizeof(SnesHdFrame));
  if (!f) return nullptr;
  f->lines = (SnesHdLine *)std::calloc(lines, sizeof(SnesHdLine));
  if (!f->lines) {
    std::free(f);
    return nullptr;
  }
  f->width = width;
  f->line_count = lines;
  f->sampling = 1;
  f->last_picture_index = -1;
  return f;
}

bool SnesHdFrameSetSampling(SnesHdFrame *frame, uint32_t sampling) {
  // Sampling can change only while the frame is open.
  if (!frame || frame->sealed || sampling < 1 || sampling > 4) return false;
  frame->sampling = sampling;
  return true;
}

void SnesHdFrameDestroy(SnesHdFrame *frame) {
  if (!frame) return;
  // The frame owns every picture and tilemap it added and frees them with itself; null is ignored.
  for (uint32_t i = 0; i < frame->picture_count; i++) std::free(frame->pictures[i]);
  for (uint32_t i = 0; i < frame->tilemap_count; i++) std::free(frame->tilemaps[i]);
  std::free(frame->lines);
  std::free(frame);
}

uint32_t SnesHdFramePictureCount(const SnesHdFrame *frame) {
  return frame ? frame->picture_count : 0;
}

// Reads the 32768 words in host order. AddPicture builds the same words from bytes low byte first,
// so on a little-endian host both give the same hash for the same VRAM.
static uint64_t hd_picture_hash(const uint16_t *words) {
  uint64_t h = kFnvBasis;
  for (int i = 0; i < 32768; i++) {
    h ^= words[i];
    h *= kFnvPrime;
  }
  return h;
}

static int hd_add_picture_hashed(SnesHdFrame *frame, const void *vram, uint64_t hash) {
  // A match needs both an equal hash and equal bytes, so a hash collision never merges two
  // pictures.
  for (uint32_t i = 0; i < frame->picture_count; i++)
    if (frame->pictures[i]->hash == hash &&
        std::memcmp(frame->pictures[i]->vram, vram, kSnesHdPictureBytes) == 0)
      return (int)i;
  if (frame->picture_count >= kSnesHdMaxPictures) {
    // Running out of slots or memory sets failed. After that, adding pictures, setting lines and
    // sealing all refuse for this frame.
    frame->failed = 1;
    return -1;
  }
  SnesHdPicture *p = (SnesHdPicture *)std::malloc(sizeof(SnesHdPicture));
  if (!p) {
    frame->failed = 1;
    return -1;
  }
  p->hash = hash;
  std::memcpy(p->vram, vram, kSnesHdPictureBytes);
  frame->pictures[frame->picture_count] = p;
  return (int)frame->picture_count++;
}

int SnesHdFrameAddPicture(SnesHdFrame *frame, const void *vram) {
  if (!frame || frame->sealed || frame->failed || !vram) return -1;
  // Hash word by word without assuming the caller's buffer is aligned.
  uint64_t h = kFnvBasis;
  const uint8_t *b = (const uint8_t *)vram;
  for (int i = 0; i < 32768; i++) {
    uint16_t w = (uint16_t)(b[2 * i] | b[2 * i + 1] << 8);
    h ^= w;
    h *= kFnvPrime;
  }
  return hd_add_picture_hashed(frame, vram, h);
}

static bool hd_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Both sizes must be powers of two, at most 1024 by 512. The sizes are mixed into the seed, and
// the compare also checks them. Lines store the returned index plus one, with 0 meaning no
// tilemap. A failure here does not mark the frame failed.
static int hd_add_tilemap(SnesHdFrame *frame, const uint8_t *bytes, uint32_t columns,
                          uint32_t rows) {
  if (!bytes || !hd_power_of_two(columns) || !hd_power_of_two(rows) || columns > 1024 ||
      rows > 512)
    return -1;
  size_t n = (size_t)columns * rows;
  uint64_t h = kFnvBasis ^ (((uint64_t)rows << 32) | columns);
  for (size_t i = 0; i < n; i++) {
    h ^= bytes[i];
    h *= kFnvPrime;
  }
  for (uint32_t i = 0; i < frame->tilemap_count; i++) {
    const SnesHdTilemap *t = frame->tilemaps[i];
    if (t->hash == h && t->columns == columns && t->rows == rows &&
        std::memcmp(t->bytes, bytes, n) == 0)
      return (int)i;
  }
  if (frame->tilemap_count >= kSnesHdMaxTilemaps) return -1;
  SnesHdTilemap *t = (SnesHdTilemap *)std::calloc(1, sizeof(SnesHdTilemap));
  if (!t) return -1;
  t->hash = h;
  t->columns = columns;
  t->rows = rows;
  std::memcpy(t->bytes, bytes, n);
  frame->tilemaps[frame->tilemap_count] = t;
  return (int)frame->tilemap_count++;
}

int SnesHdFrameAddTilemap(SnesHdFrame *frame, const uint8_t *bytes, uint32_t columns,
                          uint32_t rows) {
  if (!frame || frame->sealed || frame->failed) return -1;
  return hd_add_tilemap(frame, bytes, columns, rows);
}

static bool hd_bounded(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Tilemap is 1-based, so tilemap_count itself is allowed. Kind 4 bounds the register values at
// 32768 and the line number at 512. Kind 3 bounds all eight affine terms and the coordinates at
// both edge columns, at the top and bottom of the line, to 256e6.
static bool hd_line_valid(const SnesHdFrame *frame, const SnesHdLine *rec) {
  if (rec->kind < 1 || rec->kind > 4) return false;
  if (rec->kind >= 2 && rec->picture >= frame->picture_count) return false;
  if (rec->tilemap > frame->tilemap_count) return false;
  if (rec->brightness >= 16) return false;
  if (rec->kind == 4) {
    for (int i = 0; i < 4; i++)
      if (!hd_bounded(rec->matrix[i], 32768)) return false;
    for (int i = 0; i < 2; i++)
      if (!hd_bounded(rec->centre[i], 32768) || !hd_bounded(rec->scroll[i], 32768)) return false;
    if (rec->line > 512) return false;
  } else if (rec->kind == 3) {
    for (int i = 0; i < 8; i++)
      if (!hd_bounded(rec->affine[i], 1e9)) return false;
    double c0 = rec->column_offset, c1 = c0 + frame->width;
    for (int bottom = 0; bottom < 2; bottom++)
      for (int axis = 0; axis < 2; axis++) {
        double o = rec->affine[axis] + (bottom ? rec->affine[4 + axis] : 0);
        double s = rec->affine[2 + axis] + (bottom ? rec->affine[6 + axis] : 0);
        if (!hd_bounded(o + s * c0, 256e6) || !hd_bounded(o + s * c1, 256e6)) return false;
      }
  }
  return true;
}

bool SnesHdFrameSetLine(SnesHdFrame *frame, uint32_t index, const SnesHdLine *line) {
  if (!frame || !line || frame->sealed || frame->failed || index >= frame->line_count) return false;
  if (!hd_line_valid(frame, line)) return false;
  std::memcpy(&frame->lines[index], line, sizeof(SnesHdLine));
  // Fits come only from sealing, so any stale fit bits from the source record are cleared.
  frame->lines[index].fit_flags = 0;
  return true;
}

// Coefficients of neighbouring lines of one camera differ by at most half
// their size (or 64 steps for small ones); larger jumps are a new scene.
static bool hd_coefficients_close(const SnesHdLine *a, const SnesHdLine *b) {
  // The limit is max(half the larger magnitude, 64). For example, 1000 and 1400 give a limit of
  // 700 and a difference of 400, so they are close. 100 and 300 give a limit of 150 and a
  // difference of 200, so they are not. A NaN difference fails the negated compare.
  for (int i = 0; i < 4; i++) {
    double x = std::fabs(a->matrix[i]), y = std::fabs(b->matrix[i]);
    double m = std::isnan(x) ? y : std::fmax(x, y);
    double limit = std::fmax(0.5 * m, 64.0);
    if (!(std::fabs(a->matrix[i] - b->matrix[i]) <= limit)) return false;
  }
  return true;
}

bool hd_same_camera(const SnesHdLine *a, const SnesHdLine *b) {
  return a->kind == 4 && b->kind == 4 && hd_coefficients_close(a, b) &&
         a->group_tag == b->group_tag && a->m7sel == b->m7sel && a->color_flags == b->color_flags &&
         b->line == a->line + 1 && std::memcmp(a->centre, b->centre, sizeof(a->centre)) == 0 &&
         std::memcmp(a->scroll, b->scroll, sizeof(a->scroll)) == 0;
}

// For each varying coefficient, 1/coefficient is fitted as a linear function of the line number.
// The fit uses the core left after trimming an eighth of the run from each end, and the core needs
// at least 4 lines. For example, 16 lines trim 2 each side, leaving 12. The result is a bitmask of
// fitted coefficients; 0 means no usable fit.
int hd_fit(const SnesHdFrame *frame, uint32_t first, uint32_t end, bool two_point, double out[8]) {
  for (int i = 0; i < 8; i++) out[i] = 0;
  if (!frame || end <= first || end > frame->line_count) return 0;
  uint32_t n = end - first, trim = n / 8;
  uint32_t c0 = first + trim, c1 = end - trim;
  if (c1 < c0 + 4) return 0;
  const SnesHdLine *L = frame->lines;
  int mask = 0;
  for (int i = 0; i < 4; i++) {
    double lo = L[c0].matrix[i], hi = lo;
    for (uint32_t j = c0; j < c1; j++) {
      lo = std::fmin(lo, L[j].matrix[i]);
      hi = std::fmax(hi, L[j].matrix[i]);
    }
    // A coefficient constant over the core is copied out unfitted, with its bit left clear.
    if (lo == hi) {
      out[i] = lo;
      continue;
    }
    // A reciprocal cannot pass through zero, so a sign change or a zero anywhere in the core
    // rejects the run.
    if (lo <= 0 && 0 <= hi) return 0;
    mask |= 1 << i;
    double t, o;
    double y0 = L[c0].line, y1 = L[c1 - 1].line;
    if (two_point) {
      double k0 = L[c0].matrix[i], k1 = L[c1 - 1].matrix[i];
      t = (1 / k1 - 1 / k0) / (y1 - y0);
      o = 1 / k0 - y0 * t;
    } else {
      double ym = (y0 + y1) / 2, s = 0, syy = 0, sxy = 0;
      for (uint32_t j = c0; j < c1; j++) {
        double y = L[j].line, r = 1 / L[j].matrix[i];
        s += r;
        syy += (y - ym) * (y - ym);
        sxy += r * (y - ym);
      }
      t = sxy / syy;
      o = s / (c1 - c0) - ym * t;
    }
    for (uint32_t j = first; j < end; j++) {
      double y = L[j].line, v = L[j].matrix[i];
      double u = t * y + o;
      if (!std::isfinite(u)) return 0;
      double ua = u - t / 2, ub = u + t / 2;
      // Every line of the run, trimmed ends included, must keep the same sign at half a line above
      // and below and stay at least 1/65536 from zero. Core lines must also match within 2.5% or
      // 2.
      if (!(v * u > 0 && v * ua > 0 && v * ub > 0)) return 0;
      if (!(std::fabs(ua) >= 1.0 / 65536 && std::fabs(ub) >= 1.0 / 65536)) return 0;
      if (j >= c0 && j < c1 && !(std::fabs(1 / u - v) <= std::fmax(0.025 * std::fabs(v), 2.0)))
        return 0;
    }
    out[i] = o;
    out[4 + i] = t;
  }
  return mask;
}

bool SnesHdFrameSeal(SnesHdFrame *frame) {
  if (!frame || frame->sealed || frame->failed) return false;
  // Each line must have been set.
  for (uint32_t i = 0; i < frame->line_count; i++)
    if (frame->lines[i].kind == 0) return false;
  for (uint32_t i = 0; i < frame->line_count; i++) frame->lines[i].fit_flags = 0;
  uint32_t k = 0;
  while (k < frame->line_count) {
    uint32_t end = k + 1;
    // Only kind-4 lines form runs, extended while neighbours share a camera; other lines are runs
    // of one, which hd_fit always rejects. Each run tries the two-point fit first, then least
    // squares.
    if (frame->lines[k].kind == 4)
      while (end < frame->line_count && hd_same_camera(&frame->lines[end - 1], &frame->lines[end]))
        end++;
    double fit[8];
    int mask = hd_fit(frame, k, end, true, fit);
    if (!mask) mask = hd_fit(frame, k, end, false, fit);
    if (mask)
      for (uint32_t j = k; j < end; j++) {
        std::memcpy(frame->lines[j].fit_offset, fit, 4 * sizeof(double));
        std::memcpy(frame->lines[j].fit_slope, fit + 4, 4 * sizeof(double));
        frame->lines[j].fit_flags = (uint8_t)mask;
      }
    k = end;
  }
  frame->sealed = 1;
  return true;
}

static double hd_clip10(double e) {
  double n = std::trunc(e), f = e - n;
  int64_t i = (int64_t)n;
  int64_t c = (i & 0x2000) ? (i & 0x3FF) - 1024 : (i & 0x3FF);
  return (double)c + f;
}

bool SnesHdFrameTransform(const SnesHdFrame *frame, uint32_t index, double position,
                          double out[4]) {
  if (!frame || !out || !frame->sealed || index >= frame->line_count) return false;
  // Position 0 is the top of the line and values just below 1 approach the bottom.
  if (!std::isfinite(position) || position < 0 || position >= 1) return false;
  const SnesHdLine *ln = &frame->lines[index];
  if (ln->kind == 3) {
    for (int i = 0; i < 4; i++) out[i] = ln->affine[i] + position * ln->affine[4 + i];
    return true;
  }
  if (ln->kind != 4) return false;
  // The line's stored matrix applies at position 0.5. Fitted coefficients use the reciprocal line;
  // otherwise the matrix is blended toward the neighbouring same-camera line by |d|, at most half.
  double d = position - 0.5, y = ln->line + d;
  double m[4];
  if (ln->fit_flags) {
    for (int i = 0; i < 4; i++)
      m[i] = (ln->fit_flags >> i & 1) ? 1 / (ln->fit_slope[i] * y + ln->fit_offset[i])
                                      : ln->matrix[i];
  } else {
    const SnesHdLine *other = nullptr;
    if (d >= 0 && index + 1 < frame->line_count && hd_same_camera(ln, ln + 1)) other = ln + 1;
    if (d < 0 && index > 0 && hd_same_camera(ln - 1, ln)) other = ln - 1;
    double w = std::fabs(d);
    for (int i = 0; i < 4; i++)
      m[i] = other ? ln->matrix[i] + (other->matrix[i] - ln->matrix[i]) * w : ln->matrix[i];
  }
  if (ln->m7sel & 2) y = 255 - y;
  double h = hd_clip10(ln->scroll[0] - ln->centre[0]);
  double v = hd_clip10(ln->scroll[1] - ln->centre[1]) + y;
  // This matches the capture's transform scaled by 256: the results are texel coordinates times
  // 256. The origin is then moved back by half a column step.
  double ox = 256 * ln->centre[0] + m[0] * h + m[1] * v;
  double oy = 256 * ln->centre[1] + m[2] * h + m[3] * v;
  double sx = m[0], sy = m[2];
  if (ln->m7sel & 1) {
    ox += 255 * sx;
    oy += 255 * sy;
    sx = -sx;
    sy = -sy;
  }
  out[0] = ox - sx / 2;
  out[1] = oy - sy / 2;
  out[2] = sx;
  out[3] = sy;
  return true;
}

bool SnesHdFrameView(const SnesHdFrame *frame, SnesHdView *out) {
  if (!frame || !out || !frame->sealed || frame->failed) return false;
  out->width = frame->width;
  out->line_count = frame->line_count;
  out->picture_count = frame->picture_count;
  out->lines = frame->lines;
  out->pictures = frame->pictures;
  // total_bytes is a size estimate that counts each tilemap at the full 1024 by 512. The view
  // borrows the frame's arrays and is valid only while the frame lives and is not destroyed.
  out->total_bytes = sizeof(SnesHdFrame) + (uint64_t)frame->line_count * sizeof(SnesHdLine) +
                     (uint64_t)frame->picture_count * (8 + kSnesHdPictureBytes) +
                     (uint64_t)frame->tilemap_count * (16 + 1024 * 512);
  out->tilemap_count = frame->tilemap_count;
  out->tilemaps = frame->tilemaps;
  out->sampling = frame->sampling;
  return true;
}

static bool hd_open(const SnesHdFrame *f) { return f && !f->sealed && !f->failed; }
static bool hd_readable(const SnesHdFrame *f) { return f && f->sealed && !f->failed; }

bool SnesHdFrameCopyLine(SnesHdFrame *dst, uint32_t index, const SnesHdFrame *src,
                         uint32_t src_index, uint32_t first_column) {
  if (!hd_open(dst) || !hd_readable(src) || index >= dst->line_count ||
      src_index >= src->line_count)
    return false;
  // In 64 bits: a first column near 2^32 must not wrap past the check.
  if ((uint64_t)first_column + dst->width > src->width) return false;
  SnesHdLine *rec = (SnesHdLine *)std::malloc(sizeof(SnesHdLine));
  if (!rec) return false;
  std::memcpy(rec, &src->lines[src_index], sizeof(SnesHdLine));
  uint32_t c = first_column, w = dst->width;
  // The source columns starting at first_column move to column 0. For example, first_column 16
  // with a destination width of 256 takes source columns 16..271 and raises column_offset by 16.
  std::memmove(rec->native, rec->native + c, w * sizeof(rec->native[0]));
  std::memmove(rec->overlay, rec->overlay + c, w * sizeof(rec->overlay[0]));
  std::memmove(rec->obj_pixel, rec->obj_pixel + c, w * sizeof(rec->obj_pixel[0]));
  std::memmove(rec->obj_color, rec->obj_color + c, w * sizeof(rec->obj_color[0]));
  std::memmove(rec->window_mask, rec->window_mask + c, w);
  std::memmove(rec->native_only, rec->native_only + c, w);
  rec->column_offset = (int16_t)(rec->column_offset + (int32_t)c);
  bool ok = true;
  // The picture and tilemap are re-added to the destination, which de-duplicates them. On failure
  // the destination line is left unchanged, although a picture-limit failure also marks the
  // destination failed.
  if (rec->kind >= 2 && rec->kind <= 4) {
    int p = SnesHdFrameAddPicture(dst, src->pictures[rec->picture]->vram);
    ok = p >= 0;
    rec->picture = (uint16_t)(p < 0 ? 0 : p);
  }
  if (ok && rec->tilemap) {
    const SnesHdTilemap *t = src->tilemaps[rec->tilemap - 1];
    int m = hd_add_tilemap(dst, t->bytes, t->columns, t->rows);
    ok = m >= 0;
    rec->tilemap = (uint16_t)(m + 1);
  }
  if (ok) {
    std::memcpy(&dst->lines[index], rec, sizeof(SnesHdLine));
    dst->lines[index].fit_flags = 0;
  }
  std::free(rec);
  return ok;
}

bool SnesHdFrameCopyRows(SnesHdFrame *dst, uint32_t first, const SnesHdFrame *src) {
  if (!hd_open(dst) || !hd_readable(src) || dst->width != src->width) return false;
  if ((uint64_t)first + src->line_count > dst->line_count) return false;
  // Every picture and tilemap is mapped before any line is written. A failure therefore writes no
  // lines, though entries already added stay in the destination.
  int pic_map[kSnesHdMaxPictures], map_map[kSnesHdMaxTilemaps];
  for (uint32_t i = 0; i < src->picture_count; i++) {
    pic_map[i] = hd_add_picture_hashed(dst, src->pictures[i]->vram,
                                       hd_picture_hash(src->pictures[i]->vram));
    if (pic_map[i] < 0) return false;
  }
  for (uint32_t i = 0; i < src->tilemap_count; i++) {
    const SnesHdTilemap *t = src->tilemaps[i];
    map_map[i] = hd_add_tilemap(dst, t->bytes, t->columns, t->rows);
    if (map_map[i] < 0) return false;
  }
  for (uint32_t j = 0; j < src->line_count; j++) {
    SnesHdLine *d = &dst->lines[first + j];
    std::memcpy(d, &src->lines[j], sizeof(SnesHdLine));
    d->fit_flags = 0;
    if (d->kind >= 2 && d->kind <= 4) d->picture = (uint16_t)pic_map[d->picture];
    if (d->tilemap) d->tilemap = (uint16_t)(map_map[d->tilemap - 1] + 1);
  }
  return true;
}

bool SnesHdFrameSetOverlay(SnesHdFrame *frame, const uint32_t *pixels, uint64_t pitch) {
  // The pitch is in bytes and must cover width pixels; each line takes one row, top to bottom.
  if (!hd_open(frame) || !pixels || pitch < 4ull * frame->width) return false;
  for (uint32_t y = 0; y < frame->line_count; y++)
    std::memcpy(frame->lines[y].overlay, (const uint8_t *)pixels + y * pitch, 4ull * frame->width);
  return true;
}

bool SnesHdFrameSetNative(SnesHdFrame *frame, const uint32_t *pixels, uint64_t pitch,
                          const uint8_t *mask, uint64_t mask_pitch) {
  if (!hd_open(frame) || !pixels || pitch < 4ull * frame->width) return false;
  // The mask is optional; when given, each row supplies width bytes for native_only.
  if (mask && mask_pitch < frame->width) return false;
  for (uint32_t y = 0; y < frame->line_count; y++) {
    std::memcpy(frame->lines[y].native, (const uint8_t *)pixels + y * pitch, 4ull * frame->width);
    if (mask) std::memcpy(frame->lines[y].native_only, mask + y * mask_pitch, frame->width);
  }
  return true;
}
