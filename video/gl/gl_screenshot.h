// Where the OpenGL window's screenshots go: BMP files under "screenshots",
// named by the local time. The picture writer writes them, bottom-up rows
// exactly as glReadPixels returns them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Opens a new screenshot file for the given local time (null: 1900-01-00
// 00:00:00), never replacing one: a second shot in the same second gets
// "_2", then "_3", ... before ".bmp". The chosen name goes to path.
FILE *gl_screenshot_open(const struct tm *local, char *path, size_t size);
