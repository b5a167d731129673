/*
 * Makes a unique directory from a pattern under the system temporary path, remembers the working
 * directory and enters the new one. Teardown restores the old directory and removes the tree,
 * ignoring errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

TempDir::TempDir() {
  const std::string pattern = (std::filesystem::temp_directory_path() / "halvex-test-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  // If mkdtemp fails, path stays empty, so neither the working directory changes nor anything is
  // removed.
  if (mkdtemp(name.data())) path = name.data();
  previous_cwd = std::filesystem::current_path().string();
  if (!path.empty()) std::filesystem::current_path(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(previous_cwd, ec);
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}
