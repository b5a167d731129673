// The selection rules the archive reports and the queries lean on: whether
// a feature is on, where a resource's chosen file is, whether that file fits.
// They follow the validation's rules; the validation module takes them over
// once it owns the same functions.
#include <system_error>

#include "mods/archive/archive.h"
#include "runtime/recomp/coverage_capture.h"

namespace Halvex {

namespace fs = std::filesystem;

bool archive_feature_on(Runtime &runtime, const Package &package, const Feature &feature) {
  PackageSelection &ps = runtime.selection[package.id];
  if (ps.version.empty()) ps.version = package.version;
  FeatureSelection &fsel = ps.features[feature.id];
  if (!fsel.explicit_choice) fsel.enabled = feature.default_enabled;
  const bool on = fsel.enabled;
  if (!package.builtin) return on;
  tier2_capture_set_selection(on ? 1 : 0);
  return tier2_capture_enabled() != 0;
}

namespace {

std::string recorded_path(Runtime &runtime, const Package &package, const Resource &resource) {
  PackageSelection &ps = runtime.selection[package.id];
  if (ps.version.empty()) ps.version = package.version;
  FeatureSelection &fsel = ps.features[resource.feature];
  const auto found = fsel.resources.find(resource.id);
  return found == fsel.resources.end() ? std::string() : found->second;
}

}  // namespace

std::string archive_resource_path(Runtime &runtime, const Package &package, const Resource &resource) {
  if (resource.shared_key.empty()) return recorded_path(runtime, package, resource);
  const auto shared = runtime.shared_resources.find(resource.shared_key);
  if (shared != runtime.shared_resources.end()) return shared->second;
  std::vector<std::string> ids;
  for (const auto &[id, versions] : runtime.packages) ids.push_back(id);
  for (const std::string &id : ids) {
    const Package *p = selected_package(runtime, id);
    if (!p) continue;
    for (const Resource &r : p->resources) {
      if (r.shared_key != resource.shared_key) continue;
      const std::string path = recorded_path(runtime, *p, r);
      if (path.empty()) continue;
      runtime.shared_resources[resource.shared_key] = path;
      return path;
    }
  }
  return std::string();
}

bool archive_resource_ok(const Resource &resource, const std::string &path) {
  if (path.empty()) return !resource.required;
  std::error_code ec;
  const bool folder = resource_is_directory(resource);
  if (folder ? !fs::is_directory(path, ec) : !fs::is_regular_file(path, ec)) return false;
  if (!folder && resource.size != 0) {
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size != (uintmax_t)resource.size) return false;
  }
  if (!resource.normalized_sha256.empty()) {
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > 0x4000000) return false;
    std::string hex;
    return sha256_file(path, hex, nullptr) && hex == resource.normalized_sha256;
  }
  return true;
}

void archive_refresh_validation(void) {
  // The validation of the selection is rebuilt here once it exists.
}

}  // namespace Halvex
