// Validation of the selection, the resource check with its hash memo and the
// resource path lookup with shared keys.
#include "mods/mod_validate.h"

#include <map>
#include <sys/stat.h>
#include <system_error>

#include "base/rom_identity.h"
#include "mods/mod_registry.h"
#include "runtime/coverage/coverage_capture.h"

namespace Halvex {

// The ROM revision table handed to the identity check. It starts empty: null with 0 rows.
const RomRevision *g_rom_catalog = nullptr;
int32_t g_rom_catalog_count = 0;
// Stored in each memo entry. A different value makes cached wrong-ROM messages be recomputed.
uint32_t g_rom_catalog_generation = 0;

namespace {

// Adapter to the shared signature; the check's three unused outputs get nullptr.
int host_identity_check(const char *path, const RomRevision *rows, int32_t row_count, const char *expected,
                        char *message, size_t message_size) {
  return snes_rom_identity_check_file(path, rows, row_count, expected, nullptr, nullptr, nullptr, message,
                                      message_size);
}

// The largest ROM the check hashes: far above any SNES cartridge.
constexpr uint64_t kMaxRomBytes = 0x4000000;

// Cache entry for one path. Size and mtime decide whether the hash is still valid. expected,
// status and generation cache the wrong-ROM message separately, because building it costs another
// identity check.
struct HashMemo {
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  std::string hash;
  std::string expected;
  std::string status;
  uint32_t generation = 0;
};

// Any finding marks the whole validation as failed.
void add(Validation &v, const Package &package, const Feature &feature, std::string other_package,
         std::string other_feature, std::string key, std::string message) {
  v.ok = false;
  v.diagnostics.push_back(
      {package.id, feature.id, std::move(other_package), std::move(other_feature), std::move(key), std::move(message)});
}

// Both the game id and the ROM hash must match within a single target.
bool has_target(const Runtime &runtime, const Package &package) {
  for (const Target &t : package.targets)
    if (t.game_id == runtime.game_id && t.rom_sha256 == runtime.rom_sha256) return true;
  return false;
}

// For example, package "Pack" with features A and B gives "Pack (B)". With one feature it gives
// "Pack", and with no package name just the feature name.
std::string requirement_display(const Package &package, const Feature &feature) {
  if (package.name.empty()) return feature.name;
  if (package.features.size() == 1) return package.name;
  return package.name + " (" + feature.name + ")";
}

}  // namespace

// Swappable pointer; it defaults to the host check.
int (*mod_rom_identity_check)(const char *, const RomRevision *, int32_t, const char *, char *,
                              size_t) = host_identity_check;

// Has side effects: it creates selection entries and pins the version. Without an explicit choice,
// each call rewrites enabled from default_enabled. For the built-in package, the selection is
// pushed into the capture switch and the switch's own state is returned, which may differ.
bool feature_on(Runtime &runtime, const Package &package, const Feature &feature) {
  PackageSelection &ps = runtime.selection[package.id];
  if (ps.version.empty()) ps.version = package.version;
  FeatureSelection &fs = ps.features[feature.id];
  bool on = fs.enabled;
  if (!fs.explicit_choice) fs.enabled = on = feature.default_enabled;
  if (package.builtin) {
    tier2_capture_set_selection(on ? 1 : 0);
    return tier2_capture_enabled() != 0;
  }
  return on;
}

Validation validate(Runtime &runtime) {
  Validation v;
  std::map<std::string, ResolvedPlugin> claims;
  for (const auto &[package_id, versions] : runtime.packages) {
    const Package *package = selected_package(runtime, package_id);
    // A package with no features has nothing to check.
    if (!package || package->features.empty()) continue;
    for (const Feature &feature : package->features) {
      // Disabled features produce no findings.
      if (!feature_on(runtime, *package, feature)) continue;
      // A wrong target ends the checks for this feature, so it reports at most one target finding.
      if (!has_target(runtime, *package)) {
        add(v, *package, feature, "", "", "target:" + runtime.game_id,
            "This feature does not support the selected stock ROM.");
        continue;
      }
      for (const std::string &requirement : feature.requirements) {
        auto [req_package, req_feature] = find_requirement(runtime, requirement);
        if (!req_package || !req_feature) {
          add(v, *package, feature, "", "", "requires:" + requirement,
              "Requires " + requirement + ", which is not installed.");
        } else if (!feature_on(runtime, *req_package, *req_feature)) {
          add(v, *package, feature, req_package->id, req_feature->id, "requires:" + requirement,
              "Requires " + requirement_display(*req_package, *req_feature) + ", which is turned off.");
        }
      }
      for (const Resource &resource : package->resources) {
        // Only this feature's required resources are checked; optional ones never fail validation.
        if (resource.feature != feature.id || !resource.required) continue;
        std::string status;
        if (!validate_resource_file(resource, resource_path(runtime, *package, feature, resource), &status))
          add(v, *package, feature, "", "", "resource:" + resource.id, status);
      }
      for (const std::string &plugin : feature.plugins) {
        const auto registered = registered_plugins().find(plugin);
        // A plugin that is registered but has a null activate counts as not provided.
        if (registered == registered_plugins().end() || !registered->second.activate) {
          add(v, *package, feature, "", "", "plugin:" + plugin, "The executable does not provide this trusted plugin.");
          continue;
        }
        // The first claimant in iteration order keeps the claim: package ids ascending, then
        // feature order.
        const auto earlier = claims.find(plugin);
        if (earlier == claims.end()) {
          claims.emplace(plugin, ResolvedPlugin{plugin, package->id, feature.id, registered->second.activate});
          continue;
        }
        // Copies: the finding texts outlive nothing, but add() may move.
        const std::string first_package = earlier->second.package, first_feature = earlier->second.feature;
        const char *kTwice = "Two enabled features claim the same trusted plugin.";
        add(v, *package, feature, first_package, first_feature, "plugin:" + plugin, kTwice);
        // The mirror finding for the first claimant. It bypasses add(), but ok is already false
        // from the line above.
        v.diagnostics.push_back({first_package, first_feature, package->id, feature.id, "plugin:" + plugin, kTwice});
      }
    }
  }
  // The claims map is ordered by plugin id, so v.plugins is ascending and holds only the first
  // claimant of each.
  for (auto &[id, claim] : claims) v.plugins.push_back(std::move(claim));
  return v;
}

// Recomputes only validation; committed is left as it was.
void refresh_validation() {
  Runtime &rt = state();
  rt.validation = validate(rt);
}

std::string wrong_rom_status_uncached(const Resource &resource, const std::string &path) {
  // The buffer is zeroed, and its last byte is forced to zero after the call, so the text is
  // terminated even when the check fills the buffer.
  char message[256] = {0};
  int verdict = mod_rom_identity_check(path.c_str(), g_rom_catalog, g_rom_catalog_count,
                                       resource.normalized_sha256.c_str(), message, sizeof message);
  message[sizeof message - 1] = 0;
  // The checker's own message is used only when it reports a nonzero verdict and actually wrote
  // text.
  if (verdict != 0 && message[0]) return message;
  return "Wrong ROM: select the original supported version";
}

bool validate_resource_file(const Resource &resource, const std::string &path, std::string *status) {
  // Keyed by the path text, and kept across calls for the whole process.
  static std::map<std::string, HashMemo> memo;
  auto result = [status](bool ok, const std::string &text) {
    if (status) *status = text;
    return ok;
  };
  const bool folder = resource_is_directory(resource);
  if (path.empty()) {
    // An empty path is acceptable only for an optional resource.
    if (!resource.required) return result(true, "Not selected");
    return result(false, folder ? "Required: select a folder" : "Required: select a file");
  }
  std::error_code ec;
  const std::filesystem::file_status kind = std::filesystem::status(path, ec);
  // A status error leaves kind as not found, so a missing file and an unreadable file both read
  // "not found".
  if (folder ? !std::filesystem::is_directory(kind) : !std::filesystem::is_regular_file(kind))
    return result(false, folder ? "Folder not found" : "File not found");
  struct stat st;
  const bool have_stat = !folder && ::stat(path.c_str(), &st) == 0;
  // A size of 0 in the resource means no size requirement.
  if (!folder && resource.size != 0 && (!have_stat || (uint64_t)st.st_size != (uint64_t)resource.size))
    return result(false, "File size does not match");
  if (!resource.normalized_sha256.empty()) {
    // A folder has no content to hash: it cannot be the ROM.
    if (!have_stat || st.st_size < 0 || (uint64_t)st.st_size > kMaxRomBytes) return result(false, "ROM size is invalid");
    HashMemo &entry = memo[path];
    // The file is hashed again when there is no hash yet or when its size or mtime changed. For
    // example, a file rewritten at the same size but with a new mtime is hashed again.
    if (entry.hash.empty() || entry.size != (uint64_t)st.st_size || entry.mtime_sec != st.st_mtim.tv_sec ||
        entry.mtime_nsec != st.st_mtim.tv_nsec) {
      std::string hash;
      if (!sha256_file(path, hash, nullptr)) {
        // Drops the entry created by memo[path] above, so no entry with an empty hash remains.
        memo.erase(path);
        return result(false, "Cannot read ROM");
      }
      // A full reset also clears the cached message, so new content gets a fresh wrong-ROM text.
      entry = HashMemo{};
      entry.size = (uint64_t)st.st_size;
      entry.mtime_sec = st.st_mtim.tv_sec;
      entry.mtime_nsec = st.st_mtim.tv_nsec;
      entry.hash = std::move(hash);
    }
    if (entry.hash == resource.normalized_sha256) return result(true, "ROM verified");
    // Callers without status skip the identity check, which costs another read of the file.
    if (!status) return false;
    if (entry.status.empty() || entry.expected != resource.normalized_sha256 ||
        entry.generation != g_rom_catalog_generation) {
      entry.status = wrong_rom_status_uncached(resource, path);
      entry.expected = resource.normalized_sha256;
      entry.generation = g_rom_catalog_generation;
    }
    return result(false, entry.status);
  }
  // Nothing here can check a SHA-1, so it is only noted.
  return result(true, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch");
}

// A resource without a shared key reads its own feature's selection, creating the entries. A
// shared key takes the user's shared path first. Otherwise it takes the first non-empty path
// chosen for any resource with that key in the selected packages, in package-id order. That path
// is stored in shared_resources, so later lookups and the saved file reuse it.
std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature, const Resource &resource) {
  if (resource.shared_key.empty()) {
    PackageSelection &ps = runtime.selection[package.id];
    if (ps.version.empty()) ps.version = package.version;
    FeatureSelection &fs = ps.features[feature.id];
    const auto found = fs.resources.find(resource.id);
    return found != fs.resources.end() ? found->second : std::string();
  }
  const auto shared = runtime.shared_resources.find(resource.shared_key);
  if (shared != runtime.shared_resources.end()) return shared->second;
  for (const auto &[package_id, versions] : runtime.packages) {
    const Package *other = selected_package(runtime, package_id);
    if (!other) continue;
    for (const Resource &candidate : other->resources) {
      if (candidate.shared_key != resource.shared_key) continue;
      PackageSelection &ps = runtime.selection[other->id];
      if (ps.version.empty()) ps.version = other->version;
      FeatureSelection &fs = ps.features[candidate.feature];
      const auto found = fs.resources.find(candidate.id);
      if (found == fs.resources.end() || found->second.empty()) continue;
      runtime.shared_resources[resource.shared_key] = found->second;
      return found->second;
    }
  }
  return std::string();
}

}  // namespace Halvex
