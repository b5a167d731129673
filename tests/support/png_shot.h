// Writes a 0x00RRGGBB picture as an uncompressed PNG, so that a test can
// leave a screenshot to look at. Returns false when the file cannot be
// written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool png_shot_write(const std::string &path, const std::vector<uint32_t> &pixels, int width, int height);
// Writes `name`.png into the directory HALVEX_TEST_SHOTS names; nothing when
// the switch is unset.
void png_shot_maybe(const char *name, const std::vector<uint32_t> &pixels, int width, int height);
