// What start-up hands the ROM resolver, built from the game descriptor: the
// ROM catalog (the descriptor's rows plus a row for the expected dump), the
// identity request and the candidate path.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/launcher/rom_resolve.h"

struct DesktopGameDescriptor;

// A copy of the descriptor's catalog, followed by a row named "%s (%s)" of
// display name and region (the name alone without a region) carrying the
// expected SHA-256 and CRC-32 when the SHA-256 has 64 characters and no row
// names it. One allocation (free it with std::free); null with a count of 0
// when memory runs out.
RomRevision *game_rom_catalog_build(const DesktopGameDescriptor *game, int32_t *count);
// The identity request: the expected SHA-256 only when both digests are
// well formed, the catalog, the display name and the hint (or the default).
RomIdentity game_rom_identity_request(const DesktopGameDescriptor *game, const RomRevision *rows, int32_t count);
// The ROM candidate: the command line's path when non-empty; else the
// descriptor's ROM file beside the executable (its full path) or in the
// working directory (its name) when it opens; 0 when there is none.
int game_rom_candidate(const DesktopGameDescriptor *game, const char *command_line_rom, char *out, size_t size);
