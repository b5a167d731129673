// Host meshes: 3D models that game modules draw into 32-bit pixel buffers.
//
// A model is a forest of rigid limbs, each drawing a display list of
// textured or shaded triangles, with materials, named display lists and
// named poses. It travels as one little-endian "N64MESHB" version 1 blob:
// an 84-byte header and eight sections (textures, materials, triangles,
// display lists, limbs, poses, the texel pool and the rotation pool).
// host_mesh_load validates a blob into a HostMesh that owns a copy of
// everything; HostMeshBuilder assembles a mesh in memory and writes the
// blob. Every range the loader checks is summed in 64 bits, so offsets and
// counts near 2^32 cannot wrap into bounds.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  kHostMeshHeaderSize = 84,
  kHostMeshTextureSize = 12,
  kHostMeshMaterialSize = 16,
  kHostMeshTriangleSize = 88,
  kHostMeshDisplayListSize = 40,
  kHostMeshLimbSize = 32,
  kHostMeshPoseSize = 48,
  kHostMeshMaxCount = 1048576,
  kHostMeshNameSize = 32,
};
inline constexpr size_t kHostMeshMaxBlob = (size_t)64 << 20;

struct HostMeshTexture {
  uint16_t width, height;  // 1-1024
  uint8_t wrap_s, wrap_t;  // 0 repeat, 1 mirror, 2 clamp
  uint8_t mask_s, mask_t;  // 0-10; m > 0 makes the period 2^m texels
  uint32_t first_texel;
  const uint32_t *texels;  // the first texel inside the mesh's pool (0xAARRGGBB)
};

struct HostMeshMaterial {
  uint32_t flags;          // the draw's material bits; bit 0 textured
  int32_t texture;         // -1 none
  uint8_t color_a[4];      // R, G, B, A
  uint8_t color_b[4];
};

// One vertex exactly as the blob stores it (28 bytes).
struct HostMeshVertex {
  float x, y, z;           // model space
  float s, t;              // texture coordinates in texels
  int8_t nx, ny, nz;       // unit normal times 127
  uint8_t r, g, b, a;
  uint8_t reserved;
};
static_assert(sizeof(HostMeshVertex) == 28, "a vertex is 28 bytes in the blob");

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};

struct HostMeshDisplayList {
  char name[kHostMeshNameSize];  // NUL-terminated, at most 31 characters
  uint32_t first, count;         // consecutive triangles
};

struct HostMeshLimb {
  int32_t parent;                // -1 for a root
  int32_t display_list;          // -1 none
  float translation[3];
  float rotation[3];             // degrees, the bind pose
};

struct HostMeshPose {
  char name[kHostMeshNameSize];
  float translation[3];          // carried for the caller; placement ignores it
  uint32_t first_rotation;       // float index into the rotation pool
  const float *rotations;        // one x, y, z triple per limb, in limb order
};

struct HostMesh {
  uint32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  HostMeshTexture *textures;
  HostMeshMaterial *materials;
  HostMeshTriangle *triangles;
  HostMeshDisplayList *display_lists;
  HostMeshLimb *limbs;
  HostMeshPose *poses;
  uint32_t *texels;
  uint32_t texel_count;
  float *rotations;
  uint32_t rotation_floats;
  uint32_t *limb_order;          // every limb once, parents before children
  float model_scale;
  float bind_min[3], bind_max[3];
  uint8_t *blob;                 // the loader's own copy
  size_t blob_size;
};

// A new mesh, or null with *message (when given) naming the refusal.
HostMesh *host_mesh_load(const void *blob, size_t length, const char **message);
void host_mesh_free(HostMesh *mesh);
// The first record whose name equals name in its first 31 characters, or -1.
int host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int host_mesh_find_pose(const HostMesh *mesh, const char *name);
bool host_mesh_display_list_bounds(const HostMesh *mesh, int list, float min[3], float max[3]);
// out = [rotation x scale | translation] as a row-major 3 x 4 matrix.
void host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]);

struct HostMeshBuilder;
HostMeshBuilder *host_mesh_builder_create(void);
void host_mesh_builder_destroy(HostMeshBuilder *builder);
int host_mesh_builder_add_texture(HostMeshBuilder *builder, uint16_t width, uint16_t height, uint8_t wrap_s_mode,
                                  uint8_t wrap_t_mode, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels);
int host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int texture, const uint32_t *color_a,
                                   const uint32_t *color_b);
int host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name);
bool host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshVertex vertices[3]);
int host_mesh_builder_add_limb(HostMeshBuilder *builder, int parent, int list, const float translation[3],
                               const float rotation[3]);
int host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const float translation[3],
                               const float *rotations, uint32_t count);
void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale);
// Writes the blob; on success *blob is released by the caller with free().
bool host_mesh_builder_finish(HostMeshBuilder *builder, void **blob, size_t *length, const char **message);
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder);
