/*
 * Places a mesh's limbs in world space with row-major 3 x 4 affine matrices. host_mesh_place_limbs
 * walks the limbs in the mesh's limb order and builds each limb's local matrix from its
 * translation and an Euler rotation, which comes from the chosen pose or else from the limb's own
 * bind rotation. An optional callback may alter those values first, and the limb's world matrix is
 * then its parent's world matrix times the local one. Because a limb reads placed[parent].world,
 * the limb order must list every parent before its children.
 */
#include "video/mesh/host_mesh_place.h"

#include <cmath>
#include <cstring>

#include "video/mesh/host_mesh.h"

const float kHostMeshIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The implied fourth row is 0 0 0 1, so only the translation column adds a's own translation. The
// product is built in r and then copied, so out may be the same array as a or b, as limb_local
// relies on.
void host_mesh_matrix_mul(float out[12], const float a[12], const float b[12]) {
  float r[12];
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 4; col++) {
      float v = a[row * 4 + 0] * b[0 * 4 + col] + a[row * 4 + 1] * b[1 * 4 + col] + a[row * 4 + 2] * b[2 * 4 + col];
      if (col == 3) v += a[row * 4 + 3];
      r[row * 4 + col] = v;
    }
  }
  std::memcpy(out, r, sizeof r);
}

void host_mesh_transform(const float m[12], const float p[3], float out[3]) {
  for (int row = 0; row < 3; row++)
    out[row] = m[row * 4] * p[0] + m[row * 4 + 1] * p[1] + m[row * 4 + 2] * p[2] + m[row * 4 + 3];
}

// local = T(translation) x Rz x Ry x Rx, angles in degrees.
static void limb_local(float out[12], const float t[3], const float r[3]) {
  const float k = 0.017453292f;
  const float cx = std::cos(r[0] * k), sx = std::sin(r[0] * k);
  const float cy = std::cos(r[1] * k), sy = std::sin(r[1] * k);
  const float cz = std::cos(r[2] * k), sz = std::sin(r[2] * k);
  const float rx[12] = {1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0};
  const float ry[12] = {cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0};
  const float rz[12] = {cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0};
  float m[12];
  host_mesh_matrix_mul(m, rz, ry);
  host_mesh_matrix_mul(m, m, rx);
  // The rotations all have a zero fourth column, so writing it here sets a translation applied
  // after Rz Ry Rx.
  m[3] = t[0], m[7] = t[1], m[11] = t[2];
  std::memcpy(out, m, sizeof m);
}

void host_mesh_place_limbs(const HostMesh *mesh, const float model[12], int pose, HostMeshLimbFn *callback,
                           void *context, HostMeshPlacedLimb *placed) {
  // A negative or out-of-range pose index selects no pose, and the limbs keep their bind
  // rotations.
  const HostMeshPose *p = pose >= 0 && (uint32_t)pose < mesh->pose_count ? &mesh->poses[pose] : nullptr;
  for (uint32_t n = 0; n < mesh->limb_count; n++) {
    const uint32_t index = mesh->limb_order[n];
    const HostMeshLimb &limb = mesh->limbs[index];
    float translation[3], rotation[3];
    std::memcpy(translation, limb.translation, sizeof translation);
    std::memcpy(rotation, p ? p->rotations + 3 * index : limb.rotation, sizeof rotation);
    int list = limb.display_list;
    bool visible = true;
    if (callback) {
      visible = callback(context, index, &list, translation, rotation) != 0;
      // A display list the callback sets outside -1..display_list_count-1 becomes -1.
      if (list < -1 || list >= (int)mesh->display_list_count) list = -1;
    }
    float local[12];
    limb_local(local, translation, rotation);
    const float *parent = limb.parent < 0 ? model : placed[limb.parent].world;
    HostMeshPlacedLimb &out = placed[index];
    host_mesh_matrix_mul(out.world, parent, local);
    out.display_list = list;
    out.visible = visible;
  }
}
