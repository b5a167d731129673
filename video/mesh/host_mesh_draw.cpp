/*
 * Draws a loaded mesh into a caller's 32-bit target in software, in two passes over the same
 * triangles. host_mesh_draw places the limbs, then projects every listed vertex through the
 * caller's callback only to find a screen box. It sizes a supersampled scratch rectangle from that
 * box and the scissor. The second pass shades each triangle's vertices, clips it at the near
 * plane, projects it and rasterises it with perspective-correct attributes into that rectangle's
 * depth, colour and coverage samples. resolve then averages the samples into target pixels, and
 * the scratch buffers live only for the one call.
 */
#include "video/mesh/host_mesh_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A vertex in camera space with its attributes (texture coordinates and the
// shade), before projection.
struct CamVertex {
  // clip_near interpolates these nine floats through a pointer starting at x, so they must stay
  // nine consecutive floats in this order.
  float x, y, z, s, t, r, g, b, a;
};

// A projected vertex in scratch-sample coordinates, carrying 1/z and every
// attribute divided by z for perspective-correct interpolation.
struct ScreenVertex {
  // x and y are in samples relative to the scratch origin, and q is 1/z.
  float x, y, q;
  float attr[6];  // s, t, r, g, b, a, each times q
};

// Samples are stored row-major: sample (row i, column j) is at i * W + j, with W = w * s.
struct Scratch {
  int x0, y0, w, h, s;  // the drawing rectangle in target pixels, samples per axis
  int W, H;             // in samples
  // Every sample starts at INFINITY, and a nearer or equal z passes the depth test.
  float *depth;
  uint32_t *color;      // 0xAARRGGBB per sample
  // Non-zero once any colour was stored. resolve averages only covered samples, and blending reads
  // the stored colour only from covered ones.
  uint8_t *covered;
};

// Per-call state handed down through every drawing step.
struct Draw {
  const HostMeshDrawParams *p;
  const HostMesh *mesh;
  Scratch sc;
  // Held to at least 0.001 and finite, so clipped vertices always have a positive z.
  float near_plane;
  // The caller's light, scaled to unit length when it is not near zero.
  float light[3];
  // Counts triangles that survived culling and overlapped the scratch area.
  uint32_t rasterised;
};

// NaN counts as 0: a colour interpolated across a degenerate sample (an
// infinite depth times a zero sum) must still become a byte.
float clamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }
// Rounds to nearest, so 0.5 becomes 128 and 1.0 becomes 255.
uint8_t to_byte(float v) { return (uint8_t)(clamp01(v) * 255.0f + 0.5f); }

// Keeps projected coordinates where integer conversions stay defined.
float clamp_coordinate(float v) {
  // 2^30 leaves room below int's limit for the floor, ceil and one-sample offsets the rasteriser
  // applies.
  const float kLimit = 1073741824.0f;
  return v < -kLimit ? -kLimit : v > kLimit ? kLimit : v;
}

// Every float that becomes an int goes through here, held in [lo, hi] first
// (NaN gives lo): converting a value outside int's range is undefined, and a
// blob's coordinates, a projection callback and a division by a near-flat
// edge can all make one. A bound that is no float of its own rounds to one
// within int's range, so the conversion is defined; the result is then held
// to the exact bounds.
int clamped_int(float v, int lo, int hi) {
  if (!(v > (float)lo)) return lo;
  if (!(v < (float)hi)) return hi;
  // Truncates toward zero; callers floor or ceil first, so 3.7 floored gives 3 and -0.2 floored
  // gives -1.
  return std::min(hi, std::max(lo, (int)v));
}

// A texture coordinate's texel. The loader keeps vertex coordinates within
// a million and a sample interpolates between them, so only a degenerate
// sample (NaN, or a depth of infinity) comes near the 2^30 it is held to.
int texel_coordinate(float v) {
  const int kLimit = 1 << 30;
  // Flooring rather than truncating lets -0.2 become texel -1, which the wrap mode then maps.
  return clamped_int(std::floor(v), -kLimit, kLimit);
}

// c mod m in 0..m-1; a power-of-two m (every mask, most sizes) is a mask.
inline int floor_mod(int c, int m) { return (m & (m - 1)) == 0 ? c & (m - 1) : ((c % m) + m) % m; }

// Mode 0 repeats, mode 1 mirrors, and any other mode clamps at 0, with the last line clamping at n
// - 1. The period is 2^mask when a mask is set, or the texture size otherwise. floor_mod keeps
// negative inputs in range: repeating -1 over period 4 gives 3, and mirroring 5 over period 4
// gives 2*4-1-5 = 2. A mask period larger than the texture clamps to its last texel.
int wrap_texel(int c, int n, int mode, int mask) {
  const int period = mask > 0 ? 1 << mask : n;
  int v;
  switch (mode) {
    case 0:
      v = floor_mod(c, period);
      break;
    case 1: {
      const int c2 = floor_mod(c, 2 * period);
      v = c2 < period ? c2 : 2 * period - 1 - c2;
      break;
    }
    default:
      v = c < 0 ? 0 : c;
  }
  return v > n - 1 ? n - 1 : v;
}

// Texels are read as 0xAARRGGBB and returned as r, g, b, a in 0..1.
void texel_rgba(const HostMeshTexture &t, int x, int y, float out[4]) {
  const int col = wrap_texel(x, t.width, t.wrap_s, t.mask_s);
  const int row = wrap_texel(y, t.height, t.wrap_t, t.mask_t);
  // The loader checked that width * height texels from this texture's start lie inside the shared
  // texel pool.
  const uint32_t p = t.texels[(size_t)row * t.width + (size_t)col];
  out[0] = (float)((p >> 16) & 0xFF) / 255.0f;
  out[1] = (float)((p >> 8) & 0xFF) / 255.0f;
  out[2] = (float)(p & 0xFF) / 255.0f;
  out[3] = (float)(p >> 24) / 255.0f;
}

// Point sampling takes the texel under the coordinate. Bilinear moves half a texel so texel
// centres sit at .5. For example, s = 2.75 gives fs = 2.25, x0 = 2 and ax = 0.25, so the result is
// 75% texel 2 and 25% texel 3, with x0 + 1 wrapped by texel_rgba.
void sample_texture(const HostMeshTexture &t, float s, float tt, bool bilinear, float out[4]) {
  if (!bilinear) {
    texel_rgba(t, texel_coordinate(s), texel_coordinate(tt), out);
    return;
  }
  const float fs = s - 0.5f, ft = tt - 0.5f;
  const int x0 = texel_coordinate(fs), y0 = texel_coordinate(ft);
  // The fractions come from the float itself: a clamped texel would make
  // them large.
  const float ax = clamp01(fs - std::floor(fs)), ay = clamp01(ft - std::floor(ft));
  float c00[4], c10[4], c01[4], c11[4];
  texel_rgba(t, x0, y0, c00), texel_rgba(t, x0 + 1, y0, c10);
  texel_rgba(t, x0, y0 + 1, c01), texel_rgba(t, x0 + 1, y0 + 1, c11);
  for (int k = 0; k < 4; k++) {
    const float top = c00[k] + (c10[k] - c00[k]) * ax, bottom = c01[k] + (c11[k] - c01[k]) * ax;
    out[k] = top + (bottom - top) * ay;
  }
}

// Moves the position into camera space and picks the vertex shade. A lit material turns the normal
// into a grey level from the light and ignores the vertex RGB, while alpha always comes from the
// vertex.
CamVertex shade_vertex(const Draw &d, const HostMeshMaterial &m, const float matrix[12], const HostMeshVertex &v) {
  CamVertex c;
  const float in[3] = {v.x, v.y, v.z};
  float out[3];
  host_mesh_transform(matrix, in, out);
  c.x = out[0], c.y = out[1], c.z = out[2], c.s = v.s, c.t = v.t;
  if (m.flags & kMeshLit) {
    // Normals are stored as signed bytes scaled by 127.
    const float n[3] = {v.nx / 127.0f, v.ny / 127.0f, v.nz / 127.0f};
    float w[3];
    // Only the 3x3 part is applied, so translation does not move the normal. Dividing by len below
    // also cancels any scale in the matrix.
    for (int r = 0; r < 3; r++) w[r] = matrix[r * 4] * n[0] + matrix[r * 4 + 1] * n[1] + matrix[r * 4 + 2] * n[2];
    const float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // A normal that collapses to zero length gets no diffuse term, only ambient.
    const float dot = len > 1e-6f ? (w[0] * d.light[0] + w[1] * d.light[1] + w[2] * d.light[2]) / len : 0.0f;
    // For example, dot 0.5, diffuse 0.6 and ambient 0.3 give 0.6. Light from behind counts as 0,
    // not negative.
    const float shade = clamp01((dot > 0 ? dot : 0) * d.p->diffuse + d.p->ambient);
    c.r = c.g = c.b = shade;
  } else {
    c.r = v.r / 255.0f, c.g = v.g / 255.0f, c.b = v.b / 255.0f;
  }
  c.a = v.a / 255.0f;
  return c;
}

// Sutherland-Hodgman against z >= near; returns the kept vertex count (0-4).
int clip_near(const CamVertex in[3], float near_plane, CamVertex out[4]) {
  int n = 0;
  for (int e = 0; e < 3; e++) {
    const CamVertex &a = in[e], &b = in[(e + 1) % 3];
    const bool ain = a.z >= near_plane, bin = b.z >= near_plane;
    if (ain) out[n++] = a;
    if (ain != bin) {
      // For example, a.z = 0.5, b.z = 2 and near 1 give t = 1/3. ain != bin guarantees b.z - a.z
      // is not zero.
      const float t = (near_plane - a.z) / (b.z - a.z);
      const float *pa = &a.x, *pb = &b.x;
      float *po = &out[n].x;
      for (int k = 0; k < 9; k++) po[k] = pa[k] + (pb[k] - pa[k]) * t;
      n++;
    }
  }
  return n;
}

// The outputs start as NaN, so a callback that leaves them unwritten makes the vertex fail. Target
// pixels become scratch samples: sx = 10.5 with x0 = 8 and s = 2 gives x = 5. Attributes are
// stored times 1/z so the rasteriser can interpolate them linearly in screen space.
bool project(const Draw &d, const CamVertex &c, ScreenVertex *out) {
  float sx = NAN, sy = NAN;
  d.p->project(d.p->project_context, c.x, c.y, c.z, &sx, &sy);
  if (!std::isfinite(sx) || !std::isfinite(sy) || !(c.z > 0)) return false;
  const float s = (float)d.sc.s;
  out->x = clamp_coordinate((sx - (float)d.sc.x0) * s);
  out->y = clamp_coordinate((sy - (float)d.sc.y0) * s);
  out->q = 1.0f / c.z;
  const float attr[6] = {c.s, c.t, c.r, c.g, c.b, c.a};
  for (int k = 0; k < 6; k++) out->attr[k] = attr[k] * out->q;
  return true;
}


// Builds the colour as texture (or white), then times the vertex shade, then either a lerp between
// colour B and colour A or multiplies by the A and B colours. It then applies the alpha and colour
// factors and writes the sample. An opaque write stores alpha 255. A blend over a covered sample
// mixes with it, either additively or as a lerp by a, and keeps alpha 255. A blend onto an
// uncovered sample stores the source colour with alpha a, which resolve later uses as its weight.
void shade_sample(Draw &d, const HostMeshMaterial &m, const HostMeshTexture *tex, float alpha_factor,
                  const float attr[6], size_t index) {
  const uint32_t f = m.flags;
  float rgba[4] = {1, 1, 1, 1};
  if ((f & kMeshTextured) && tex) sample_texture(*tex, attr[0], attr[1], f & kMeshBilinear, rgba);
  if (f & kMeshShade)
    for (int k = 0; k < 4; k++) rgba[k] *= attr[2 + k];
  if (f & kMeshTextureLerp) {
    for (int k = 0; k < 3; k++)
      rgba[k] = m.color_b[k] / 255.0f + (m.color_a[k] / 255.0f - m.color_b[k] / 255.0f) * rgba[k];
  } else {
    if (f & kMeshColorARgb)
      for (int k = 0; k < 3; k++) rgba[k] *= m.color_a[k] / 255.0f;
    if (f & kMeshColorBRgb)
      for (int k = 0; k < 3; k++) rgba[k] *= m.color_b[k] / 255.0f;
  }
  if (f & kMeshColorAAlpha) rgba[3] *= m.color_a[3] / 255.0f;
  if (f & kMeshColorBAlpha) rgba[3] *= m.color_b[3] / 255.0f;
  const float a = clamp01(rgba[3] * alpha_factor);
  for (int k = 0; k < 3; k++) rgba[k] = clamp01(rgba[k] * d.p->color_factor[k]);
  // Alpha test discards anything under one half, whether or not blending is on.
  if ((f & kMeshAlphaTest) && a < 0.5f) return;
  const bool blended = f & (kMeshBlend | kMeshAdditive);
  if (!blended && a <= 0) return;
  uint32_t &sample = d.sc.color[index];
  uint8_t &covered = d.sc.covered[index];
  float out[3] = {rgba[0], rgba[1], rgba[2]};
  uint32_t alpha = 255;
  if (blended && covered) {
    const float dst[3] = {((sample >> 16) & 0xFF) / 255.0f, ((sample >> 8) & 0xFF) / 255.0f, (sample & 0xFF) / 255.0f};
    for (int k = 0; k < 3; k++)
      out[k] = (f & kMeshAdditive) ? clamp01(rgba[k] * a + dst[k]) : (rgba[k] - dst[k]) * a + dst[k];
  } else if (blended) {
    // For example, a = 0.25 onto an empty sample stores alpha 64, so it counts for a quarter in
    // resolve.
    alpha = (uint32_t)(a * 255.0f + 0.5f);
    // Alpha that rounds to 0 stores nothing, leaving the sample uncovered.
    if (alpha == 0) return;
  }
  sample = alpha << 24 | (uint32_t)to_byte(out[0]) << 16 | (uint32_t)to_byte(out[1]) << 8 | to_byte(out[2]);
  covered = 1;
}

// area is twice the signed screen area. Its sign, with flip_winding, decides front or back for
// culling. After culling, the vertices are reordered so area is positive and the edge functions
// are non-negative inside. Samples are tested at their centres (i + 0.5, j + 0.5), and depth is
// the perspective-correct z rebuilt from interpolated 1/z.
void raster_triangle(Draw &d, const HostMeshMaterial &m, const HostMeshTexture *tex, float alpha_factor,
                     ScreenVertex v0, ScreenVertex v1, ScreenVertex v2) {
  float area = (v2.y - v0.y) * (v1.x - v0.x) - (v2.x - v0.x) * (v1.y - v0.y);
  if (area == 0 || !std::isfinite(area)) return;
  const bool front = d.p->flip_winding ? area > 0 : area < 0;
  if ((m.flags & kMeshCullBack) && !front) return;
  if ((m.flags & kMeshCullFront) && front) return;
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  const Scratch &sc = d.sc;
  const float minx = std::fmin(v0.x, std::fmin(v1.x, v2.x)), maxx = std::fmax(v0.x, std::fmax(v1.x, v2.x));
  const float miny = std::fmin(v0.y, std::fmin(v1.y, v2.y)), maxy = std::fmax(v0.y, std::fmax(v1.y, v2.y));
  // The lower bounds clamp to the scratch size and the upper bounds to -1, so a triangle entirely
  // off one side gives x0 > x1 and returns.
  const int x0 = clamped_int(std::floor(minx), 0, sc.W), x1 = clamped_int(std::ceil(maxx), -1, sc.W - 1);
  const int y0 = clamped_int(std::floor(miny), 0, sc.H), y1 = clamped_int(std::ceil(maxy), -1, sc.H - 1);
  if (x0 > x1 || y0 > y1) return;
  d.rasterised++;
  const float inv = 1.0f / area;
  const uint32_t f = m.flags;
  const bool textured = (f & kMeshTextured) && tex, shaded = f & kMeshShade;
  // Only the attributes the material reads are filled. Textured-only gives s and t (0..1),
  // shaded-only gives the shade (2..5), and neither gives none.
  const int first_attr = textured ? 0 : 2, last_attr = shaded ? 6 : 2;
  for (int i = y0; i <= y1; i++) {
    const float py = (float)i + 0.5f;
    // Each edge function is linear in x along a row: only the x term varies.
    const float r0 = (py - v1.y) * (v2.x - v1.x), k0 = v2.y - v1.y;
    const float r1 = (py - v2.y) * (v0.x - v2.x), k1 = v0.y - v2.y;
    const float r2 = (py - v0.y) * (v1.x - v0.x), k2 = v1.y - v0.y;
    // Narrow the row to where every edge can be non-negative, one sample of
    // slack on each side; each sample is still tested exactly below.
    float lo = (float)x0, hi = (float)x1;
    const float rs[3] = {r0, r1, r2}, ks[3] = {k0, k1, k2}, ax[3] = {v1.x, v2.x, v0.x};
    for (int e = 0; e < 3; e++) {
      // An edge is zero at x = ax + r/k. A positive k makes the edge fall as x grows, giving an
      // upper bound, and a negative k gives a lower one. A flat edge with negative r rules out the
      // whole row, so hi is pushed below lo.
      if (ks[e] > 0) hi = std::fmin(hi, ax[e] + rs[e] / ks[e]);
      else if (ks[e] < 0) lo = std::fmax(lo, ax[e] + rs[e] / ks[e] - 1.0f);
      else if (rs[e] < 0) hi = lo - 2;
    }
    // A bound may lie anywhere (a near-flat edge divides by almost
    // nothing): it is held to the row before it becomes a column.
    const int ja = clamped_int(lo, x0, x1 + 1), jb = hi < (float)x1 ? clamped_int(hi, x0 - 2, x1) + 1 : x1;
    for (int j = ja; j <= jb; j++) {
      const float px = (float)j + 0.5f;
      const float e0 = r0 - (px - v1.x) * k0, e1 = r1 - (px - v2.x) * k1, e2 = r2 - (px - v0.x) * k2;
      if (e0 < 0 || e1 < 0 || e2 < 0) continue;  // shared edges are drawn by both triangles
      const float b0 = e0 * inv, b1 = e1 * inv, b2 = e2 * inv;
      const float q = b0 * v0.q + b1 * v1.q + b2 * v2.q;
      // Rejects non-positive or NaN 1/z. A NaN z would also fail the depth test below.
      if (!(q > 0)) continue;
      const float z = 1.0f / q;
      const size_t index = (size_t)i * (size_t)sc.W + (size_t)j;
      if (!(f & kMeshNoDepthTest) && !(z <= sc.depth[index])) continue;
      // Only the attributes the material reads are interpolated.
      float attr[6] = {0, 0, 0, 0, 0, 0};
      // Each attribute was stored times q, so multiplying the interpolated sum by z restores the
      // perspective-correct value.
      for (int k = first_attr; k < last_attr; k++) attr[k] = (b0 * v0.attr[k] + b1 * v1.attr[k] + b2 * v2.attr[k]) * z;
      shade_sample(d, m, tex, alpha_factor, attr, index);
      if (!(f & kMeshNoDepthWrite)) d.sc.depth[index] = z;
    }
  }
}

// The loader checked the material and texture indices. A clipped quad is split into (0,1,2) and
// (0,2,3), and clipping keeps the vertex order, so both halves keep the original winding. If any
// kept vertex fails to project, the whole triangle is dropped.
void draw_triangle(Draw &d, const HostMeshTriangle &tri, const float matrix[12], float alpha_factor) {
  const HostMeshMaterial &m = d.mesh->materials[tri.material];
  const HostMeshTexture *tex = m.texture >= 0 ? &d.mesh->textures[m.texture] : nullptr;
  CamVertex cam[3], clipped[4];
  for (int k = 0; k < 3; k++) cam[k] = shade_vertex(d, m, matrix, tri.v[k]);
  const int n = clip_near(cam, d.near_plane, clipped);
  if (n < 3) return;
  ScreenVertex sv[4];
  for (int k = 0; k < n; k++)
    if (!project(d, clipped[k], &sv[k])) return;
  raster_triangle(d, m, tex, alpha_factor, sv[0], sv[1], sv[2]);
  if (n == 4) raster_triangle(d, m, tex, alpha_factor, sv[0], sv[2], sv[3]);
}

void draw_list(Draw &d, int list, const float matrix[12], float alpha_factor) {
  const HostMeshDisplayList &l = d.mesh->display_lists[list];
  // The loader checked that first + count stays within the triangle table.
  for (uint32_t t = l.first; t < l.first + l.count; t++) draw_triangle(d, d.mesh->triangles[t], matrix, alpha_factor);
}

// Starts inverted, so the first point sets it. It stays inverted when no vertex projected to a
// finite point, and the caller then draws nothing.
struct Box {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
};

// Widens the screen box by every vertex of a list; returns its triangles.
uint32_t bound_list(const HostMeshDrawParams &p, const HostMesh &mesh, int list, const float matrix[12],
                    float near_plane, Box *box) {
  const HostMeshDisplayList &l = mesh.display_lists[list];
  for (uint32_t t = l.first; t < l.first + l.count; t++)
    for (const HostMeshVertex &v : mesh.triangles[t].v) {
      const float in[3] = {v.x, v.y, v.z};
      float c[3];
      host_mesh_transform(matrix, in, c);
      float sx = NAN, sy = NAN;
      // Vertices behind the near plane are projected at near depth rather than clipped, so the box
      // can be wider than what is finally drawn.
      p.project(p.project_context, c[0], c[1], c[2] < near_plane ? near_plane : c[2], &sx, &sy);
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      box->x0 = std::fmin(box->x0, sx), box->x1 = std::fmax(box->x1, sx);
      box->y0 = std::fmin(box->y0, sy), box->y1 = std::fmax(box->y1, sy);
    }
  // Counts the triangles whether or not their vertices projected.
  return l.count;
}

// Extras come straight from the caller, unlike limb lists, whose indices the loader checked.
bool extra_valid(const HostMesh &mesh, const HostMeshExtra &e) {
  return e.display_list >= 0 && (uint32_t)e.display_list < mesh.display_list_count;
}

const int kCoordinateLimit = 1 << 30;
int clamp_floor(float v) { return clamped_int(std::floor(v), -kCoordinateLimit, kCoordinateLimit); }
int clamp_ceil(float v) { return clamped_int(std::ceil(v), -kCoordinateLimit, kCoordinateLimit); }

// Each target pixel in the rectangle averages its s * s covered samples, weighted by their stored
// alpha. N is the covered fraction. For example, with s = 2 and three opaque red samples over a
// blue pixel: N = 0.75, red = 255*0.75 + 0.5 gives 191, and blue = -255*0.75 + 255.5 gives 64.
// Written pixels always get alpha 0xFF, and pixels with no weight are left untouched.
uint32_t resolve(Draw &d) {
  const HostMeshDrawParams &p = *d.p;
  const Scratch &sc = d.sc;
  const int s = sc.s;
  uint32_t written = 0;
  for (int y = 0; y < sc.h; y++) {
    // pitch is in bytes, so the row is found by byte offset.
    uint32_t *row = (uint32_t *)((uint8_t *)p.target + (size_t)(sc.y0 + y) * (size_t)p.pitch);
    for (int x = 0; x < sc.w; x++) {
      float W = 0, rgb[3] = {0, 0, 0};
      for (int i = 0; i < s; i++)
        for (int j = 0; j < s; j++) {
          const size_t index = (size_t)(y * s + i) * (size_t)sc.W + (size_t)(x * s + j);
          if (!sc.covered[index]) continue;
          const uint32_t c = sc.color[index];
          const float w = (float)(c >> 24) / 255.0f;
          W += w;
          rgb[0] += w * (float)((c >> 16) & 0xFF), rgb[1] += w * (float)((c >> 8) & 0xFF), rgb[2] += w * (float)(c & 0xFF);
        }
      if (W <= 0) continue;
      uint32_t &pixel = row[sc.x0 + x];
      const float N = W / (float)(s * s);
      float color[3] = {rgb[0] / W, rgb[1] / W, rgb[2] / W};
      uint32_t out;
      // A target pixel of exactly zero counts as empty when opaque_on_empty is set. It is written
      // fully opaque only when at least half covered, and otherwise left alone.
      if (p.opaque_on_empty && pixel == 0) {
        if (N < 0.5f) continue;
        out = 0xFF000000u | (uint32_t)(color[0] + 0.5f) << 16 | (uint32_t)(color[1] + 0.5f) << 8 |
              (uint32_t)(color[2] + 0.5f);
      } else {
        const float old[3] = {(float)((pixel >> 16) & 0xFF), (float)((pixel >> 8) & 0xFF), (float)(pixel & 0xFF)};
        uint32_t ch[3];
        for (int k = 0; k < 3; k++) ch[k] = (uint32_t)((color[k] - old[k]) * N + old[k] + 0.5f);
        out = 0xFF000000u | ch[0] << 16 | ch[1] << 8 | ch[2];
      }
      pixel = out;
      written++;
      if (HostMeshDrawStats *st = p.stats) {
        const int px = sc.x0 + x, py = sc.y0 + y;
        if (px < st->min_x) st->min_x = px;
        if (py < st->min_y) st->min_y = py;
        if (px > st->max_x) st->max_x = px;
        if (py > st->max_y) st->max_y = py;
      }
    }
  }
  return written;
}

}  // namespace

// The defaults are: no pose, an identity model, near plane 1, one sample, light along -z, and
// ambient 1 with diffuse 0, so lit vertices come out at full shade. Colour factors are 1. The
// memset leaves no scissor, no extras, no stats and no winding flip.
void host_mesh_draw_params_init(HostMeshDrawParams *p) {
  if (!p) return;
  std::memset(p, 0, sizeof *p);
  p->pose = -1;
  std::memcpy(p->model, kHostMeshIdentity, sizeof p->model);
  p->near_plane = 1.0f;
  p->samples = 1;
  p->light[2] = -1.0f;
  p->ambient = 1.0f;
  for (float &c : p->color_factor) c = 1.0f;
}

// Sets up stats, places the limbs, intersects the target with the scissor, bounds every triangle,
// allocates the scratch samples, draws the limbs and then the extras, and resolves. Returns 0
// before writing anything when a check fails or an allocation fails.
uint32_t host_mesh_draw(const HostMeshDrawParams *p) {
  if (!p || !p->mesh || !p->target || !p->project || p->width <= 0 || p->height <= 0 ||
      (int64_t)p->pitch < (int64_t)p->width * 4)
    return 0;
  const HostMesh &mesh = *p->mesh;
  if (p->stats) {
    std::memset(p->stats, 0, sizeof *p->stats);
    p->stats->min_x = p->stats->min_y = 0x7FFFFFFF;
    // Extremes start inverted so the first written pixel sets them. They stay that way when
    // nothing is written.
    p->stats->max_x = p->stats->max_y = (int32_t)0x80000000;
  }
  std::vector<HostMeshPlacedLimb> placed;
  try {
    placed.resize(mesh.limb_count);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  host_mesh_place_limbs(&mesh, p->model, p->pose, p->limb_callback, p->limb_context, placed.data());
  int cx0 = 0, cy0 = 0, cx1 = p->width, cy1 = p->height;
  if (p->scissor_width >= 1 && p->scissor_height >= 1) {
    cx0 = std::max(cx0, p->scissor_x), cy0 = std::max(cy0, p->scissor_y);
    // The sum is taken in 64 bits because scissor_x + scissor_width can exceed int's range.
    cx1 = (int)std::min<int64_t>(cx1, (int64_t)p->scissor_x + p->scissor_width);
    cy1 = (int)std::min<int64_t>(cy1, (int64_t)p->scissor_y + p->scissor_height);
  }
  if (cx0 >= cx1 || cy0 >= cy1) return 0;

  Draw d = {};
  d.p = p;
  d.mesh = &mesh;
  d.near_plane = p->near_plane < 0.001f || !std::isfinite(p->near_plane) ? 0.001f : p->near_plane;
  std::memcpy(d.light, p->light, sizeof d.light);
  const float len = std::sqrt(d.light[0] * d.light[0] + d.light[1] * d.light[1] + d.light[2] * d.light[2]);
  // A light of near-zero length is left as it is, so lit vertices get ambient only.
  if (len > 1e-6f)
    for (float &c : d.light) c /= len;
  // Negative counts become 0 and counts above 8 become 8.
  const int extras = p->extras ? std::min(std::max(p->extra_count, 0), (int)kHostMeshMaxExtras) : 0;

  Box box;
  uint32_t submitted = 0;
  for (uint32_t l = 0; l < mesh.limb_count; l++)
    if (placed[l].visible && placed[l].display_list >= 0)
      submitted += bound_list(*p, mesh, placed[l].display_list, placed[l].world, d.near_plane, &box);
  for (int e = 0; e < extras; e++)
    if (extra_valid(mesh, p->extras[e]))
      submitted += bound_list(*p, mesh, p->extras[e].display_list, p->extras[e].matrix, d.near_plane, &box);
  if (p->stats) p->stats->triangles_submitted = submitted;
  if (!submitted || !(box.x0 <= box.x1) || !(box.y0 <= box.y1)) return 0;

  Scratch &sc = d.sc;
  sc.s = p->samples < 1 ? 1 : p->samples > 4 ? 4 : p->samples;
  // The box grows by one pixel before and two after. For example, x from 10.3 to 20.2 gives
  // columns 9 through 22, as x1 is exclusive.
  sc.x0 = std::max(cx0, clamp_floor(box.x0) - 1);
  sc.y0 = std::max(cy0, clamp_floor(box.y0) - 1);
  const int x1 = std::min(clamp_ceil(box.x1) + 2, cx1), y1 = std::min(clamp_ceil(box.y1) + 2, cy1);
  if (sc.x0 >= x1 || sc.y0 >= y1) return 0;
  sc.w = x1 - sc.x0, sc.h = y1 - sc.y0;
  sc.W = sc.w * sc.s, sc.H = sc.h * sc.s;
  // The rectangle lies inside the target, so the sample count fits in 64
  // bits; it must also fit the allocator.
  const uint64_t samples = (uint64_t)sc.W * (uint64_t)sc.H;
  // At most 2^32 samples, so the depth buffer stays within 16 GiB.
  if (samples > ((uint64_t)1 << 34) / sizeof(float)) return 0;
  sc.depth = (float *)std::malloc((size_t)samples * sizeof(float));
  sc.color = (uint32_t *)std::calloc((size_t)samples, sizeof(uint32_t));
  sc.covered = (uint8_t *)std::calloc((size_t)samples, 1);
  uint32_t written = 0;
  if (sc.depth && sc.color && sc.covered) {
    for (uint64_t i = 0; i < samples; i++) sc.depth[i] = INFINITY;
    uint32_t limbs_drawn = 0;
    for (uint32_t l = 0; l < mesh.limb_count; l++) {
      if (!placed[l].visible || placed[l].display_list < 0) continue;
      limbs_drawn++;
      // A limb's alpha factor is the colour factor's alpha, and an extra's is that times its own
      // alpha.
      draw_list(d, placed[l].display_list, placed[l].world, p->color_factor[3]);
    }
    for (int e = 0; e < extras; e++)
      if (extra_valid(mesh, p->extras[e]))
        draw_list(d, p->extras[e].display_list, p->extras[e].matrix, p->color_factor[3] * p->extras[e].alpha);
    written = resolve(d);
    if (p->stats) {
      p->stats->limbs_drawn = limbs_drawn;
      p->stats->triangles_rasterised = d.rasterised;
      p->stats->pixels_written = written;
    }
  }
  // Runs whether or not the allocations succeeded, since free ignores null.
  std::free(sc.depth), std::free(sc.color), std::free(sc.covered);
  return written;
}

// Places every limb exactly as a draw would. It returns the translation column of the requested
// limb's world matrix, whether or not that limb is visible.
bool host_mesh_limb_origin(const HostMeshDrawParams *p, int limb, float out[3]) {
  if (!p || !p->mesh || !out || limb < 0 || (uint32_t)limb >= p->mesh->limb_count) return false;
  std::vector<HostMeshPlacedLimb> placed;
  try {
    placed.resize(p->mesh->limb_count);
  } catch (const std::bad_alloc &) {
    return false;
  }
  host_mesh_place_limbs(p->mesh, p->model, p->pose, p->limb_callback, p->limb_context, placed.data());
  out[0] = placed[limb].world[3], out[1] = placed[limb].world[7], out[2] = placed[limb].world[11];
  return true;
}
