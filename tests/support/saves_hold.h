// Whether any file in the test's saves/ (its own files, no link followed)
// holds a text: the check that nothing of a file the program must never read
// (a private letter) reached the saves.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline bool saves_hold(const std::string &text) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator("saves")) {
    if (fs::is_symlink(e.symlink_status()) || !fs::is_regular_file(e.symlink_status())) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}
