/*
 * Builds what start-up hands the ROM resolver from the game descriptor: a calloc'd copy of the
 * catalog with an optional row for the expected dump, an identity request that points at that
 * catalog, and a first candidate path. The request keeps the rows pointer, so the block must
 * outlive it.
 */
#include "host/launcher/rom_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/game_descriptor.h"
#include "platform/exe_paths.h"
#include "platform/input_file.h"

enum { kLabelSize = 160 };

RomRevision *game_rom_catalog_build(const DesktopGameDescriptor *game, int32_t *count) {
  *count = 0;
  if (!game) return nullptr;
  int32_t own = game->rom_catalog && game->rom_catalog_count > 0 ? game->rom_catalog_count : 0;
  // The rows and the fallback label live in one block.
  size_t bytes = sizeof(RomRevision) * (size_t)(own + 1) + kLabelSize;
  RomRevision *rows = (RomRevision *)std::calloc(1, bytes);
  if (!rows) return nullptr;
  if (own) std::memcpy(rows, game->rom_catalog, sizeof(RomRevision) * (size_t)own);
  *count = own;
  const char *sha = game->expected_sha256;
  // The search covers only the copied rows, so the extra row is added only when none of them
  // carries this SHA-256.
  if (sha && std::strlen(sha) == 64 && snes_rom_revision_find_sha256(rows, own, sha) < 0) {
    char *label = (char *)(rows + own + 1);
    const char *name = game->display_name ? game->display_name : "";
    if (game->region && *game->region) std::snprintf(label, kLabelSize, "%s (%s)", name, game->region);
    else std::snprintf(label, kLabelSize, "%s", name);
    // The label lies in the same block, so freeing rows frees it as well.
    rows[own] = RomRevision{label, sha, nullptr, game->expected_crc32, nullptr};
    *count = own + 1;
  }
  return rows;
}

RomIdentity game_rom_identity_request(const DesktopGameDescriptor *game, const RomRevision *rows, int32_t count) {
  RomIdentity request = {};
  if (!game) return request;
  // Both digests are checked through the descriptor, not only the length tested above.
  request.expected_sha256 = game_descriptor_digests_well_formed(game) ? game->expected_sha256 : nullptr;
  request.rows = rows;
  request.row_count = count;
  request.title = game->display_name;
  request.hint = game->launcher_hint && *game->launcher_hint ? game->launcher_hint : kDefaultLauncherHint;
  return request;
}

static bool opens(const char *path) { return platform_input_status(path) == kInputOpened; }

int game_rom_candidate(const DesktopGameDescriptor *game, const char *command_line_rom, char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  // A command-line path is returned without testing whether it opens.
  if (command_line_rom && *command_line_rom) {
    std::snprintf(out, size, "%s", command_line_rom);
    return 1;
  }
  const char *name = game ? game->rom_filename : nullptr;
  if (!name || !*name) return 0;
  char beside[1024];
  // The executable's folder is tried before the working directory, and each is taken only when it
  // opens.
  if (halvex_exe_dir_path(name, beside, sizeof beside) && opens(beside)) {
    std::snprintf(out, size, "%s", beside);
    return 1;
  }
  if (opens(name)) {
    std::snprintf(out, size, "%s", name);
    return 1;
  }
  return 0;
}
