/*
 * Turns one fuzz input into a mesh blob and loads it. If the load refuses the blob without a
 * message, the entry aborts so the fuzzer reports it. A loaded mesh is drawn into a 32x24 target
 * at two samples, then every display list's bounds, the last limb's origin and two name lookups
 * are queried before the mesh is freed.
 */
#include "support/host_mesh_fuzz_entry.h"

#include <cstdlib>
#include <vector>

#include "support/mesh_fixture.h"
#include "video/mesh/host_mesh_draw.h"

namespace {

// Perspective divide by z, scaled by 20 and centred at (16, 12) of the 32x24 target.
void pinhole(void *, float x, float y, float z, float *sx, float *sy) { *sx = x / z * 20 + 16, *sy = y / z * 20 + 12; }

const std::vector<uint8_t> &seed(void) {
  // Built once and never freed, so the seed outlives static destruction.
  static const std::vector<uint8_t> *s = new std::vector<uint8_t>(mesh_fixture_blob());
  return *s;
}

}  // namespace

bool host_mesh_fuzz_one(const uint8_t *data, size_t size) {
  std::vector<uint8_t> blob;
  if (size == 0 || (data[0] & 1)) {
    // An empty input gives an empty blob, which reaches the loader as a null pointer.
    blob.assign(data + (size ? 1 : 0), data + size);
  } else {
    blob = seed();
    for (size_t at = 1; at + 4 <= size; at += 4) {
      // Example: bytes 10 00 01 FF give offset 0x010010, taken modulo the blob size, and XOR 0xFF
      // there; fewer than 4 trailing bytes are ignored.
      const uint32_t offset = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
      blob[offset % blob.size()] ^= data[at + 3];
    }
  }
  const char *message = nullptr;
  HostMesh *m = host_mesh_load(blob.empty() ? nullptr : blob.data(), blob.size(), &message);
  if (!m) {
    if (!message) std::abort();  // every refusal names its reason
    return false;
  }
  std::vector<uint32_t> target(32 * 24, 0);
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = m, p.project = pinhole, p.target = target.data(), p.pitch = 32 * 4, p.width = 32, p.height = 24;
  p.samples = 2;
  // -1 asks for no pose when the mesh has none.
  p.pose = m->pose_count ? 0 : -1;
  host_mesh_draw(&p);
  float lo[3], hi[3], origin[3];
  for (uint32_t l = 0; l < m->display_list_count; l++) host_mesh_display_list_bounds(m, (int)l, lo, hi);
  host_mesh_limb_origin(&p, (int)m->limb_count - 1, origin);
  host_mesh_find_display_list(m, "wing");
  host_mesh_find_pose(m, "wave");
  host_mesh_free(m);
  return true;
}
