// GLSL text of the HD re-rasteriser. The main program recomputes the
// software renderer's composite per output sample; it is built twice: as
// GLSL 330 for lines whose texel comes from 32-bit integer fixed point
// (kinds 1 and 2), and as GLSL 400 with HD_AFFINE for the double-precision
// lines (kinds 3 and 4), whose texel edges must land exactly where the CPU's
// doubles put them.
#include "video/hd/hd_gpu_internal.h"

// Covers the viewport with one triangle and no vertex buffer. Vertex IDs 0, 1 and 2 give (0,0),
// (2,0) and (0,2), which map to clip positions (-1,-1), (3,-1) and (-1,3). The part of that
// triangle inside the screen is the whole viewport, so a draw of three vertices reaches every
// pixel.
const char kHdVertexSource[] =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID & 1) * 2), float((gl_VertexID >> 1) * 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// axis_position maps each output pixel to a scaled sample. For example, with requested 512, output
// 256 and e=1, pixel 3 gives (7*512)/(2*256)=7. Line n=p/S and sub-sample sx, sy follow from that
// sample. Metadata columns 0–5 of row n hold the line's fields. A scale of 1, a kind-1 line or a
// nonzero object w copies the native pixel. Otherwise the texel comes from coordinate, which uses
// the same integer arithmetic as SnesHdCoordinate, or from the affine path. The composite,
// brightness and overlay steps mirror hd_composite, hd_widen and SnesHdSample's blend.
const char kHdMainSource[] = R"GLSL(
uniform usampler2D native_plane;
uniform usampler2D object_plane;
uniform usampler2D palette_plane;
uniform isampler2D metadata;
uniform usampler2DArray picture;
uniform usampler2DArray tilemaps;
uniform usampler2D affine_plane;
uniform usampler2D overlay_plane;
#ifdef HD_AFFINE
uniform isampler2D coordinate_plane;
#endif
uniform ivec2 requested;
uniform ivec2 output_size;
uniform int scale;
uniform int sampling;
out vec4 frag;

// Floor division for a positive divisor; GLSL leaves negative operands of
// '/' and '%' to the driver.
int fdiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The scaled sample an output pixel stands for; the identity when the
// output is the requested raster.
int axis_position(int pixel, int req, int outp, int e) {
  uint k = uint(pixel / e);
  uint num = (2u * k + 1u) * uint(req / e);
  uint den = 2u * uint(outp / e);
  return int(num / den) * e + pixel % e;
}

int coordinate(int origin, int cs, int ls, int x, int sc, int sr, int S) {
  int q = origin + cs * x;
  int b = fdiv(q, 256);
  int r = S * (q - 256 * b) + cs * sc + ls * sr;
  return fdiv(r, 256 * S) + b;
}

#ifdef HD_AFFINE
const double kTiny = 1.0LF / 562949953421312.0LF;  // 2^-49
int snap_floor(double v) {
  double n = floor(v + 0.5LF);
  if (abs(v - n) <= max(abs(v), 1048576.0LF) * kTiny) v = n;
  return int(clamp(floor(v), -1073741824.0LF, 1073741824.0LF));
}
#endif

uint fetch_pixel(ivec2 t, ivec4 m0, ivec4 m4, ivec4 m5) {
  int layer = m0.y, sel = m0.z;
  uint tile;
  bool outside = t.x < 0 || t.x > 1023 || t.y < 0 || t.y > 1023;
  if (outside && (sel & 0x80) != 0) {
    if ((sel & 0x40) == 0) return 0u;
    tile = 0u;
  } else if (m4.x != 0) {
    int row = ((t.y + m5.y) >> 3) & (m4.z - 1);
    int col = ((t.x + m5.x) >> 3) & (m4.y - 1);
    tile = texelFetch(tilemaps, ivec3(col, row, m4.x - 1), 0).r;
  } else {
    int a = ((t.y >> 3) & 127) * 128 + ((t.x >> 3) & 127);
    tile = texelFetch(picture, ivec3(a & 255, a >> 8, layer), 0).r & 0xFFu;
  }
  int w = (int(tile) * 64 + (t.y & 7) * 8 + (t.x & 7)) & 0x7FFF;
  return texelFetch(picture, ivec3(w & 255, w >> 8, layer), 0).r >> 8;
}

uint pixel_color(uint value, uint obj_color, int line, int flags) {
  uint code = (value >> 8) & 15u;
  if (code == 0u && (flags & 1) != 0) {
    uint i = value & 0xFFu;
    return ((i & 7u) << 2) | ((((i >> 3) & 7u) << 2) << 5) | (((i >> 6) << 3) << 10);
  }
  if (code == 4u || code == 6u) return obj_color;
  return texelFetch(palette_plane, ivec2(int(value & 0xFFu), line), 0).r;
}

bool region(int sel, bool inside) {
  sel &= 3;
  return sel == 3 || (sel == 1 && !inside) || (sel == 2 && inside);
}

void put(uint rgb) {
  frag = vec4(float((rgb >> 16) & 255u), float((rgb >> 8) & 255u), float(rgb & 255u), 255.0) / 255.0;
}

void main() {
  ivec2 pix = ivec2(gl_FragCoord.xy);
  int e = sampling, S = scale;
  ivec2 p = ivec2(axis_position(pix.x, requested.x, output_size.x, e),
                  axis_position(pix.y, requested.y, output_size.y, e));
  ivec2 n = p / S;
  int sx = p.x % S, sy = p.y % S;
  ivec4 m0 = texelFetch(metadata, ivec2(0, n.y), 0);
  ivec4 m1 = texelFetch(metadata, ivec2(1, n.y), 0);
  ivec4 m2 = texelFetch(metadata, ivec2(2, n.y), 0);
  ivec4 m3 = texelFetch(metadata, ivec2(3, n.y), 0);
  ivec4 m4 = texelFetch(metadata, ivec2(4, n.y), 0);
  ivec4 m5 = texelFetch(metadata, ivec2(5, n.y), 0);
  uvec4 obj = texelFetch(object_plane, n, 0);
  if (S == 1 || m0.x == 1 || obj.w != 0u) {
    put(texelFetch(native_plane, n, 0).r);
    return;
  }
  int x = m2.z + n.x;
  if (x < m2.w || x >= m3.x) {
    put(0u);
    return;
  }
  int mask = int(obj.z);
  uint h = 0u;
  if ((mask & 0x63) != 0) {
    ivec2 t;
    if (m0.x == 2) {
      t.x = coordinate(m1.x, m1.z, m2.x, x, sx, sy, S);
      t.y = coordinate(m1.y, m1.w, m2.y, x, sx, sy, S);
    } else {
#ifdef HD_AFFINE
      // From the texels at the column's edges, in 32-bit integers; an axis
      // whose result lies too near a texel edge for the edges' 1/65536
      // truncation is left to the doubles below.
      bvec2 uncertain = bvec2(true);
      if ((m4.w & 1) != 0) {
        ivec4 lo = texelFetch(coordinate_plane, ivec2(n.x, pix.y), 0);
        ivec4 hi = texelFetch(coordinate_plane, ivec2(n.x + 1, pix.y), 0);
        for (int a = 0; a < 2; a++) {
          int frac = a == 0 ? lo.z : lo.w;
          if ((frac & 65536) != 0) {
            t[a] = lo[a];
            uncertain[a] = false;
            continue;
          }
          int hfrac = (a == 0 ? hi.z : hi.w) & 65535;
          int delta = (hi[a] - lo[a]) * 65536 + (hfrac - frac);
          int num = frac * S + sx * delta;
          int unit = S * 65536;
          int q = fdiv(num, unit);
          int rem = num - q * unit;
          t[a] = lo[a] + q;
          uncertain[a] = rem < 2 * S || rem > unit - 2 * S;
        }
      }
      if (!uncertain.x && !uncertain.y) {
        h = fetch_pixel(t, m0, m4, m5);
      } else {
      ivec2 exact;
      uvec4 a0 = texelFetch(affine_plane, ivec2(0, pix.y), 0);
      uvec4 a1 = texelFetch(affine_plane, ivec2(1, pix.y), 0);
      double ox = packDouble2x32(a0.xy), oy = packDouble2x32(a0.zw);
      double stx = packDouble2x32(a1.xy), sty = packDouble2x32(a1.zw);
      precise double pp = double(x) + double(sx) / double(S);
      precise double vx = (pp * stx + ox) / 256.0LF;
      precise double vy = (pp * sty + oy) / 256.0LF;
      exact = ivec2(snap_floor(vx), snap_floor(vy));
      if (uncertain.x) t.x = exact.x;
      if (uncertain.y) t.y = exact.y;
      h = fetch_pixel(t, m0, m4, m5);
      }
#endif
    }
    if (m0.x == 2) h = fetch_pixel(t, m0, m4, m5);
  }
  int flags = m5.z;
  uint main_v = (h != 0u && (mask & 0x01) != 0) ? (0x5000u | h) : 0x0500u;
  uint sub_v = (h != 0u && (mask & 0x02) != 0) ? (0x5000u | h) : 0x0500u;
  if ((flags & 2) != 0 && (h & 0x7Fu) != 0u) {
    uint bg2 = 0x1100u | (h & 0x7Fu) | ((h & 0x80u) != 0u ? 0x8000u : 0u);
    if ((mask & 0x20) != 0 && bg2 > main_v) main_v = bg2;
    if ((mask & 0x40) != 0 && bg2 > sub_v) sub_v = bg2;
  }
  if ((mask & 0x04) != 0 && obj.x > main_v) main_v = obj.x;
  if ((mask & 0x08) != 0 && obj.x > sub_v) sub_v = obj.x;
  int cgwsel = m3.z, cgadsub = m3.w;
  bool inside = (mask & 0x10) != 0;
  bool black = region(cgwsel >> 6, inside);
  int code = int((main_v >> 8) & 15u);
  bool math_off = code > 5 || region(cgwsel >> 4, inside);
  uint mc = pixel_color(main_v, obj.y, n.y, flags);
  uint result;
  if (!math_off && ((cgadsub >> code) & 1) != 0) {
    uint addend = uint(m3.y);
    bool want_sub = (cgwsel & 2) != 0;
    bool sub_clear = (sub_v & 0xFFu) == 0u;
    if (want_sub && !sub_clear) addend = pixel_color(sub_v, obj.y, n.y, flags);
    bool halve = (cgadsub & 0x40) != 0 && !black && !(want_sub && sub_clear);
    bool subtract = (cgadsub & 0x80) != 0;
    result = 0u;
    for (int i = 0; i < 3; i++) {
      int m = black ? 0 : int((mc >> (5 * i)) & 31u);
      int a = int((addend >> (5 * i)) & 31u);
      int v = subtract ? m - a : m + a;
      if (v < 0) v = 0;
      if (halve) v >>= 1;
      if (v > 31) v = 31;
      result |= uint(v) << (5 * i);
    }
  } else {
    result = black ? 0u : mc;
  }
  int bright = m0.w;
  uint over = texelFetch(overlay_plane, n, 0).r;
  uint alpha = over >> 24;
  uint rgb = 0u;
  for (int i = 0; i < 3; i++) {
    uint c = (result >> (5 * i)) & 31u;
    uint c2 = (2u * c * uint(bright) + 15u) / 30u;
    uint v = (c2 << 3) | (c2 >> 2);
    int shift = 16 - 8 * i;
    uint o = (over >> shift) & 255u;
    uint m = (v * (255u - alpha) + o * 255u + 127u) / 255u;
    rgb |= min(m, 255u) << shift;
  }
  put(rgb);
}
)GLSL";

// Averages a samples×samples block of the plane for each output pixel, starting at the pixel
// position times samples. Each normalised texel is scaled back to 0..255 before summing, and each
// channel is rounded to nearest. For example, with samples 2, four values are summed, 2 is added
// and the total is divided by 4, the same rounding as SnesHdFrameRenderRegion. Alpha is written as
// opaque.
const char kHdBoxSource[] = R"GLSL(
uniform sampler2D plane;
uniform int samples;
out vec4 frag;
void main() {
  ivec2 o = ivec2(gl_FragCoord.xy) * samples;
  uvec3 sum = uvec3(0u);
  for (int i = 0; i < samples; i++)
    for (int j = 0; j < samples; j++)
      sum += uvec3(round(texelFetch(plane, o + ivec2(j, i), 0).rgb * 255.0));
  uint nn = uint(samples * samples);
  frag = vec4(vec3((sum + nn / 2u) / nn), 255.0) / 255.0;
}
)GLSL";

// Per column edge c and output row r: the texel at the edge of the row's
// transform, whole part and 16-bit fraction per axis, bit 16 of a fraction
// set when the row's step on that axis is 0 (the axis is constant).
const char kHdCoordinateSource[] = R"GLSL(
uniform isampler2D metadata;
uniform usampler2D affine_plane;
uniform int requested_height;
uniform int output_height;
uniform int scale;
uniform int sampling;
out ivec4 coord;

const double kTiny = 1.0LF / 562949953421312.0LF;  // 2^-49
double canonical(double v) {
  double n = floor(v + 0.5LF);
  return abs(v - n) <= max(abs(v), 1048576.0LF) * kTiny ? n : v;
}

void main() {
  ivec2 pix = ivec2(gl_FragCoord.xy);
  int e = sampling;
  uint k = uint(pix.y / e);
  uint row = (2u * k + 1u) * uint(requested_height / e) / (2u * uint(output_height / e));
  int p = int(row) * e + pix.y % e;
  int line = p / scale;
  int x = texelFetch(metadata, ivec2(2, line), 0).z + pix.x;
  uvec4 a0 = texelFetch(affine_plane, ivec2(0, pix.y), 0);
  uvec4 a1 = texelFetch(affine_plane, ivec2(1, pix.y), 0);
  double stx = packDouble2x32(a1.xy), sty = packDouble2x32(a1.zw);
  precise double tx = canonical((packDouble2x32(a0.xy) + double(x) * stx) / 256.0LF);
  precise double ty = canonical((packDouble2x32(a0.zw) + double(x) * sty) / 256.0LF);
  double fx = floor(tx), fy = floor(ty);
  int cx = int(clamp(fx, -1073741824.0LF, 1073741824.0LF));
  int cy = int(clamp(fy, -1073741824.0LF, 1073741824.0LF));
  int gx = int(floor((tx - fx) * 65536.0LF)) | (stx == 0.0LF ? 65536 : 0);
  int gy = int(floor((ty - fy) * 65536.0LF)) | (sty == 0.0LF ? 65536 : 0);
  coord = ivec4(cx, cy, gx, gy);
}
)GLSL";
