// Receiving a package archive from a host: digest check, the transient
// incoming file, the install and the re-read of the installed packages.
#include <cstdio>
#include <exception>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace Halvex {

// Copies at most capacity - 1 bytes and always ends with a NUL, cutting longer text without
// notice: capacity 4 and "abcdef" give "abc". A null buffer or zero capacity writes nothing.
void archive_copy_out(char *out, uint32_t capacity, std::string_view text) {
  if (!out || capacity == 0) return;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  for (size_t i = 0; i < n; i++) out[i] = text[i];
  out[n] = 0;
}

}  // namespace Halvex

namespace {

// Returns 1 on success, or 0 with `message` set, each failure being a comma expression that
// assigns the text and yields 0. The cheap argument checks and the size limit come before hashing,
// and the digest check comes before anything reaches the disk.
int32_t receive(const void *data, uint32_t data_size, const char *expected_sha256, std::string &id,
                std::string &version, std::string &message) {
  if (!data || data_size == 0) return message = "nothing was received", 0;
  if (!expected_sha256 || !*expected_sha256)
    return message = "refusing to install without a digest to check against", 0;
  Runtime &rt = state();
  if (!rt.initialized) return message = "mod runtime is not initialized", 0;
  // Refused before a byte is hashed or written.
  if (data_size > kArchiveSizeLimit) return message = "archive is too large", 0;
  // Only ASCII capitals are lowered, so an expected digest written in upper-case hex compares
  // equal to a lower-case computed one.
  std::string expected = expected_sha256;
  for (char &c : expected)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  if (archive_hex_digest((const uint8_t *)data, data_size) != expected)
    return message = "the package that arrived is not the one the host sent (digest mismatch); nothing was installed", 0;

  std::error_code ec;
  fs::create_directories(rt.root, ec);
  // The ".snesmod" suffix is needed because install_archive refuses any other extension. The
  // ".incoming-" prefix lets archive_remove_leftovers sweep the file if the process dies before it
  // is removed below.
  const fs::path incoming = rt.root / (".incoming-" + std::to_string(archive_ticks()) + ".snesmod");
  // The "x" flag makes fopen fail when the name already exists, instead of truncating or following
  // whatever is there.
  FILE *f = std::fopen(incoming.c_str(), "wbx");  // never through someone else's file or link
  if (!f) return message = "cannot write the incoming package", 0;
  const bool written = std::fwrite(data, 1, data_size, f) == data_size;
  // fclose runs even after a short write. Either failure removes the partial file.
  if (std::fclose(f) != 0 || !written) {
    fs::remove(incoming, ec);
    return message = "cannot write the incoming package", 0;
  }
  std::string error;
  const bool installed = install_archive(incoming, id, version, &error);
  // The incoming file is removed whether or not the install succeeded.
  fs::remove(incoming, ec);
  if (!installed) return message = error.empty() ? "the package could not be installed" : error, 0;

  // The new catalog replaces the old only when it reads completely.
  Runtime fresh;
  fresh.root = rt.root;
  fresh.game_id = rt.game_id;
  fresh.rom_sha256 = rt.rom_sha256;
  error.clear();
  if (!scan(fresh, &error))
    return message = error.empty() ? "installed, but the mod catalog could not be re-read" : error, 0;
  rt.packages.swap(fresh.packages);
  // Makes the just-installed version the selected one for this id.
  rt.selection[id].version = version;
  archive_refresh_validation();
  return 1;
}

}  // namespace

// Every output buffer is emptied first, so each failure path, including an exception, leaves empty
// strings behind. Returns 1 or 0.
int32_t snes_mod_runtime_install_blob_c(const void *data, uint32_t data_size, const char *expected_sha256,
                                        char *id_out, uint32_t id_capacity, char *version_out,
                                        uint32_t version_capacity, char *error_out, uint32_t error_capacity) {
  if (id_out && id_capacity) id_out[0] = 0;
  if (version_out && version_capacity) version_out[0] = 0;
  if (error_out && error_capacity) error_out[0] = 0;
  try {
    std::string id, version, message;
    if (!receive(data, data_size, expected_sha256, id, version, message)) {
      archive_copy_out(error_out, error_capacity, message);
      return 0;
    }
    archive_copy_out(id_out, id_capacity, id);
    archive_copy_out(version_out, version_capacity, version);
    return 1;
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_install_blob_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_install_blob_c", "unknown exception");
  }
  return 0;
}
