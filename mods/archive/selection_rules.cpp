// The selection rules the archive reports and the queries lean on, as the
// validation defines them: whether a feature is on, where a resource's
// chosen file is, whether that file fits.
#include "mods/archive/archive.h"
#include "mods/mod_validate.h"

namespace Halvex {

bool archive_feature_on(Runtime &runtime, const Package &package, const Feature &feature) {
  return feature_on(runtime, package, feature);
}

std::string archive_resource_path(Runtime &runtime, const Package &package, const Resource &resource) {
  const Feature *feature = find_feature(package, resource.feature);
  if (!feature) return std::string();
  return resource_path(runtime, package, *feature, resource);
}

bool archive_resource_ok(const Resource &resource, const std::string &path) {
  return validate_resource_file(resource, path, nullptr);
}

void archive_refresh_validation(void) { refresh_validation(); }

}  // namespace Halvex
