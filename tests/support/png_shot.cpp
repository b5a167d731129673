/*
 * Writes test pictures as PNG files through png_encode, to a given path or into the directory
 * HALVEX_TEST_SHOTS names.
 */
#include "support/png_shot.h"

#include <cstdio>

#include "platform/env_switch.h"
#include "support/png_writer.h"

bool png_shot_write(const std::string &path, const std::vector<uint32_t> &pixels, int width, int height) {
  // A 256 x 224 picture needs at least 57344 pixels; fewer is refused.
  if (width <= 0 || height <= 0 || pixels.size() < (size_t)width * (size_t)height) return false;
  const std::vector<uint8_t> png = png_encode(pixels.data(), width, height, (size_t)width, true);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // A failing close counts as a failed write.
  return std::fclose(f) == 0 && ok;
}

void png_shot_maybe(const char *name, const std::vector<uint32_t> &pixels, int width, int height) {
  const char *dir = env_switch_value("HALVEX_TEST_SHOTS");
  if (dir) png_shot_write(std::string(dir) + "/" + name + ".png", pixels, width, height);
}
