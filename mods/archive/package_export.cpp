// The package digest with its per-initialisation cache, and the digest,
// export and free-blob entry points.
#include <cstdlib>
#include <cstring>
#include <exception>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"

using namespace Halvex;

namespace Halvex {

// The cache key is "id@version", the same key install_archive erases after a reinstall. The digest
// covers the bytes zip_store_tree builds from the installed directory, not the archive as it was
// received.
bool package_digest(const std::string &id, const std::string &version, std::string &out) {
  Runtime &rt = state();
  const std::string key = id + "@" + version;
  const auto cached = rt.digest_cache.find(key);
  if (cached != rt.digest_cache.end()) {
    out = cached->second;
    return !out.empty();
  }
  // A failure is remembered as an empty digest and not retried.
  rt.digest_cache[key].clear();
  const auto versions = rt.packages.find(id);
  if (versions == rt.packages.end()) return false;
  const auto package = versions->second.find(version);
  if (package == versions->second.end()) return false;
  std::vector<uint8_t> bytes;
  if (!zip_store_tree(package->second.dir, bytes, nullptr)) return false;
  out = archive_hex_digest(bytes.data(), bytes.size());
  rt.digest_cache[key] = out;
  return true;
}

}  // namespace Halvex

// An empty or null version means the currently selected version. With a buffer, the whole digest
// plus its NUL must fit, or 0 is returned rather than a cut digest. Without a buffer the call only
// reports whether a digest is known.
int32_t snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *out,
                                          uint32_t out_capacity) {
  try {
    Runtime &rt = state();
    if (out && out_capacity) out[0] = 0;
    if (!package_id || !rt.initialized) return 0;
    std::string v = version ? version : "";
    if (v.empty()) {
      const Package *p = selected_package(rt, package_id);
      if (!p) return 0;
      v = p->version;
    }
    std::string digest;
    const bool known = package_digest(package_id, v, digest);
    if (out && out_capacity) {
      if (!known || out_capacity < digest.size() + 1) return 0;
      archive_copy_out(out, out_capacity, digest);
      return 1;
    }
    return known ? 1 : 0;
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_package_digest_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_package_digest_c", "unknown exception");
  }
  return 0;
}

namespace {

// Packs the tree on every call rather than using the digest cache, so the digest written out is
// computed from exactly the bytes handed back.
int32_t export_package(const char *package_id, const char *version, void **out_blob, uint32_t *out_size,
                       char *digest_out, uint32_t digest_capacity, std::string &message) {
  if (!package_id || !version || !out_blob || !out_size) return message = "bad arguments", 0;
  Runtime &rt = state();
  if (!rt.initialized) return message = "mod runtime is not initialized", 0;
  const auto versions = rt.packages.find(package_id);
  if (versions == rt.packages.end()) return message = std::string("not installed: ") + package_id, 0;
  const auto package = versions->second.find(version);
  if (package == versions->second.end())
    return message = std::string(package_id) + " is not installed at version " + version, 0;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!zip_store_tree(package->second.dir, bytes, &error))
    return message = error.empty() ? "could not pack the package" : error, 0;
  const std::string digest = archive_hex_digest(bytes.data(), bytes.size());
  if (digest_out) {
    // 65 leaves room for a 64-character SHA-256 hex digest and its NUL.
    if (digest_capacity < 65) return message = "digest buffer too small", 0;
    archive_copy_out(digest_out, digest_capacity, digest);
  }
  // An empty archive still gets a one-byte block, so success never hands back a null blob. The
  // caller releases it with snes_mod_runtime_free_blob_c, which uses the matching std::free.
  void *block = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!block) return message = "out of memory packing the package", 0;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *out_blob = block;
  *out_size = (uint32_t)bytes.size();
  return 1;
}

}  // namespace

int32_t snes_mod_runtime_export_package_c(const char *package_id, const char *version, void **out_blob,
                                          uint32_t *out_size, char *digest_out, uint32_t digest_capacity,
                                          char *error_out, uint32_t error_capacity) {
  if (out_blob) *out_blob = nullptr;
  if (out_size) *out_size = 0;
  if (digest_out && digest_capacity) digest_out[0] = 0;
  if (error_out && error_capacity) error_out[0] = 0;
  try {
    std::string message;
    if (export_package(package_id, version, out_blob, out_size, digest_out, digest_capacity, message)) return 1;
    // The digest is cleared again because export_package may already have written it before
    // failing at the allocation.
    if (digest_out && digest_capacity) digest_out[0] = 0;
    archive_copy_out(error_out, error_capacity, message);
    return 0;
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_export_package_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_export_package_c", "unknown exception");
  }
  return 0;
}

// std::free on a null pointer does nothing, so passing the cleared *out_blob after a failed export
// is harmless.
void snes_mod_runtime_free_blob_c(void *blob) { std::free(blob); }
