// A fresh directory under the system's temporary folder, made the working
// directory for the test's lifetime and removed afterwards.
#pragma once
#include <string>

struct TempDir {
  std::string path;
  std::string previous_cwd;
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
};
