// The mesh builder: assembles a mesh in memory and writes the blob the
// loader reads. It refuses what the loader would refuse, so a blob it writes
// always loads.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "video/mesh/host_mesh.h"

namespace {

// Holds a pose until finish. Only the name, translation and first_rotation are written.
// rotation_count, in triples, must equal the final limb count when finish runs.
struct BuiltPose {
  char name[kHostMeshNameSize];
  float translation[3];
  uint32_t first_rotation;
  uint32_t rotation_count;  // triples
};

}  // namespace

// One vector per blob section. current_list is the list receiving triangles, -1 before any begin.
// out_of_memory is sticky: once set, every later finish fails.
struct HostMeshBuilder {
  std::vector<HostMeshTexture> textures;
  std::vector<HostMeshMaterial> materials;
  std::vector<HostMeshTriangle> triangles;
  std::vector<HostMeshDisplayList> lists;
  std::vector<HostMeshLimb> limbs;
  std::vector<BuiltPose> poses;
  std::vector<uint32_t> texels;
  std::vector<float> rotations;
  int current_list = -1;
  float model_scale = 1.0f;
  bool out_of_memory = false;
};

namespace {

// Appends with the growth failure remembered rather than thrown: the next
// finish reports it.
template <typename T>
bool append(HostMeshBuilder *b, std::vector<T> &v, const T &item) {
  try {
    // The first growth reserves 16 items, so small meshes avoid several reallocations.
    if (v.capacity() == 0) v.reserve(16);
    v.push_back(item);
    return true;
  } catch (const std::bad_alloc &) {
    b->out_of_memory = true;
    return false;
  }
}

// Compares only the first 31 characters. This matches copy_name's truncation, so names that differ
// only after character 31 count as duplicates.
bool same_name(const char *a, const char *b) { return std::strncmp(a, b, kHostMeshNameSize - 1) == 0; }

void copy_name(char out[kHostMeshNameSize], const char *name) {
  // The buffer is zeroed first, so the terminator and the bytes written after a short name are
  // always 0.
  std::memset(out, 0, kHostMeshNameSize);
  std::strncpy(out, name, kHostMeshNameSize - 1);
}

void color_bytes(uint8_t out[4], const uint32_t *color) {
  const uint32_t white = 0xFFFFFFFFu;
  // A null colour gives all four bytes 0xFF.
  std::memcpy(out, color ? color : &white, 4);  // memory order: R, G, B, A
}

// The blob writer: a buffer that starts at 4096 bytes and doubles.
struct Writer {
  uint8_t *data = nullptr;
  size_t size = 0, capacity = 0;
  bool failed = false;
  // Capacity starts at 4096 and doubles until the request fits. For example, size 4000 plus 200
  // grows to 8192. A failed realloc keeps the old buffer and marks the writer failed, and every
  // later write is skipped.
  void reserve(size_t more) {
    if (failed || size + more <= capacity) return;
    size_t cap = capacity ? capacity : 4096;
    while (cap < size + more) cap *= 2;
    uint8_t *grown = (uint8_t *)std::realloc(data, cap);
    if (!grown) {
      failed = true;
      return;
    }
    data = grown, capacity = cap;
  }
  void bytes(const void *p, size_t n) {
    reserve(n);
    if (failed) return;
    std::memcpy(data + size, p, n);
    size += n;
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  // Writes little-endian whatever the host's byte order.
  void u16(uint16_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    bytes(b, 2);
  }
  void u32(uint32_t v) {
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    bytes(b, 4);
  }
  // Writes the float's bit pattern unchanged.
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
};

bool fail(const char **message, const char *why) {
  if (message) *message = why;
  return false;
}

}  // namespace

// Returns null instead of throwing when allocation fails.
HostMeshBuilder *host_mesh_builder_create(void) { return new (std::nothrow) HostMeshBuilder; }
void host_mesh_builder_destroy(HostMeshBuilder *builder) { delete builder; }

int host_mesh_builder_add_texture(HostMeshBuilder *b, uint16_t width, uint16_t height, uint8_t wrap_s_mode,
                                  uint8_t wrap_t_mode, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels) {
  // Width and height must be 1-1024. The texel pointer must be non-null and hold width x height
  // texels.
  if (!b || !texels || width < 1 || width > 1024 || height < 1 || height > 1024) return -1;
  if (wrap_s_mode > 2 || wrap_t_mode > 2 || mask_s > 10 || mask_t > 10) return -1;  // the loader would refuse them
  const size_t n = (size_t)width * height;
  // A texture identical in size, wrap, masks and texels returns the existing index, so the texel
  // pool is not duplicated.
  for (size_t i = 0; i < b->textures.size(); i++) {
    const HostMeshTexture &t = b->textures[i];
    if (t.width == width && t.height == height && t.wrap_s == wrap_s_mode && t.wrap_t == wrap_t_mode &&
        t.mask_s == mask_s && t.mask_t == mask_t &&
        std::memcmp(b->texels.data() + t.first_texel, texels, n * 4) == 0)
      return (int)i;
  }
  // The index into the pool is stored instead of a pointer, because the pool may move as it grows.
  HostMeshTexture t = {width, height, wrap_s_mode, wrap_t_mode, mask_s, mask_t, (uint32_t)b->texels.size(), nullptr};
  try {
    b->texels.insert(b->texels.end(), texels, texels + n);
  } catch (const std::bad_alloc &) {
    b->out_of_memory = true;
    return -1;
  }
  return append(b, b->textures, t) ? (int)b->textures.size() - 1 : -1;
}

int host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int texture, const uint32_t *color_a,
                                   const uint32_t *color_b) {
  if (!b) return -1;
  HostMeshMaterial m = {};
  m.flags = flags;
  m.texture = -1;
  // Only when flag bit 0 is set must the texture exist. Otherwise the texture stays -1 whatever is
  // passed.
  if (flags & 1) {
    if (texture < 0 || (size_t)texture >= b->textures.size()) return -1;
    m.texture = texture;
  }
  color_bytes(m.color_a, color_a);
  color_bytes(m.color_b, color_b);
  // m starts zeroed and has no padding, so byte equality finds duplicate materials.
  for (size_t i = 0; i < b->materials.size(); i++)
    if (std::memcmp(&b->materials[i], &m, sizeof m) == 0) return (int)i;
  return append(b, b->materials, m) ? (int)b->materials.size() - 1 : -1;
}

int host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  // Empty and duplicate names are refused.
  if (!b || !name || !*name) return -1;
  for (const HostMeshDisplayList &l : b->lists)
    if (same_name(l.name, name)) return -1;
  HostMeshDisplayList l = {};
  copy_name(l.name, name);
  // The list starts at the current triangle count and becomes the current list. Each following
  // triangle extends it until the next begin, which keeps every list's triangles consecutive.
  l.first = (uint32_t)b->triangles.size();
  if (!append(b, b->lists, l)) return -1;
  b->current_list = (int)b->lists.size() - 1;
  return b->current_list;
}

bool host_mesh_builder_add_triangle(HostMeshBuilder *b, uint32_t material, const HostMeshVertex vertices[3]) {
  // Needs a begun list and an existing material. The vertices are copied unchecked.
  if (!b || !vertices || b->current_list < 0 || material >= b->materials.size()) return false;
  HostMeshTriangle t;
  t.material = material;
  std::memcpy(t.v, vertices, sizeof t.v);
  if (!append(b, b->triangles, t)) return false;
  b->lists[(size_t)b->current_list].count++;
  return true;
}

int host_mesh_builder_add_limb(HostMeshBuilder *b, int parent, int list, const float translation[3],
                               const float rotation[3]) {
  // Only the display list is checked here. The parent is checked at finish against the final limb
  // count, so it may name a limb added later.
  if (!b || list < -1 || (list >= 0 && (size_t)list >= b->lists.size())) return -1;
  HostMeshLimb limb = {};
  limb.parent = parent;
  limb.display_list = list;
  if (translation) std::memcpy(limb.translation, translation, sizeof limb.translation);
  if (rotation) std::memcpy(limb.rotation, rotation, sizeof limb.rotation);
  return append(b, b->limbs, limb) ? (int)b->limbs.size() - 1 : -1;
}

int host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float translation[3],
                               const float *rotations, uint32_t count) {
  // count is in triples, so 3 x count floats are copied from rotations.
  if (!b || !name || !rotations || count == 0) return -1;
  for (const BuiltPose &p : b->poses)
    if (same_name(p.name, name)) return -1;
  BuiltPose p = {};
  copy_name(p.name, name);
  if (translation) std::memcpy(p.translation, translation, sizeof p.translation);
  p.first_rotation = (uint32_t)b->rotations.size();
  p.rotation_count = count;
  try {
    b->rotations.insert(b->rotations.end(), rotations, rotations + 3 * (size_t)count);
  } catch (const std::bad_alloc &) {
    b->out_of_memory = true;
    return -1;
  }
  return append(b, b->poses, p) ? (int)b->poses.size() - 1 : -1;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Only positive scales are taken. NaN fails the test and is ignored too.
  if (b && scale > 0) b->model_scale = scale;
}

bool host_mesh_builder_finish(HostMeshBuilder *b, void **blob, size_t *length, const char **message) {
  if (message) *message = nullptr;
  if (!b || !blob || !length) return fail(message, "builder: bad arguments");
  // Allocation failures during building surface here.
  if (b->out_of_memory) return fail(message, "builder: out of memory during construction");
  if (b->triangles.empty() || b->lists.empty() || b->limbs.empty() || b->materials.empty())
    return fail(message, "builder: empty mesh");
  for (size_t i = 0; i < b->limbs.size(); i++) {
    const int32_t parent = b->limbs[i].parent;
    // Each parent must be -1 or another limb's index. A limb naming itself is refused.
    if (parent != -1 && (parent < 0 || (size_t)parent >= b->limbs.size() || (size_t)parent == i))
      return fail(message, "builder: limb parent out of range");
  }
  for (const BuiltPose &p : b->poses)
    if (p.rotation_count != b->limbs.size()) return fail(message, "builder: pose limb count mismatch");
  const size_t counts[6] = {b->textures.size(), b->materials.size(), b->triangles.size(),
                            b->lists.size(),    b->limbs.size(),     b->poses.size()};
  const size_t record[6] = {kHostMeshTextureSize,      kHostMeshMaterialSize, kHostMeshTriangleSize,
                            kHostMeshDisplayListSize, kHostMeshLimbSize,     kHostMeshPoseSize};
  // Sizes the loader would refuse are refused here, before anything is written.
  uint64_t offsets[8], end = kHostMeshHeaderSize;
  // The sections follow the 84-byte header in order. For example, 1 texture, 1 material, 2
  // triangles, 1 list, 1 limb, no poses and 16 texels give offsets 84, 96, 112, 288, 328, 360,
  // texels at 360 and rotations at 424, with end 424.
  for (int k = 0; k < 6; k++) {
    if (counts[k] > kHostMeshMaxCount) return fail(message, "builder: size");
    offsets[k] = end;
    end += (uint64_t)counts[k] * record[k];
  }
  offsets[6] = end;
  end += (uint64_t)b->texels.size() * 4;
  offsets[7] = end;
  end += (uint64_t)b->rotations.size() * 4;
  if (end > kHostMeshMaxBlob) return fail(message, "builder: size");

  Writer w;
  // The header is magic 8, version 4, counts 24, scale 4, offsets 24, pool offsets and sizes 16
  // and total 4, which makes 84 bytes.
  w.bytes("N64MESHB", 8);
  w.u32(1);
  for (size_t c : counts) w.u32((uint32_t)c);
  w.f32(b->model_scale);
  for (int k = 0; k < 6; k++) w.u32((uint32_t)offsets[k]);
  w.u32((uint32_t)offsets[6]);
  w.u32((uint32_t)(b->texels.size() * 4));
  w.u32((uint32_t)offsets[7]);
  w.u32((uint32_t)(b->rotations.size() * 4));
  w.u32((uint32_t)end);
  for (const HostMeshTexture &t : b->textures) {
    w.u16(t.width), w.u16(t.height);
    w.u8(t.wrap_s), w.u8(t.wrap_t), w.u8(t.mask_s), w.u8(t.mask_t);
    w.u32(t.first_texel);
  }
  for (const HostMeshMaterial &m : b->materials) {
    w.u32(m.flags);
    // -1 is written as 0xFFFFFFFF.
    w.u32((uint32_t)m.texture);
    w.bytes(m.color_a, 4);
    w.bytes(m.color_b, 4);
  }
  for (const HostMeshTriangle &t : b->triangles) {
    w.u32(t.material);
    for (const HostMeshVertex &v : t.v) {
      w.f32(v.x), w.f32(v.y), w.f32(v.z), w.f32(v.s), w.f32(v.t);
      w.u8((uint8_t)v.nx), w.u8((uint8_t)v.ny), w.u8((uint8_t)v.nz);
      w.u8(v.r), w.u8(v.g), w.u8(v.b), w.u8(v.a), w.u8(v.reserved);
    }
  }
  for (const HostMeshDisplayList &l : b->lists) {
    w.bytes(l.name, kHostMeshNameSize);
    w.u32(l.first), w.u32(l.count);
  }
  for (const HostMeshLimb &l : b->limbs) {
    w.u32((uint32_t)l.parent), w.u32((uint32_t)l.display_list);
    for (float f : l.translation) w.f32(f);
    for (float f : l.rotation) w.f32(f);
  }
  for (const BuiltPose &p : b->poses) {
    w.bytes(p.name, kHostMeshNameSize);
    for (float f : p.translation) w.f32(f);
    // Only the pool index is written. The loader derives the pointer.
    w.u32(p.first_rotation);
  }
  for (uint32_t t : b->texels) w.u32(t);
  for (float f : b->rotations) w.f32(f);
  // The partial buffer is freed, and the builder can be finished again.
  if (w.failed) {
    std::free(w.data);
    return fail(message, "builder: out of memory");
  }
  // The written size must equal the computed layout.
  if (w.size != end) {
    std::free(w.data);
    return fail(message, "builder: size");
  }
  *blob = w.data;
  *length = w.size;
  return true;
}

// A null builder reports 0 in each count.
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *b) { return b ? (uint32_t)b->textures.size() : 0; }
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *b) { return b ? (uint32_t)b->materials.size() : 0; }
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *b) { return b ? (uint32_t)b->triangles.size() : 0; }
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *b) { return b ? (uint32_t)b->lists.size() : 0; }
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *b) { return b ? (uint32_t)b->limbs.size() : 0; }
