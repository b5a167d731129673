// Cosmetic claims: a presentation-only feature is exempt from the host
// agreement only when its claim is admissible (presentation plugins of this
// build, nothing shipped but manifests) and the host's allowlist names the
// package version, optionally pinned to its digest.
#include <cstdio>
#include <exception>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"
#include "mods/mod_registry.h"

using namespace Halvex;

namespace Halvex {
namespace {

namespace fs = std::filesystem;

// True when every regular file below dir, at any depth, is named manifest.toml. Directories are
// allowed and an empty tree passes, but any error opening or walking the tree fails it. An entry
// whose type cannot be read counts as not regular.
bool only_manifests(const fs::path &dir) {
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
  if (ec) return false;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code kind;
    if (fs::is_regular_file(it->path(), kind) && it->path().filename() != "manifest.toml") return false;
  }
  return !ec;
}

// Folds only ASCII A to Z, so a pin written in uppercase hex matches a lowercase digest.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// A claim stands only when the feature is marked presentation_only, every plugin it names is
// registered with an activate function and the presentation mark, and the package directory holds
// nothing but manifests; a feature naming no plugins passes the plugin step.
bool claim_admissible(const Package &package, const Feature &feature) {
  if (!feature.presentation_only) return false;
  const auto &plugins = registered_plugins();
  for (const std::string &plugin : feature.plugins) {
    const auto found = plugins.find(plugin);
    if (found == plugins.end() || !found->second.activate || !found->second.presentation) {
      std::fprintf(stderr,
                   "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as "
                   "presentation -- the claim is refused and the feature is treated as simulation-affecting\n",
                   package.id.c_str(), feature.id.c_str(), plugin.c_str());
      return false;
    }
  }
  Runtime &rt = state();
  const std::string key = package.id + "@" + package.version;
  auto cached = rt.claim_cache.find(key);
  // The directory walk runs once per id@version and is kept in the runtime's claim_cache; a
  // refusal is still logged on every call.
  if (cached == rt.claim_cache.end()) cached = rt.claim_cache.emplace(key, only_manifests(package.dir)).first;
  if (!cached->second)
    std::fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
                 package.id.c_str());
  return cached->second;
}

// The allowlist is a ';'-separated list of id@version entries, each optionally followed by '#' and
// a digest, with spaces trimmed; a package with an empty id or version is never allowed.
bool cosmetic_allowed(const Package &package) {
  const Runtime &rt = state();
  if (rt.cosmetic_allow.empty() || package.id.empty() || package.version.empty()) return false;
  const std::string key = package.id + "@" + package.version;
  const std::string allow = rt.cosmetic_allow;  // a digest computation cannot change what is walked
  size_t start = 0;
  // The <= lets the text after the last ';' be read too: "a@1;b@2" yields "a@1" then "b@2", and a
  // trailing ';' yields an empty entry that is skipped.
  while (start <= allow.size()) {
    size_t end = allow.find(';', start);
    if (end == std::string::npos) end = allow.size();
    const std::string_view entry = trim(std::string_view(allow).substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    const size_t hash = entry.find('#');
    const std::string_view entry_key = trim(entry.substr(0, hash));
    const std::string_view pin = hash == std::string_view::npos ? std::string_view() : trim(entry.substr(hash + 1));
    if (entry_key != key) continue;
    if (pin.empty()) return true;
    std::string digest;
    // A pin that cannot be checked refuses outright; a later unpinned entry
    // must not undo it.
    if (!package_digest(package.id, package.version, digest)) return false;
    // A pin that does not match moves on to later entries, so a later entry for the same key can
    // still allow the package.
    if (same_ignoring_case(pin, digest)) return true;
  }
  return false;
}

}  // namespace Halvex

// A null allowlist is stored as empty, which exempts nothing; setting the same text again changes
// and logs nothing. Exceptions are reported here and go no further.
void snes_mod_runtime_set_cosmetic_allow_c(const char *allowlist) {
  try {
    Runtime &rt = state();
    const std::string text = allowlist ? allowlist : "";
    if (text == rt.cosmetic_allow) return;
    rt.cosmetic_allow = text;
    std::fprintf(stderr, "mods: cosmetic allowlist = %s\n", text.empty() ? "(nothing exempt)" : text.c_str());
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_set_cosmetic_allow_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_set_cosmetic_allow_c", "unknown exception");
  }
}

uint32_t snes_mod_runtime_get_cosmetic_allow_c(char *out, uint32_t out_capacity) {
  try {
    const Runtime &rt = state();
    archive_copy_out(out, out_capacity, rt.cosmetic_allow);
    // Returns the full length even when the copy was cut short, so a caller can compare it with
    // its capacity.
    return (uint32_t)rt.cosmetic_allow.size();
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_get_cosmetic_allow_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_get_cosmetic_allow_c", "unknown exception");
  }
  return 0;
}

namespace {

// Both reports walk the selection in package id order over the features
// that are on; the selection map may grow underneath (the feature state rule
// creates entries), so the ids are taken first.
template <typename Row>
std::string report(Row row) {
  Runtime &rt = state();
  std::string text;
  // Before the runtime is initialized, both reports are empty.
  if (!rt.initialized) return text;
  std::vector<std::string> ids;
  for (const auto &[id, selection] : rt.selection) ids.push_back(id);
  for (const std::string &id : ids) {
    // Ids whose selection names no package are skipped.
    const Package *p = selected_package(rt, id);
    if (!p) continue;
    for (const Feature &f : p->features) {
      if (!archive_feature_on(rt, *p, f)) continue;
      // When a row function returns true, the walk stops at that package's first qualifying
      // feature.
      if (row(rt, id, *p, f, text)) break;
    }
  }
  return text;
}

uint32_t hand_out(const std::string &text, char *out, uint32_t capacity) {
  archive_copy_out(out, capacity, text);
  // Returns the full text length, not the part that fit.
  return (uint32_t)text.size();
}

}  // namespace

uint32_t snes_mod_runtime_exempted_packages_c(char *out, uint32_t out_capacity) {
  try {
    const std::string text = report([](Runtime &, const std::string &, const Package &p, const Feature &f,
                                       std::string &rows) {
      // Builtin packages are listed without a check; any other package needs one feature whose
      // claim is admissible and whose version the allowlist admits.
      if (!p.builtin && !(claim_admissible(p, f) && cosmetic_allowed(p))) return false;
      std::string digest;
      // Builtin rows, and rows whose digest cannot be computed, end with an empty digest after
      // '#'.
      if (!p.builtin) package_digest(p.id, p.version, digest);
      rows += p.id + "@" + p.version + "#" + digest + "\n";
      return true;  // one row per package
    });
    return hand_out(text, out, out_capacity);
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_exempted_packages_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_exempted_packages_c", "unknown exception");
  }
  return 0;
}

uint32_t snes_mod_runtime_unapproved_cosmetics_c(char *out, uint32_t out_capacity) {
  try {
    const std::string text = report([](Runtime &rt, const std::string &id, const Package &p, const Feature &f,
                                       std::string &rows) {
      // Lists each admissible cosmetic feature the allowlist does not admit, as
      // id@version/feature, with the version taken from the selection entry.
      if (claim_admissible(p, f) && !cosmetic_allowed(p))
        rows += id + "@" + rt.selection[id].version + "/" + f.id + "\n";
      return false;  // every qualifying feature
    });
    return hand_out(text, out, out_capacity);
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_unapproved_cosmetics_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_unapproved_cosmetics_c", "unknown exception");
  }
  return 0;
}
