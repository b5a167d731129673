// Limb placement shared by the mesh loader (bind bounds) and the drawer:
// each limb's world matrix through its parents, with an optional pose and a
// per-limb callback that may change what and whether a limb draws.
#pragma once
#include <cstdint>

struct HostMesh;

typedef int HostMeshLimbFn(void *context, uint32_t limb, int *display_list, float translation[3],
                           float rotation[3]);

struct HostMeshPlacedLimb {
  float world[12];  // row-major 3 x 4
  int32_t display_list;
  bool visible;
};

// Fills placed[limb] for every limb of the mesh, in the mesh's limb order.
void host_mesh_place_limbs(const HostMesh *mesh, const float model[12], int pose, HostMeshLimbFn *callback,
                           void *context, HostMeshPlacedLimb *placed);
// out = a x b for 3 x 4 affine matrices.
void host_mesh_matrix_mul(float out[12], const float a[12], const float b[12]);
// p' = m p for a point.
void host_mesh_transform(const float m[12], const float p[3], float out[3]);
extern const float kHostMeshIdentity[12];
