/*
 * Builds the shared mesh fixture through the host mesh builder and returns the finished blob as
 * bytes, or an empty vector when finish fails. mesh_vertex fills one vertex with normal z of -127
 * and unpacks its colour from an RGBA word, red in the top byte.
 */
#include "support/mesh_fixture.h"

#include <cstdlib>

HostMeshVertex mesh_vertex(float x, float y, float z, float s, float t, uint32_t rgba) {
  HostMeshVertex v = {};
  v.x = x, v.y = y, v.z = z, v.s = s, v.t = t;
  v.nz = -127;
  // For example 0xFF8040C0 gives r 0xFF, g 0x80, b 0x40, a 0xC0.
  v.r = (uint8_t)(rgba >> 24), v.g = (uint8_t)(rgba >> 16), v.b = (uint8_t)(rgba >> 8), v.a = (uint8_t)rgba;
  return v;
}

std::vector<uint8_t> mesh_fixture_blob(void) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t checker[4 * 4];
  // The parity of i + i / 4 flips along a row and again on each new row: i = 0 gives 0xFF0000FF, i
  // = 1 and i = 4 give 0xFFFF0000.
  for (int i = 0; i < 16; i++) checker[i] = ((i + i / 4) & 1) ? 0xFFFF0000u : 0xFF0000FFu;
  const uint32_t stripes[2] = {0xFF00FF00u, 0x80FFFFFFu};
  // Only the first texture's index is kept, for the first material; the second texture is added
  // but never referenced by index.
  const int tex0 = host_mesh_builder_add_texture(b, 4, 4, 0, 1, 0, 2, checker);
  host_mesh_builder_add_texture(b, 2, 1, 2, 2, 1, 0, stripes);
  const uint32_t red = 0x800000FFu;  // bytes FF 00 00 80: R G B A
  host_mesh_builder_add_material(b, 0x0001, tex0, nullptr, nullptr);
  host_mesh_builder_add_material(b, 0x0002 | 0x0008, -1, &red, nullptr);
  host_mesh_builder_add_material(b, 0x0004, -1, nullptr, &red);
  host_mesh_builder_begin_display_list(b, "quad");
  const HostMeshVertex q[4] = {mesh_vertex(0, 0, 5, 0, 0), mesh_vertex(4, 0, 5, 4, 0), mesh_vertex(4, 4, 5, 4, 4),
                               mesh_vertex(0, 4, 5, 0, 4)};
  // The two triangles split the quad along its q[0] to q[2] diagonal.
  const HostMeshVertex t0[3] = {q[0], q[3], q[2]}, t1[3] = {q[0], q[2], q[1]};
  host_mesh_builder_add_triangle(b, 0, t0);
  host_mesh_builder_add_triangle(b, 0, t1);
  host_mesh_builder_begin_display_list(b, "wing");
  const HostMeshVertex w[3] = {mesh_vertex(0, 0, 1, 0, 0, 0xFF8040C0), mesh_vertex(1, 2, 1, 0, 0, 0x10203040),
                               mesh_vertex(-1, 2, 1.5f, 0, 0, 0xFFFFFFFF)};
  host_mesh_builder_add_triangle(b, 1, w);
  const float t[3] = {1, 2, 3}, r[3] = {10, 20, 30};
  host_mesh_builder_add_limb(b, -1, 0, t, r);
  host_mesh_builder_add_limb(b, 0, 1, r, t);
  const float rotations[6] = {0, 90, 0, 45, 0, 0};
  host_mesh_builder_add_pose(b, "wave", t, rotations, 2);
  host_mesh_builder_set_model_scale(b, 2.5f);
  void *blob = nullptr;
  size_t length = 0;
  std::vector<uint8_t> out;
  // blob starts as nullptr, so the free below is harmless when finish leaves it unset.
  if (host_mesh_builder_finish(b, &blob, &length, nullptr)) out.assign((uint8_t *)blob, (uint8_t *)blob + length);
  std::free(blob);
  host_mesh_builder_destroy(b);
  return out;
}
