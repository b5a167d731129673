// Package queries for a host or the executable's own code: feature state,
// option values, resource paths, package presence, missing files, package
// directories and the plan and installed row listings.
#include <cstring>
#include <exception>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"

using namespace Halvex;

namespace {

// Runs the body and turns any exception into a mod_boundary_exception report plus the given
// failure value, so no exception crosses into the C caller.
template <typename Result, typename Body>
Result guarded(const char *entry, Result failure, Body body) {
  try {
    return body();
  } catch (const std::exception &e) {
    mod_boundary_exception(entry, e.what());
  } catch (...) {
    mod_boundary_exception(entry, "unknown exception");
  }
  return failure;
}

// The row is zeroed first, so every unused byte, and the name when it is skipped, reads as empty.
// The display name falls back to the id and is copied only if it fits whole. The feature list may
// be cut by archive_copy_out.
void fill_row(ModPackageRow &row, const Package &p, const std::string &version, const std::string &features) {
  std::memset(&row, 0, sizeof row);
  archive_copy_out(row.package_id, sizeof row.package_id, p.id);
  archive_copy_out(row.version, sizeof row.version, version);
  const std::string &name = p.name.empty() ? p.id : p.name;
  if (name.size() < sizeof row.name) archive_copy_out(row.name, sizeof row.name, name);
  archive_copy_out(row.features, sizeof row.features, features);
}

// The strict comparisons keep a byte for the NUL. Callers skip any package whose id or version
// would be cut.
bool row_fits(const std::string &id, const std::string &version) {
  return id.size() < sizeof(ModPackageRow::package_id) && version.size() < sizeof(ModPackageRow::version);
}

}  // namespace

// Returns 0 for any null argument, an uninitialised runtime, an unselected package or an unknown
// feature. Otherwise it answers for the selected version only.
int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id) {
  return guarded("snes_mod_runtime_feature_enabled_c", 0, [&]() -> int {
    Runtime &rt = state();
    if (!package_id || !feature_id || !rt.initialized) return 0;
    const Package *p = selected_package(rt, package_id);
    if (!p) return 0;
    const Feature *f = find_feature(*p, feature_id);
    if (!f) return 0;
    return archive_feature_on(rt, *p, *f) ? 1 : 0;
  });
}

int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, uint32_t size) {
  return guarded("snes_mod_runtime_feature_option_value_c", 0, [&]() -> int {
    Runtime &rt = state();
    if (!package_id || !feature_id || !option_id || !buffer || size == 0 || !rt.initialized) return 0;
    const Package *p = selected_package(rt, package_id);
    if (!p) return 0;
    const Feature *f = find_feature(*p, feature_id);
    // Both the feature and the option must exist. The value is then copied and may be cut to fit
    // the buffer.
    const Option *o = find_option(*p, feature_id, option_id);
    if (!f || !o) return 0;
    archive_copy_out(buffer, size, option_value(rt, *p, *f, *o));
    return 1;
  });
}

int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                     char *buffer, uint32_t size) {
  // The buffer is emptied outside the guard, so an exception inside it also leaves an empty
  // string.
  if (buffer && size) buffer[0] = 0;
  return guarded("snes_mod_runtime_resource_path_c", 0, [&]() -> int {
    Runtime &rt = state();
    if (!package_id || !feature_id || !resource_id || !buffer || size == 0 || !rt.initialized) return 0;
    const Package *p = selected_package(rt, package_id);
    if (!p || !find_feature(*p, feature_id)) return 0;
    const Resource *r = find_resource(*p, feature_id, resource_id);
    if (!r) return 0;
    const std::string path = archive_resource_path(rt, *p, *r);
    // A cut path would name another file: refused instead.
    if (path.empty() || path.size() >= size) return 0;
    archive_copy_out(buffer, size, path);
    return 1;
  });
}

// Returns -1 when no version is installed or the id is null. The name comes from the first entry
// in the versions map's order. An empty version asks only about presence; otherwise the result is
// 1 or 0 for that exact version.
int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name_buffer, uint32_t size) {
  if (name_buffer && size) name_buffer[0] = 0;
  return guarded("snes_mod_runtime_have_package_c", -1, [&]() -> int {
    Runtime &rt = state();
    if (!package_id) return -1;
    const auto versions = rt.packages.find(package_id);
    if (versions == rt.packages.end() || versions->second.empty()) return -1;
    const Package &lowest = versions->second.begin()->second;
    archive_copy_out(name_buffer, size, lowest.name.empty() ? lowest.id : lowest.name);
    if (!version || !*version) return 1;
    return versions->second.count(version) ? 1 : 0;
  });
}

// Counts features, not resources: a feature counts once if any of its required resources fails
// archive_resource_ok. The buffer gets a comma list of those feature ids, leaving out any id that
// would not fit whole while still counting it. With size 8 and missing "aa" and "bbbbbb", "aa"
// takes 3 bytes, then 2+1+6+1 = 10 exceeds 8, giving "aa" and a count of 2.
uint32_t snes_mod_runtime_missing_files_c(const char *package_id, char *buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  return guarded("snes_mod_runtime_missing_files_c", 0u, [&]() -> uint32_t {
    Runtime &rt = state();
    if (!package_id || !rt.initialized) return 0;
    const Package *p = selected_package(rt, package_id);
    if (!p || p->features.empty() || p->resources.empty()) return 0;
    uint32_t count = 0;
    size_t used = 0;
    for (const Feature &f : p->features) {
      for (const Resource &r : p->resources) {
        if (r.feature != f.id || !r.required) continue;
        if (archive_resource_ok(r, archive_resource_path(rt, *p, r))) continue;
        count++;
        if (buffer && size) {
          const size_t separator = used ? 1 : 0;
          if (used + separator + f.id.size() + 1 <= size) {
            if (separator) buffer[used++] = ',';
            std::memcpy(buffer + used, f.id.data(), f.id.size());
            used += f.id.size();
            buffer[used] = 0;
          }
        }
        break;  // one count per feature
      }
    }
    return count;
  });
}

int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  return guarded("snes_mod_runtime_package_root_c", 0, [&]() -> int {
    Runtime &rt = state();
    if (!buffer || size == 0 || !package_id || !rt.initialized) return 0;
    const Package *p = nullptr;
    // A given version names that exact installed copy. An empty one means the selected version. A
    // directory path that would be cut is refused.
    if (version && *version) {
      const auto versions = rt.packages.find(package_id);
      if (versions == rt.packages.end()) return 0;
      const auto found = versions->second.find(version);
      if (found == versions->second.end()) return 0;
      p = &found->second;
    } else {
      p = selected_package(rt, package_id);
    }
    if (!p) return 0;
    const std::string dir = p->dir.string();
    if (dir.size() >= size) return 0;
    archive_copy_out(buffer, size, dir);
    return 1;
  });
}

// For each selected package it lists the features that are on, belong to a non-builtin package,
// and fail claim_admissible or cosmetic_allowed. It skips a package when nothing is listed or its
// id or version would not fit. Returns the number of rows filled, at most capacity.
int snes_mod_runtime_plan_rows_c(ModPackageRow *rows, int capacity) {
  return guarded("snes_mod_runtime_plan_rows_c", 0, [&]() -> int {
    Runtime &rt = state();
    if (!rows || capacity < 1 || !rt.initialized) return 0;
    std::vector<std::string> ids;
    for (const auto &[id, selection] : rt.selection) ids.push_back(id);
    int written = 0;
    for (const std::string &id : ids) {
      if (written >= capacity) break;
      const Package *p = selected_package(rt, id);
      if (!p) continue;
      std::string listed;
      for (const Feature &f : p->features) {
        const bool on = archive_feature_on(rt, *p, f);  // tells the coverage capture too
        // The builtin check comes after the call above, so archive_feature_on still runs for
        // builtin packages.
        if (!on || p->builtin) continue;
        if (claim_admissible(*p, f) && cosmetic_allowed(*p)) continue;
        if (!listed.empty()) listed.push_back(',');
        listed += f.id;
      }
      const std::string &version = rt.selection[id].version;
      if (listed.empty() || !row_fits(id, version)) continue;
      fill_row(rows[written++], *p, version, listed);
    }
    return written;
  });
}

// Lists every installed non-builtin version, in map order, up to capacity, with an empty feature
// list.
int snes_mod_runtime_installed_rows_c(ModPackageRow *rows, int capacity) {
  return guarded("snes_mod_runtime_installed_rows_c", 0, [&]() -> int {
    const Runtime &rt = state();
    if (!rows || capacity < 1 || !rt.initialized) return 0;
    int written = 0;
    for (const auto &[id, versions] : rt.packages)
      for (const auto &[version, p] : versions) {
        if (written >= capacity) return written;
        if (p.builtin || !row_fits(id, version)) continue;
        fill_row(rows[written++], p, version, "");
      }
    return written;
  });
}

// Always returns null.
void *snes_mod_runtime_launcher_provider_c(void) { return nullptr; }
