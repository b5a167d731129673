// The host-mesh software rasteriser: places a mesh's limbs (optional pose
// and per-limb callback), shades vertices (vertex colour or one directional
// light), clips at a near plane, projects through the caller's callback and
// rasterises with perspective-correct interpolation into a supersampled,
// depth-buffered scratch area covering only the projected bounding box,
// then blends the result into a 32-bit 0xAARRGGBB target.
#pragma once
#include <cstdint>

#include "video/mesh/host_mesh.h"
#include "video/mesh/host_mesh_place.h"

// Material flag bits.
enum : uint32_t {
  kMeshTextured = 0x0001,
  kMeshShade = 0x0002,         // multiply by the interpolated vertex shade
  kMeshLit = 0x0004,           // shade by the light from the vertex normals
  kMeshColorARgb = 0x0008,
  kMeshColorAAlpha = 0x0010,
  kMeshColorBRgb = 0x0020,
  kMeshColorBAlpha = 0x0040,
  kMeshBlend = 0x0080,
  kMeshAlphaTest = 0x0100,
  kMeshCullBack = 0x0200,
  kMeshCullFront = 0x0400,
  kMeshBilinear = 0x0800,
  kMeshNoDepthWrite = 0x1000,
  kMeshNoDepthTest = 0x2000,
  kMeshAdditive = 0x4000,
  kMeshTextureLerp = 0x8000,   // texture blends between colour B and colour A
};

enum { kHostMeshMaxExtras = 8 };

typedef void HostMeshProjectFn(void *context, float x, float y, float z, float *screen_x, float *screen_y);

struct HostMeshExtra {
  int32_t display_list;
  float matrix[12];            // camera space
  float alpha;
};

struct HostMeshDrawStats {
  uint32_t limbs_drawn, triangles_submitted, triangles_rasterised, pixels_written;
  int32_t min_x, min_y, max_x, max_y;
};

struct HostMeshDrawParams {
  const HostMesh *mesh;
  int32_t pose;                // -1 none
  float model[12];             // mesh space to camera space
  HostMeshProjectFn *project;
  void *project_context;
  float near_plane;            // below 0.001 acts as 0.001
  HostMeshLimbFn *limb_callback;
  void *limb_context;
  uint32_t *target;
  int32_t pitch;               // bytes, at least width x 4
  int32_t width, height;
  int32_t scissor_x, scissor_y, scissor_width, scissor_height;
  int32_t samples;             // per pixel along each axis, 1-4
  int32_t flip_winding;
  float light[3];
  float ambient, diffuse;
  float color_factor[4];       // R, G, B, A
  int32_t opaque_on_empty;
  const HostMeshExtra *extras;
  int32_t extra_count;         // at most 8 are drawn
  HostMeshDrawStats *stats;
};

void host_mesh_draw_params_init(HostMeshDrawParams *params);
// Target pixels written; 0 when nothing was drawn or the settings are refused.
uint32_t host_mesh_draw(const HostMeshDrawParams *params);
bool host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out[3]);
