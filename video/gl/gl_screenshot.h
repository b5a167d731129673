// BMP screenshots of the OpenGL window: 32-bit, bottom-up rows exactly as
// glReadPixels returns them, under "screenshots" named by the local time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Writes the 54-byte header and the pixels (BGRA, bottom row first).
bool gl_screenshot_write_bmp(FILE *f, const uint8_t *bgra, int width, int height);
// Opens a new screenshot file for the given local time (null: 1900-01-00
// 00:00:00), never replacing one: a second shot in the same second gets
// "_2", then "_3", ... before ".bmp". The chosen name goes to path.
FILE *gl_screenshot_open(const struct tm *local, char *path, size_t size);
