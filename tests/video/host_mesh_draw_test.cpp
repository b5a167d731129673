#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "support/mesh_fixture.h"
#include "support/png_writer.h"
#include "video/mesh/host_mesh_draw.h"

namespace {

// Screen = camera x and y as they are: z only decides clipping and depth.
void flat(void *, float x, float y, float, float *sx, float *sy) { *sx = x, *sy = y; }
// A pinhole camera 40 pixels from the picture, centred at (32, 24).
void pinhole(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = x / z * 40 + 32, *sy = y / z * 40 + 24;
}

// A mesh of one limb drawing one display list, made by `fill`.
HostMesh *one_list_mesh(const std::function<void(HostMeshBuilder *)> &fill) {
  HostMeshBuilder *b = host_mesh_builder_create();
  fill(b);
  host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr);
  void *blob = nullptr;
  size_t length = 0;
  HostMesh *m = host_mesh_builder_finish(b, &blob, &length, nullptr) ? host_mesh_load(blob, length, nullptr) : nullptr;
  std::free(blob);
  host_mesh_builder_destroy(b);
  return m;
}

void triangle(HostMeshBuilder *b, uint32_t material, HostMeshVertex a, HostMeshVertex c, HostMeshVertex d) {
  const HostMeshVertex v[3] = {a, c, d};
  host_mesh_builder_add_triangle(b, material, v);
}

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int width, int height, uint32_t fill) : w(width), h(height), px((size_t)width * height, fill) {}
  HostMeshDrawParams params(const HostMesh *mesh, HostMeshProjectFn *proj = flat) {
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh, p.project = proj, p.target = px.data(), p.pitch = w * 4, p.width = w, p.height = h;
    return p;
  }
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

TEST(HostMeshDraw, HalfCoveredPixelBlendsByHalf) {
  HostMesh *m = one_list_mesh([](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "wedge");
    // A vertical edge at x = 1.5: of pixel column 1's samples (x 1.25 and
    // 1.75 at two samples a pixel) only the left one is inside.
    triangle(b, 0, mesh_vertex(1.5f, -100, 2), mesh_vertex(1.5f, 100, 2), mesh_vertex(-300, 0, 2));
  });
  ASSERT_NE(m, nullptr);
  Canvas c(4, 4, 0xFF000000);
  HostMeshDrawParams p = c.params(m);
  p.samples = 2;
  HostMeshDrawStats stats;
  p.stats = &stats;
  EXPECT_EQ(host_mesh_draw(&p), 8u);
  EXPECT_EQ(c.at(0, 2), 0xFFFFFFFFu);
  EXPECT_EQ(c.at(1, 2), 0xFF808080u);  // N = 0.5
  EXPECT_EQ(c.at(2, 2), 0xFF000000u);
  EXPECT_EQ(stats.pixels_written, 8u);
  EXPECT_EQ(stats.min_x, 0); EXPECT_EQ(stats.max_x, 1); EXPECT_EQ(stats.max_y, 3);
  host_mesh_free(m);
}

TEST(HostMeshDraw, NearPlaneClipsAndRefusals) {
  HostMesh *m = one_list_mesh([](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "t");
    triangle(b, 0, mesh_vertex(0, 0, 5), mesh_vertex(30, 0, 5), mesh_vertex(0, 30, 0.5f));  // one vertex behind
    host_mesh_builder_begin_display_list(b, "behind");
    triangle(b, 0, mesh_vertex(0, 0, 0.5f), mesh_vertex(30, 0, 0.2f), mesh_vertex(0, 30, 0.5f));
  });
  ASSERT_NE(m, nullptr);
  Canvas c(32, 32, 0);
  HostMeshDrawParams p = c.params(m);
  HostMeshDrawStats stats;
  p.stats = &stats;
  EXPECT_GT(host_mesh_draw(&p), 0u);
  EXPECT_EQ(stats.triangles_rasterised, 2u) << "the clipped quadrilateral is two triangles";
  HostMeshExtra extra = {1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1.0f};
  p.extras = &extra, p.extra_count = 1;
  p.limb_callback = [](void *, uint32_t, int *, float *, float *) { return 0; };  // only the extra draws
  Canvas d(32, 32, 0);
  p.target = d.px.data();
  EXPECT_EQ(host_mesh_draw(&p), 0u) << "wholly behind the near plane";
  EXPECT_EQ(stats.triangles_rasterised, 0u);
  // Refusals: no projection, no target, a pitch too small.
  HostMeshDrawParams q = c.params(m);
  q.project = nullptr;
  EXPECT_EQ(host_mesh_draw(&q), 0u);
  q = c.params(m);
  q.pitch = 4;
  EXPECT_EQ(host_mesh_draw(&q), 0u);
  host_mesh_draw_params_init(&q);
  EXPECT_EQ(host_mesh_draw(&q), 0u);
  host_mesh_free(m);
}

// Texel addressing: the picture of a 16-pixel strip whose s runs 0..16.
std::vector<uint32_t> strip(uint16_t width, uint8_t mode, uint8_t mask) {
  std::vector<uint32_t> texels(width);
  for (uint16_t i = 0; i < width; i++) texels[i] = 0xFF000000u | i;
  HostMesh *m = one_list_mesh([&](HostMeshBuilder *b) {
    const int t = host_mesh_builder_add_texture(b, width, 1, mode, 0, mask, 0, texels.data());
    host_mesh_builder_add_material(b, 1, t, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "strip");
    triangle(b, 0, mesh_vertex(0, 0, 1, 0, 0.5f), mesh_vertex(0, 1, 1, 0, 0.5f), mesh_vertex(16, 1, 1, 16, 0.5f));
    triangle(b, 0, mesh_vertex(0, 0, 1, 0, 0.5f), mesh_vertex(16, 1, 1, 16, 0.5f), mesh_vertex(16, 0, 1, 16, 0.5f));
  });
  Canvas c(16, 1, 0);
  HostMeshDrawParams p = c.params(m);
  host_mesh_draw(&p);
  host_mesh_free(m);
  std::vector<uint32_t> out;
  for (uint32_t px : c.px) out.push_back(px & 0xFF);
  return out;
}

TEST(HostMeshDraw, TexelAddressingRepeatsMirrorsAndClamps) {
  EXPECT_EQ(strip(16, 0, 3), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(strip(4, 1, 0), (std::vector<uint32_t>{0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}));
  EXPECT_EQ(strip(4, 2, 0), (std::vector<uint32_t>{0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
}

TEST(HostMeshDraw, ACallbackNamingAMissingListDrawsNothing) {
  const std::vector<uint8_t> blob = mesh_fixture_blob();
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(m, nullptr);
  Canvas c(64, 48, 0);
  HostMeshDrawParams p = c.params(m, pinhole);
  p.limb_callback = [](void *, uint32_t limb, int *list, float *, float *) {
    if (limb == 0) *list = 999;
    return 1;
  };
  HostMeshDrawStats stats;
  p.stats = &stats;
  host_mesh_draw(&p);
  EXPECT_EQ(stats.triangles_submitted, 1u) << "only limb 1's wing";
  float origin[3];
  EXPECT_TRUE(host_mesh_limb_origin(&p, 0, origin));
  EXPECT_FLOAT_EQ(origin[2], 3);
  EXPECT_FALSE(host_mesh_limb_origin(&p, 2, origin));
  host_mesh_free(m);
}

// Matrices with huge or non-finite entries project to nothing drawable or
// to clamped coordinates; nothing reads or writes outside the buffers.
TEST(HostMeshDraw, HugeAndNonFiniteTransformsAreSafe) {
  const std::vector<uint8_t> blob = mesh_fixture_blob();
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(m, nullptr);
  for (float v : {1e30f, -1e30f, NAN, INFINITY, 1e-30f}) {
    SCOPED_TRACE(v);
    Canvas c(64, 48, 0);
    HostMeshDrawParams p = c.params(m, pinhole);
    for (int k : {0, 3, 5, 10}) p.model[k] = v;
    p.samples = 4;
    host_mesh_draw(&p);
    // A count beyond eight draws eight: only eight records are read.
    HostMeshExtra extras[8];
    for (HostMeshExtra &e : extras) e = {1, {v, 0, 0, v, 0, v, 0, 0, 0, 0, v, 5}, 1.0f};
    extras[3].display_list = 77;  // an invalid list is skipped in both passes
    p.extras = extras, p.extra_count = 100;
    host_mesh_draw(&p);
  }
  host_mesh_free(m);
}

// Pictures compared byte for byte with committed PNGs that were looked at.
TEST(HostMeshDraw, GoldenPictures) {
  const std::vector<uint8_t> blob = mesh_fixture_blob();
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(m, nullptr);
  {
    // The checkered quad seen through the pinhole, two samples a pixel.
    Canvas c(64, 48, 0xFF202020);
    HostMeshDrawParams p = c.params(m, pinhole);
    p.limb_callback = [](void *, uint32_t limb, int *, float *t, float *r) {
      t[0] = -2, t[1] = -2, t[2] = 0;
      r[0] = r[1] = r[2] = 0;
      return limb == 0 ? 1 : 0;
    };
    p.samples = 2;
    EXPECT_GT(host_mesh_draw(&p), 0u);
    EXPECT_EQ(png_golden_check("video/golden/mesh_textured_quad.png", c.px.data(), c.w, c.h, (size_t)c.w, true), "");
  }
  HostMesh *pair = one_list_mesh([](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 2, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "pair");
    // Two shaded triangles meeting on the diagonal through sample centres.
    triangle(b, 0, mesh_vertex(0.5f, 0.5f, 1, 0, 0, 0xFF0000FF), mesh_vertex(15.5f, 15.5f, 1, 0, 0, 0x00FF00FF),
             mesh_vertex(0.5f, 15.5f, 1, 0, 0, 0x0000FFFF));
    triangle(b, 0, mesh_vertex(0.5f, 0.5f, 1, 0, 0, 0xFFFF00FF), mesh_vertex(15.5f, 0.5f, 1, 0, 0, 0xFFFFFFFF),
             mesh_vertex(15.5f, 15.5f, 1, 0, 0, 0x00FFFFFF));
  });
  ASSERT_NE(pair, nullptr);
  {
    Canvas c(16, 16, 0xFF000000);
    HostMeshDrawParams p = c.params(pair);
    EXPECT_GT(host_mesh_draw(&p), 0u);
    EXPECT_EQ(png_golden_check("video/golden/mesh_shared_edge.png", c.px.data(), c.w, c.h, (size_t)c.w, true), "");
  }
  HostMesh *glass = one_list_mesh([](HostMeshBuilder *b) {
    const uint32_t tint = 0x6000C0FFu;  // R 0xFF, G 0xC0, B 0x00, A 0x60
    host_mesh_builder_add_material(b, 0x0080 | 0x0008 | 0x0010, -1, &tint, nullptr);
    host_mesh_builder_begin_display_list(b, "glass");
    triangle(b, 0, mesh_vertex(2, 2, 1), mesh_vertex(14, 8, 1), mesh_vertex(4, 14, 1));
  });
  ASSERT_NE(glass, nullptr);
  {
    // Drawn first on empty samples, the translucent triangle keeps its alpha
    // there and the resolve blends it over the picture by that alpha.
    Canvas c(16, 16, 0xFF0000A0);
    HostMeshDrawParams p = c.params(glass);
    EXPECT_GT(host_mesh_draw(&p), 0u);
    const uint32_t inside = c.at(6, 8);
    EXPECT_EQ(inside, 0xFF000000u | (uint32_t)(0xFF * 0x60 / 255.0f + 0.5f) << 16 |
                          (uint32_t)(0xC0 * 0x60 / 255.0f + 0.5f) << 8 |
                          (uint32_t)(0xA0 + (0 - 0xA0) * (0x60 / 255.0f) + 0.5f));
    EXPECT_EQ(png_golden_check("video/golden/mesh_translucent.png", c.px.data(), c.w, c.h, (size_t)c.w, true), "");
  }
  host_mesh_free(m);
  host_mesh_free(pair);
  host_mesh_free(glass);
}

}  // namespace
