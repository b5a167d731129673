// A small host mesh built with the builder: two textures, three materials,
// two display lists (a quad and a triangle), two limbs and one pose; shared
// by the mesh tests and the loader's fuzz entry.
#pragma once
#include <cstdint>
#include <vector>

#include "video/mesh/host_mesh.h"

HostMeshVertex mesh_vertex(float x, float y, float z, float s = 0, float t = 0, uint32_t rgba = 0xFFFFFFFF);
std::vector<uint8_t> mesh_fixture_blob(void);
