// The test's own saves/ folder, as the saves tests make and look at it.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A saves folder of the ROM whose SHA-256 is rom_sha256_hex, in this
// build's numbering, with nothing in it (what stood there goes).
inline void fresh_saves_folder(const std::string &rom_sha256_hex) {
  namespace fs = std::filesystem;
  fs::remove_all("saves");
  fs::create_directory("saves");
  std::ofstream("saves/rom.sha256") << rom_sha256_hex << "\n";
  std::ofstream("saves/slot-numbering.txt") << "slot files numbered as players see them: save1.sav is slot 1\n";
}

// Whether any file in saves/ (its own files, no link followed) holds a text:
// the check that nothing of a file the program must never read (a private
// letter) reached the saves.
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
