// Time per draw of a 1,000-triangle textured host mesh (a 25 x 20 grid of
// quads on a bumpy sheet, seen in perspective) into a 256 x 224 picture, at
// one and at two samples a pixel. Target: at most 2 ms a draw at one sample
// on one core of a release build.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "video/mesh/host_mesh_draw.h"

namespace {

// Maps camera space to the picture by dividing by depth, scaling by 180 and centring on (128,
// 112); for example, (0.1, 0, 2) lands at (137, 112). The first argument is ignored.
void project(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = x / z * 180 + 128, *sy = y / z * 180 + 112;
}

// Fields not set here stay zero from the brace initialiser, and all four colour channels are set
// to 255.
HostMeshVertex vertex(float x, float y, float z, float s, float t) {
  HostMeshVertex v = {};
  v.x = x, v.y = y, v.z = z, v.s = s, v.t = t;
  v.r = v.g = v.b = v.a = 255;
  return v;
}

// Returns null after printing the builder's or loader's message to stderr; otherwise the caller
// owns the mesh and frees it with host_mesh_free.
HostMesh *grid_mesh(void) {
  HostMeshBuilder *b = host_mesh_builder_create();
  std::vector<uint32_t> texels(64 * 64);
  // Each texel gets an alpha byte of 0xFF and a pseudo-random colour in its low 24 bits.
  for (int i = 0; i < 64 * 64; i++) texels[i] = 0xFF000000u | (uint32_t)((i * 2654435761u) >> 8 & 0xFFFFFF);
  const int tex = host_mesh_builder_add_texture(b, 64, 64, 0, 0, 0, 0, texels.data());
  host_mesh_builder_add_material(b, 0x0001 | 0x0002 | 0x0200, tex, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "sheet");
  // The bump stays within ±0.15, so every z lies between 1.85 and 2.15 and the divide in project
  // never meets zero.
  auto h = [](int i, int j) { return 0.15f * std::sin(i * 0.7f) * std::cos(j * 0.9f); };
  for (int j = 0; j < 20; j++)
    for (int i = 0; i < 25; i++) {
      // The quads cover x from -1.25 to 1.25 and y from -1 to 1 in steps of 0.1; s rises by 8 a
      // quad (0 to 200) and t likewise (0 to 160).
      const float x0 = -1.25f + i * 0.1f, y0 = -1.0f + j * 0.1f;
      const HostMeshVertex a = vertex(x0, y0, 2 + h(i, j), i * 8.0f, j * 8.0f);
      const HostMeshVertex c = vertex(x0 + 0.1f, y0, 2 + h(i + 1, j), i * 8.0f + 8, j * 8.0f);
      const HostMeshVertex d = vertex(x0 + 0.1f, y0 + 0.1f, 2 + h(i + 1, j + 1), i * 8.0f + 8, j * 8.0f + 8);
      const HostMeshVertex e = vertex(x0, y0 + 0.1f, 2 + h(i, j + 1), i * 8.0f, j * 8.0f + 8);
      // The two triangles share the diagonal a-d, so 25 x 20 quads give 1,000 triangles.
      const HostMeshVertex t0[3] = {a, e, d}, t1[3] = {a, d, c};
      host_mesh_builder_add_triangle(b, 0, t0);
      host_mesh_builder_add_triangle(b, 0, t1);
    }
  host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr);
  void *blob = nullptr;
  size_t length = 0;
  const char *message = nullptr;
  // Loading runs only if finish succeeds, so a failed build leaves m null.
  HostMesh *m = host_mesh_builder_finish(b, &blob, &length, &message) ? host_mesh_load(blob, length, &message) : nullptr;
  if (!m) std::fprintf(stderr, "bench_mesh: %s\n", message ? message : "no mesh");
  // Freed on every path, since the loaded mesh does not reference the blob after this point.
  std::free(blob);
  host_mesh_builder_destroy(b);
  return m;
}

}  // namespace

int main() {
  HostMesh *mesh = grid_mesh();
  if (!mesh) return 1;
  std::vector<uint32_t> target(256 * 224);
  for (int samples : {1, 2}) {
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh, p.project = project, p.target = target.data(), p.pitch = 256 * 4, p.width = 256, p.height = 224;
    p.samples = samples;
    p.near_plane = 0.1f;
    HostMeshDrawStats stats;
    p.stats = &stats;
    const int draws = 200;
    uint32_t pixels = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < draws; k++) pixels = host_mesh_draw(&p);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / draws;
    std::printf("mesh of %u triangles (%u rasterised), %u pixels, samples %d: %.3f ms per draw\n",
                stats.triangles_submitted, stats.triangles_rasterised, pixels, samples, ms);
  }
  host_mesh_free(mesh);
  return 0;
}
