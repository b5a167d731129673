// One input for the host-mesh loader, shared by the libFuzzer program and
// the suite's fixed-budget run. With bit 0 of the first byte set the rest is
// loaded as it is; otherwise the rest edits a valid blob from the builder in
// groups of a 3-byte offset and a byte XORed in there. A refused blob must
// name its reason; a loaded one must draw and answer its queries without
// reading outside what it owns.
#pragma once
#include <cstddef>
#include <cstdint>

// True when the blob loaded.
bool host_mesh_fuzz_one(const uint8_t *data, size_t size);
