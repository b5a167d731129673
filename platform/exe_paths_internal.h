// The path rules of exe_paths.h applied to a given path instead of the
// running executable's, for the launcher and for tests.
#pragma once
#include <cstddef>

int exe_paths_basename_of(const char *path, char *out, size_t size);
bool exe_paths_dir_of(const char *path, char *dir, size_t size);
int exe_paths_anchor_to(const char *dir);
