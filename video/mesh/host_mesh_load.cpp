// The blob loader: every check is one line with the refusal it gives, and
// the first failure frees everything made so far.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "video/mesh/host_mesh.h"
#include "video/mesh/host_mesh_place.h"
#include "base/le_bytes.h"

namespace {

// Reads four little-endian bytes and copies their bits into a float, without any conversion.
float getf(const uint8_t *p) {
  const uint32_t bits = le_get32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
// Vertex positions and texture coordinates are held to magnitude 1,000,000 so the drawing
// arithmetic stays in range.
bool plausible(float f) { return std::isfinite(f) && std::fabs(f) <= 1000000.0f; }

// Fixed little-endian fields read from the blob's header. counts and offsets share the order of
// kRecordSize.
struct Header {
  uint32_t counts[6];  // textures, materials, triangles, display lists, limbs, poses
  float model_scale;
  uint32_t offsets[6];
  uint32_t texel_offset, texel_bytes, rotation_offset, rotation_bytes, total_size;
};

Header read_header(const uint8_t *b) {
  Header h;
  for (int k = 0; k < 6; k++) h.counts[k] = le_get32(b + 12 + 4 * k);
  h.model_scale = getf(b + 36);
  for (int k = 0; k < 6; k++) h.offsets[k] = le_get32(b + 40 + 4 * k);
  h.texel_offset = le_get32(b + 64), h.texel_bytes = le_get32(b + 68);
  h.rotation_offset = le_get32(b + 72), h.rotation_bytes = le_get32(b + 76);
  h.total_size = le_get32(b + 80);
  return h;
}

// Section k is counts[k] * kRecordSize[k] bytes at offsets[k].
const uint32_t kRecordSize[6] = {kHostMeshTextureSize,      kHostMeshMaterialSize, kHostMeshTriangleSize,
                                 kHostMeshDisplayListSize, kHostMeshLimbSize,     kHostMeshPoseSize};

// A section of `bytes` at `offset` lies inside the blob and starts aligned;
// the sum is taken in 64 bits so that it cannot wrap.
bool section_ok(uint32_t offset, uint64_t bytes, size_t length) {
  // For example, an offset of 0xFFFFFFF0 with 32 bytes would wrap to a small value in 32 bits, but
  // in 64 bits it exceeds length and is refused.
  return offset % 4 == 0 && (uint64_t)offset + bytes <= length;
}

void read_name(char out[kHostMeshNameSize], const uint8_t *p) {
  std::memcpy(out, p, kHostMeshNameSize);
  // The last byte is forced to 0 so each name ends within its field even when the blob's bytes do
  // not.
  out[kHostMeshNameSize - 1] = 0;
}

// One 28-byte record: five floats, three signed normal bytes, the RGBA colour and one spare byte.
HostMeshVertex read_vertex(const uint8_t *p) {
  HostMeshVertex v;
  v.x = getf(p), v.y = getf(p + 4), v.z = getf(p + 8), v.s = getf(p + 12), v.t = getf(p + 16);
  v.nx = (int8_t)p[20], v.ny = (int8_t)p[21], v.nz = (int8_t)p[22];
  v.r = p[23], v.g = p[24], v.b = p[25], v.a = p[26], v.reserved = p[27];
  return v;
}

template <typename T>
T *table(uint32_t count) {
  // At least one element is allocated, so a zero count still gives a non-null pointer and null can
  // only mean out of memory.
  return (T *)std::calloc(count ? count : 1, sizeof(T));
}

// Places every limb as a default draw would and widens the bind bounds by
// each visible limb's triangles.
void bind_bounds(HostMesh *m) {
  // Uses the identity model with no pose and no callback. If no visible limb has triangles, the
  // bounds keep the zeros the mesh was allocated with.
  std::vector<HostMeshPlacedLimb> placed(m->limb_count);
  host_mesh_place_limbs(m, kHostMeshIdentity, -1, nullptr, nullptr, placed.data());
  bool any = false;
  for (uint32_t l = 0; l < m->limb_count; l++) {
    const HostMeshPlacedLimb &p = placed[l];
    if (!p.visible || p.display_list < 0) continue;
    const HostMeshDisplayList &list = m->display_lists[p.display_list];
    for (uint32_t t = list.first; t < list.first + list.count; t++)
      for (const HostMeshVertex &v : m->triangles[t].v) {
        const float in[3] = {v.x, v.y, v.z};
        float out[3];
        host_mesh_transform(p.world, in, out);
        for (int k = 0; k < 3; k++) {
          // The first vertex sets both bounds, and later vertices only widen them.
          if (!any || out[k] < m->bind_min[k]) m->bind_min[k] = out[k];
          if (!any || out[k] > m->bind_max[k]) m->bind_max[k] = out[k];
        }
        any = true;
      }
  }
}

}  // namespace

// Works on a partly built mesh: calloc left every unbuilt table null, and free ignores null.
void host_mesh_free(HostMesh *m) {
  if (!m) return;
  std::free(m->textures), std::free(m->materials), std::free(m->triangles);
  std::free(m->display_lists), std::free(m->limbs), std::free(m->poses);
  std::free(m->texels), std::free(m->rotations), std::free(m->limb_order), std::free(m->blob);
  std::free(m);
}

HostMesh *host_mesh_load(const void *blob, size_t length, const char **message) {
  HostMesh *m = nullptr;
  // Captures m by reference, so each refusal frees whatever has been built up to that point.
  auto fail = [&](const char *why) -> HostMesh * {
    host_mesh_free(m);
    if (message) *message = why;
    return nullptr;
  };
  if (message) *message = nullptr;
  if (!blob || length < kHostMeshHeaderSize || length > kHostMeshMaxBlob)
    return fail("host_mesh: blob missing or implausible size");
  m = (HostMesh *)std::calloc(1, sizeof(HostMesh));
  if (!m) return fail("host_mesh: out of memory");
  // The mesh keeps its own copy of the blob, so the caller's buffer is not needed afterwards.
  m->blob = (uint8_t *)std::malloc(length);
  if (!m->blob) return fail("host_mesh: out of memory");
  std::memcpy(m->blob, blob, length);
  m->blob_size = length;
  const uint8_t *b = m->blob;
  if (std::memcmp(b, "N64MESHB", 8) != 0) return fail("host_mesh: bad magic");
  if (le_get32(b + 8) != 1) return fail("host_mesh: unsupported version");
  const Header h = read_header(b);
  // Counts are capped before any section size is computed from them.
  for (uint32_t c : h.counts)
    if (c > kHostMeshMaxCount) return fail("host_mesh: count out of range");
  if (h.total_size != length) return fail("host_mesh: total_size mismatch");
  if (!std::isfinite(h.model_scale) || !(h.model_scale > 0)) return fail("host_mesh: bad model_scale");
  for (int k = 0; k < 6; k++)
    if (!section_ok(h.offsets[k], (uint64_t)h.counts[k] * kRecordSize[k], length))
      return fail("host_mesh: section out of bounds");
  if (h.texel_bytes % 4 || h.rotation_bytes % 4 || !section_ok(h.texel_offset, h.texel_bytes, length) ||
      !section_ok(h.rotation_offset, h.rotation_bytes, length))
    return fail("host_mesh: section out of bounds");
  // Textures and poses may be absent, but materials, triangles, display lists and limbs may not.
  if (!h.counts[1] || !h.counts[2] || !h.counts[3] || !h.counts[4]) return fail("host_mesh: empty mesh");

  m->texture_count = h.counts[0], m->material_count = h.counts[1], m->triangle_count = h.counts[2];
  m->display_list_count = h.counts[3], m->limb_count = h.counts[4], m->pose_count = h.counts[5];
  m->model_scale = h.model_scale;
  m->texel_count = h.texel_bytes / 4;
  m->rotation_floats = h.rotation_bytes / 4;
  m->textures = table<HostMeshTexture>(m->texture_count);
  m->materials = table<HostMeshMaterial>(m->material_count);
  m->triangles = table<HostMeshTriangle>(m->triangle_count);
  m->display_lists = table<HostMeshDisplayList>(m->display_list_count);
  m->limbs = table<HostMeshLimb>(m->limb_count);
  m->poses = table<HostMeshPose>(m->pose_count);
  m->texels = table<uint32_t>(m->texel_count);
  m->rotations = table<float>(m->rotation_floats);
  m->limb_order = table<uint32_t>(m->limb_count);
  if (!m->textures || !m->materials || !m->triangles || !m->display_lists || !m->limbs || !m->poses ||
      !m->texels || !m->rotations || !m->limb_order)
    return fail("host_mesh: out of memory");
  // Texels are kept as little-endian 0xAARRGGBB words, the layout the rasteriser reads.
  for (uint32_t i = 0; i < m->texel_count; i++) m->texels[i] = le_get32(b + h.texel_offset + 4 * i);
  for (uint32_t i = 0; i < m->rotation_floats; i++) m->rotations[i] = getf(b + h.rotation_offset + 4 * i);

  for (uint32_t i = 0; i < m->texture_count; i++) {
    const uint8_t *p = b + h.offsets[0] + (size_t)i * kHostMeshTextureSize;
    HostMeshTexture &t = m->textures[i];
    t.width = le_get16(p), t.height = le_get16(p + 2);
    t.wrap_s = p[4], t.wrap_t = p[5], t.mask_s = p[6], t.mask_t = p[7];
    t.first_texel = le_get32(p + 8);
    const bool size_ok = t.width >= 1 && t.width <= 1024 && t.height >= 1 && t.height <= 1024;
    // Sizes run from 1 to 1024, wrap modes from 0 to 2 and masks up to 10. The texels must fit in
    // the pool: with a first texel of 100, a 16x16 texture needs at least 356 texels.
    if (!size_ok || t.wrap_s > 2 || t.wrap_t > 2 || t.mask_s > 10 || t.mask_t > 10 ||
        (uint64_t)t.first_texel + (uint64_t)t.width * t.height > m->texel_count)
      return fail("host_mesh: invalid texture record");
    // Each texture points into the one shared texel pool rather than owning its own texels.
    t.texels = m->texels + t.first_texel;
  }
  for (uint32_t i = 0; i < m->material_count; i++) {
    const uint8_t *p = b + h.offsets[1] + (size_t)i * kHostMeshMaterialSize;
    HostMeshMaterial &mat = m->materials[i];
    mat.flags = le_get32(p);
    mat.texture = (int32_t)le_get32(p + 4);
    std::memcpy(mat.color_a, p + 8, 4);
    std::memcpy(mat.color_b, p + 12, 4);
    // -1 means no texture. Bit 1 is the textured flag, so a textured material must name a texture.
    if (mat.texture < -1 || mat.texture >= (int64_t)m->texture_count || ((mat.flags & 1) && mat.texture == -1))
      return fail("host_mesh: invalid material texture");
  }
  for (uint32_t i = 0; i < m->triangle_count; i++) {
    const uint8_t *p = b + h.offsets[2] + (size_t)i * kHostMeshTriangleSize;
    HostMeshTriangle &tri = m->triangles[i];
    tri.material = le_get32(p);
    // The index is unsigned, so only the upper bound needs checking.
    if (tri.material >= m->material_count) return fail("host_mesh: triangle material out of range");
    for (int k = 0; k < 3; k++) {
      tri.v[k] = read_vertex(p + 4 + 28 * k);
      const HostMeshVertex &v = tri.v[k];
      if (!plausible(v.x) || !plausible(v.y) || !plausible(v.z) || !plausible(v.s) || !plausible(v.t))
        return fail("host_mesh: non-finite vertex");
    }
  }
  for (uint32_t i = 0; i < m->display_list_count; i++) {
    const uint8_t *p = b + h.offsets[3] + (size_t)i * kHostMeshDisplayListSize;
    HostMeshDisplayList &list = m->display_lists[i];
    read_name(list.name, p);
    list.first = le_get32(p + 32), list.count = le_get32(p + 36);
    // Checked in 64 bits. A count of zero is allowed.
    if ((uint64_t)list.first + list.count > m->triangle_count) return fail("host_mesh: display list range out of bounds");
  }
  for (uint32_t i = 0; i < m->limb_count; i++) {
    const uint8_t *p = b + h.offsets[4] + (size_t)i * kHostMeshLimbSize;
    HostMeshLimb &limb = m->limbs[i];
    limb.parent = (int32_t)le_get32(p), limb.display_list = (int32_t)le_get32(p + 4);
    bool finite = true;
    for (int k = 0; k < 3; k++) {
      limb.translation[k] = getf(p + 8 + 4 * k), limb.rotation[k] = getf(p + 20 + 4 * k);
      finite = finite && std::isfinite(limb.translation[k]) && std::isfinite(limb.rotation[k]);
    }
    // A parent is either -1 for a root or another valid limb index. Cycles are caught by the
    // ordering below.
    const bool parent_ok = limb.parent == -1 || (limb.parent >= 0 && (uint32_t)limb.parent < m->limb_count &&
                                                 (uint32_t)limb.parent != i);
    // -1 means the limb draws nothing.
    const bool list_ok = limb.display_list >= -1 && limb.display_list < (int64_t)m->display_list_count;
    if (!parent_ok || !list_ok || !finite) return fail("host_mesh: invalid limb record");
  }
  // Parents before children: passes place every limb whose parent is placed.
  std::vector<uint8_t> placed(m->limb_count, 0);
  uint32_t order = 0;
  bool root = false;
  // Each pass adds every limb whose parent is already placed, and stops when a pass adds nothing.
  // For example, limbs 0 (parent 2), 1 (root) and 2 (parent 1) are ordered 1 and 2 in the first
  // pass and 0 in the second. A cycle leaves order short of limb_count.
  for (bool progress = true; progress && order < m->limb_count;) {
    progress = false;
    for (uint32_t i = 0; i < m->limb_count; i++) {
      const int32_t parent = m->limbs[i].parent;
      if (placed[i] || (parent != -1 && !placed[parent])) continue;
      root = root || parent == -1;
      placed[i] = 1, m->limb_order[order++] = i, progress = true;
    }
  }
  if (order < m->limb_count) return fail("host_mesh: limb parent cycle");
  if (!root) return fail("host_mesh: no root limb");
  for (uint32_t i = 0; i < m->pose_count; i++) {
    const uint8_t *p = b + h.offsets[5] + (size_t)i * kHostMeshPoseSize;
    HostMeshPose &pose = m->poses[i];
    read_name(pose.name, p);
    bool finite = true;
    for (int k = 0; k < 3; k++) finite = finite && std::isfinite(pose.translation[k] = getf(p + 32 + 4 * k));
    pose.first_rotation = le_get32(p + 44);
    // Each pose holds three floats per limb starting at a multiple of 3. For example, 4 limbs
    // starting at 6 need at least 18 rotation floats.
    if (!finite || pose.first_rotation % 3 ||
        (uint64_t)pose.first_rotation + 3ull * m->limb_count > m->rotation_floats)
      return fail("host_mesh: invalid pose record");
    pose.rotations = m->rotations + pose.first_rotation;
    for (uint32_t k = 0; k < 3 * m->limb_count; k++)
      if (!std::isfinite(pose.rotations[k])) return fail("host_mesh: non-finite pose rotation");
  }
  // Runs last because placement reads the limbs, poses and display lists already checked above.
  bind_bounds(m);
  return m;
}

// Names lie stride bytes apart in the record tables. At most kHostMeshNameSize - 1 characters are
// compared, and the first match wins.
static int find_name(const char *names, size_t stride, uint32_t count, const char *name) {
  if (!names || !name) return -1;
  for (uint32_t i = 0; i < count; i++)
    if (std::strncmp(names + i * stride, name, kHostMeshNameSize - 1) == 0) return (int)i;
  return -1;
}

int host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  if (!mesh) return -1;
  return find_name(mesh->display_lists ? mesh->display_lists->name : nullptr, sizeof(HostMeshDisplayList),
                   mesh->display_list_count, name);
}

int host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  // With no poses there is no table to search.
  if (!mesh || !mesh->pose_count) return -1;
  return find_name(mesh->poses->name, sizeof(HostMeshPose), mesh->pose_count, name);
}

// Gives the list's bounds in mesh space, untransformed. An empty list gives false.
bool host_mesh_display_list_bounds(const HostMesh *mesh, int list, float min[3], float max[3]) {
  if (!mesh || list < 0 || (uint32_t)list >= mesh->display_list_count) return false;
  const HostMeshDisplayList &l = mesh->display_lists[list];
  if (!l.count) return false;
  float lo[3], hi[3];
  for (uint32_t t = l.first; t < l.first + l.count; t++)
    for (const HostMeshVertex &v : mesh->triangles[t].v) {
      const float p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; k++) {
        // The first vertex of the first triangle sets both bounds before the comparisons.
        if (t == l.first && &v == mesh->triangles[t].v) lo[k] = hi[k] = p[k];
        if (p[k] < lo[k]) lo[k] = p[k];
        if (p[k] > hi[k]) hi[k] = p[k];
      }
    }
  if (min) std::memcpy(min, lo, sizeof lo);
  if (max) std::memcpy(max, hi, sizeof hi);
  return true;
}

// Builds a 3x4 row-major matrix with the scaled rotation in the first three columns and the
// translation in the fourth, or 0 when no translation is given. The scale applies only to the
// rotation.
void host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]) {
  if (!out || !rotation) return;
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) out[row * 4 + col] = rotation[row * 3 + col] * scale;
    out[row * 4 + 3] = translation ? translation[row] : 0.0f;
  }
}
