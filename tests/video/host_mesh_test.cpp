/*
 * Tests of the mesh blob loader and builder. The fixture blob made by the builder is loaded and
 * read back field by field. Copies of it with one header word or record field changed must each be
 * refused with their exact message. Builder calls that break a rule return -1 or false at once, or
 * make finish fail with a message. The small helpers read and write little-endian words in blob
 * copies, so that edits land at fixed header offsets or inside records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/mesh_fixture.h"
#include "video/mesh/host_mesh.h"

namespace {

// Reads a little-endian word. The top byte is cast first because a uint8_t promotes to int, and
// shifting a byte of 0x80 or more left by 24 would not fit in a signed int.
uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// Writes low byte first, the order get32 reads: 0x01020304 at offset k gives bytes 04 03 02 01 at
// k..k+3.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; k++) b[at + k] = (uint8_t)(v >> 8 * k);
}
// Copies the float's bit pattern with memcpy, so that NaN and infinity reach the blob bit for bit.
void putf(std::vector<uint8_t> &b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, at, v);
}

// Gives "loaded" on success and the loader's refusal message otherwise. host_mesh_free is called
// whatever the result, and the message is read only when the load failed.
std::string load_message(const std::vector<uint8_t> &blob) {
  const char *message = nullptr;
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), &message);
  host_mesh_free(m);
  return m ? "loaded" : message;
}

// Section offsets in the header.
enum { kTexOff = 40, kMatOff = 44, kTriOff = 48, kListOff = 52, kLimbOff = 56, kPoseOff = 60 };

// The expected counts and values are those the fixture builds. Texture 1's first_texel of 16
// follows texture 0's 4 x 4 = 16 texels, so both textures index one shared texel array.
TEST(HostMesh, BuilderOutputLoadsBackFieldByField) {
  const std::vector<uint8_t> blob = mesh_fixture_blob();
  ASSERT_FALSE(blob.empty());
  const char *message = "unset";
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), &message);
  ASSERT_NE(m, nullptr) << message;
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(m->texture_count, 2u);
  EXPECT_EQ(m->material_count, 3u);
  EXPECT_EQ(m->triangle_count, 3u);
  EXPECT_EQ(m->display_list_count, 2u);
  EXPECT_EQ(m->limb_count, 2u);
  EXPECT_EQ(m->pose_count, 1u);
  EXPECT_FLOAT_EQ(m->model_scale, 2.5f);
  const HostMeshTexture &t0 = m->textures[0], &t1 = m->textures[1];
  EXPECT_EQ(t0.width, 4); EXPECT_EQ(t0.height, 4); EXPECT_EQ(t0.wrap_s, 0); EXPECT_EQ(t0.wrap_t, 1);
  EXPECT_EQ(t0.mask_s, 0); EXPECT_EQ(t0.mask_t, 2); EXPECT_EQ(t0.first_texel, 0u);
  EXPECT_EQ(t0.texels[1], 0xFFFF0000u);
  EXPECT_EQ(t1.first_texel, 16u); EXPECT_EQ(t1.wrap_s, 2); EXPECT_EQ(t1.mask_s, 1);
  EXPECT_EQ(t1.texels[1], 0x80FFFFFFu);
  EXPECT_EQ(m->materials[0].flags, 1u); EXPECT_EQ(m->materials[0].texture, 0);
  EXPECT_EQ(m->materials[1].texture, -1);
  // Material colours are stored as four bytes in R, G, B, A order, so red at half alpha is FF 00
  // 00 80.
  const uint8_t red[4] = {0xFF, 0x00, 0x00, 0x80}, white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(m->materials[1].color_a, red, 4), 0);
  EXPECT_EQ(std::memcmp(m->materials[1].color_b, white, 4), 0);
  EXPECT_EQ(std::memcmp(m->materials[2].color_b, red, 4), 0);
  const HostMeshVertex &v = m->triangles[2].v[1];
  EXPECT_EQ(m->triangles[2].material, 1u);
  EXPECT_FLOAT_EQ(v.x, 1); EXPECT_FLOAT_EQ(v.y, 2); EXPECT_FLOAT_EQ(v.z, 1);
  EXPECT_EQ(v.nz, -127); EXPECT_EQ(v.r, 0x10); EXPECT_EQ(v.g, 0x20); EXPECT_EQ(v.b, 0x30); EXPECT_EQ(v.a, 0x40);
  EXPECT_FLOAT_EQ(m->triangles[1].v[1].s, 4);
  EXPECT_STREQ(m->display_lists[1].name, "wing");
  EXPECT_EQ(m->display_lists[1].first, 2u); EXPECT_EQ(m->display_lists[1].count, 1u);
  EXPECT_EQ(m->limbs[1].parent, 0); EXPECT_EQ(m->limbs[1].display_list, 1);
  EXPECT_FLOAT_EQ(m->limbs[0].translation[2], 3); EXPECT_FLOAT_EQ(m->limbs[0].rotation[1], 20);
  EXPECT_STREQ(m->poses[0].name, "wave");
  EXPECT_FLOAT_EQ(m->poses[0].translation[1], 2);
  EXPECT_FLOAT_EQ(m->poses[0].rotations[3], 45);
  // Limb 1's parent is limb 0, and the order lists 0 before 1.
  EXPECT_EQ(m->limb_order[0], 0u); EXPECT_EQ(m->limb_order[1], 1u);
  EXPECT_EQ(host_mesh_find_display_list(m, "wing"), 1);
  EXPECT_EQ(host_mesh_find_pose(m, "wave"), 0);
  EXPECT_EQ(host_mesh_find_pose(m, "still"), -1);
  float lo[3], hi[3];
  // The fixture has two display lists, so index 2 is out of range and its bounds query fails.
  ASSERT_TRUE(host_mesh_display_list_bounds(m, 0, lo, hi));
  EXPECT_FLOAT_EQ(lo[0], 0); EXPECT_FLOAT_EQ(hi[1], 4); EXPECT_FLOAT_EQ(hi[2], 5);
  EXPECT_FALSE(host_mesh_display_list_bounds(m, 2, lo, hi));
  EXPECT_LT(m->bind_min[0], m->bind_max[0]);
  host_mesh_free(m);
}

// Each case names the change, the message it must produce, an edit, and the offset the edit starts
// from. That offset is 0 for header edits, or the start of the first record in a section. The 83-
// and 84-byte cases show that 84 bytes is the smallest size to pass the size check. The next check
// to fail on that size is total_size. Sizes above 64 MiB are refused at once.
TEST(HostMesh, DamagedBlobsAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = mesh_fixture_blob();
  // Section offsets come from the unedited blob, so each record edit hits the first record of its
  // section.
  const size_t tex = get32(good, kTexOff), tri = get32(good, kTriOff), list = get32(good, kListOff);
  const size_t limb = get32(good, kLimbOff), pose = get32(good, kPoseOff), mat = get32(good, kMatOff);
  struct Case {
    const char *name;
    std::string want;
    void (*edit)(std::vector<uint8_t> &, size_t);
    size_t at;
  } cases[] = {
      {"83 bytes", "host_mesh: blob missing or implausible size", [](auto &b, size_t) { b.resize(83); }, 0},
      {"84 bytes pass the size test", "host_mesh: total_size mismatch", [](auto &b, size_t) { b.resize(84); }, 0},
      {"64 MiB + 1", "host_mesh: blob missing or implausible size",
       [](auto &b, size_t) { b.resize(((size_t)64 << 20) + 1); }, 0},
      {"magic", "host_mesh: bad magic", [](auto &b, size_t) { b[0] = 'X'; }, 0},
      {"version", "host_mesh: unsupported version", [](auto &b, size_t) { put32(b, 8, 2); }, 0},
      {"count", "host_mesh: count out of range", [](auto &b, size_t) { put32(b, 20, 1048577); }, 0},
      {"total size", "host_mesh: total_size mismatch", [](auto &b, size_t) { put32(b, 80, 99); }, 0},
      {"scale", "host_mesh: bad model_scale", [](auto &b, size_t) { putf(b, 36, -1.0f); }, 0},
      {"offset near 2^32", "host_mesh: section out of bounds", [](auto &b, size_t) { put32(b, kTriOff, 0xFFFFFFFC); }, 0},
      {"unaligned offset", "host_mesh: section out of bounds", [](auto &b, size_t) { put32(b, kTexOff, 85); }, 0},
      {"texel bytes not whole", "host_mesh: section out of bounds", [](auto &b, size_t) { put32(b, 68, 7); }, 0},
      {"no materials", "host_mesh: empty mesh", [](auto &b, size_t) { put32(b, 16, 0); }, 0},
      {"mask 11", "host_mesh: invalid texture record", [](auto &b, size_t at) { b[at + 6] = 11; }, tex},
      {"wrap 3", "host_mesh: invalid texture record", [](auto &b, size_t at) { b[at + 5] = 3; }, tex},
      {"first texel near 2^32", "host_mesh: invalid texture record",
       [](auto &b, size_t at) { put32(b, at + 8, 0xFFFFFFF8); }, tex},
      {"material texture", "host_mesh: invalid material texture", [](auto &b, size_t at) { put32(b, at + 4, 2); }, mat},
      {"textured without texture", "host_mesh: invalid material texture",
       [](auto &b, size_t at) { put32(b, at + 16 + 0, 1); }, mat},
      {"triangle material", "host_mesh: triangle material out of range", [](auto &b, size_t at) { put32(b, at, 3); }, tri},
      {"NaN vertex", "host_mesh: non-finite vertex", [](auto &b, size_t at) { putf(b, at + 4, NAN); }, tri},
      {"huge vertex", "host_mesh: non-finite vertex", [](auto &b, size_t at) { putf(b, at + 16, 2e6f); }, tri},
      {"list first near 2^32", "host_mesh: display list range out of bounds",
       [](auto &b, size_t at) { put32(b, at + 32, 0xFFFFFFFF); }, list},
      {"self parent", "host_mesh: invalid limb record", [](auto &b, size_t at) { put32(b, at + 32, 1); }, limb},
      {"cycle", "host_mesh: limb parent cycle", [](auto &b, size_t at) { put32(b, at, 1); }, limb},
      {"limb list", "host_mesh: invalid limb record", [](auto &b, size_t at) { put32(b, at + 4, 2); }, limb},
      {"pose rotation near 2^32", "host_mesh: invalid pose record",
       [](auto &b, size_t at) { put32(b, at + 44, 0xFFFFFFFF); }, pose},
      {"pose rotation", "host_mesh: non-finite pose rotation",
       [](auto &b, size_t) { putf(b, get32(b, 72) + 4, INFINITY); }, 0},
  };
  // Every case starts from a fresh copy of the good blob, so exactly one change is under test each
  // time.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = good;
    c.edit(b, c.at);
    EXPECT_EQ(load_message(b), c.want);
  }
  // The unedited blob still loads, which ties each refusal above to its own edit.
  EXPECT_EQ(load_message(good), "loaded");
  const char *message = nullptr;
  // A null blob with a nonzero length gets the same message as an implausible size.
  EXPECT_EQ(host_mesh_load(nullptr, 100, &message), nullptr);
  EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");
}

// Rules the builder enforces as calls are made, and rules it only checks at finish.
TEST(HostMesh, BuilderRulesAndMessages) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t texels[4] = {1, 2, 3, 4};
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0);
  // An identical texture returns the existing index. Only the wrap-1 variant is new (index 1), so
  // the count stays at 2 after the three rejected calls.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0);  // the same texture, stored once
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 1, 0, 0, 0, texels), 1);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 3, 0, 0, 0, texels), -1);  // the loader would refuse it
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 11, 0, texels), -1);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 0, 2, 0, 0, 0, 0, texels), -1);
  EXPECT_EQ(host_mesh_builder_texture_count(b), 2u);
  // Flags 1 needs a real texture, so index 5 is refused. With flags 0 the index is ignored and
  // stored as -1. That makes the third call equal to the second, and it returns the same index 0.
  EXPECT_EQ(host_mesh_builder_add_material(b, 1, 5, nullptr, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, 5, nullptr, nullptr), 0);  // untextured: texture stored as -1
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, 1, nullptr, nullptr), 0);
  void *blob = nullptr;
  size_t length = 0;
  const char *message = nullptr;
  // A material alone is not enough to finish: with no triangles the mesh is empty.
  EXPECT_FALSE(host_mesh_builder_finish(b, &blob, &length, &message));
  EXPECT_STREQ(message, "builder: empty mesh");
  const HostMeshVertex tri[3] = {mesh_vertex(0, 0, 1), mesh_vertex(1, 0, 1), mesh_vertex(0, 1, 1)};
  EXPECT_FALSE(host_mesh_builder_add_triangle(b, 0, tri));  // no display list yet
  const std::string long_name(40, 'n');
  // A 40-character name is accepted and stored as 31 characters. The next name, 31 n's plus "x",
  // cuts down to those same 31 characters, so the builder refuses it as a clash and returns -1.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, long_name.c_str()), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, (std::string(31, 'n') + "x").c_str()), -1);
  EXPECT_TRUE(host_mesh_builder_add_triangle(b, 0, tri));
  // The parent index is taken as given here. It is only checked against the limb count at finish.
  EXPECT_EQ(host_mesh_builder_add_limb(b, 7, 0, nullptr, nullptr), 0);
  EXPECT_FALSE(host_mesh_builder_finish(b, &blob, &length, &message));
  EXPECT_STREQ(message, "builder: limb parent out of range");
  HostMeshBuilder *c = host_mesh_builder_create();
  host_mesh_builder_add_material(c, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(c, long_name.c_str());
  host_mesh_builder_add_triangle(c, 0, tri);
  host_mesh_builder_add_limb(c, -1, 0, nullptr, nullptr);
  const float rot[6] = {0, 0, 0, 0, 0, 0};
  // Both poses are accepted. The mesh has one limb, so the pose declaring two is what fails at
  // finish.
  EXPECT_EQ(host_mesh_builder_add_pose(c, "p", nullptr, rot, 1), 0);
  EXPECT_EQ(host_mesh_builder_add_pose(c, "q", nullptr, rot, 2), 1);  // the mismatch is found at finish
  EXPECT_FALSE(host_mesh_builder_finish(c, &blob, &length, &message));
  EXPECT_STREQ(message, "builder: pose limb count mismatch");
  // A null builder fails with its own message rather than crashing.
  EXPECT_FALSE(host_mesh_builder_finish(nullptr, &blob, &length, &message));
  EXPECT_STREQ(message, "builder: bad arguments");
  host_mesh_builder_destroy(b);
  host_mesh_builder_destroy(c);

  // A 40-character name is stored as 31 and found by the full name.
  HostMeshBuilder *d = host_mesh_builder_create();
  // This builder is built like c but without poses, so finish succeeds.
  host_mesh_builder_add_material(d, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(d, long_name.c_str());
  host_mesh_builder_add_triangle(d, 0, tri);
  host_mesh_builder_add_limb(d, -1, 0, nullptr, nullptr);
  ASSERT_TRUE(host_mesh_builder_finish(d, &blob, &length, &message));
  HostMesh *m = host_mesh_load(blob, length, &message);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::strlen(m->display_lists[0].name), 31u);
  // The lookup by the full 40-character name still finds the list whose stored name was cut to 31.
  EXPECT_EQ(host_mesh_find_display_list(m, long_name.c_str()), 0);
  host_mesh_free(m);
  // The finished blob belongs to the caller and is released with std::free.
  std::free(blob);
  host_mesh_builder_destroy(d);
}

// The result is a row-major 3 x 4 matrix [scale * rot | t]. rot turns x into y, so with scale 2
// row 0 is 0, -2, 0, 5. A null translation leaves column 3 at zero.
TEST(HostMesh, MatrixCompose) {
  const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, t[3] = {5, 6, 7};
  float out[12];
  host_mesh_matrix_compose(out, rot, 2, t);
  const float want[12] = {0, -2, 0, 5, 2, 0, 0, 6, 0, 0, 2, 7};
  for (int k = 0; k < 12; k++) EXPECT_FLOAT_EQ(out[k], want[k]) << k;
  host_mesh_matrix_compose(out, rot, 1, nullptr);
  EXPECT_FLOAT_EQ(out[3], 0);
}

}  // namespace
