// What the host derives from a game descriptor's raw fields.
#include "host/game_descriptor.h"

#include <cstring>

const char kDefaultLauncherHint[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

// The length must match exactly, so 63 hex digits fail the SHA-256 check.
static bool all_hex(const char *text, size_t length) {
  if (!text || std::strlen(text) != length) return false;
  for (size_t i = 0; i < length; i++) {
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool game_descriptor_digests_well_formed(const DesktopGameDescriptor *game) {
  // Both digests must be well formed, and a null descriptor fails.
  return game && all_hex(game->expected_sha256, 64) && all_hex(game->expected_crc32, 8);
}

// A null descriptor gives 2 seats, and values below 3 also give 2. Values above 8 are capped at 8,
// so 5 stays 5 and 12 becomes 8.
int game_descriptor_pad_seats(const DesktopGameDescriptor *game) {
  int seats = game ? game->pad_seats : 2;
  if (seats < 3) return 2;
  if (seats > 8) return 8;
  return seats;
}
