// Publication of the declared variants, the commit of the user's selection
// against the resolved ROM, plugin activation and the host's flat control
// entry points.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coprocessors/msu1.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_validate.h"
#include "mods/variant_registry.h"

namespace Halvex {
namespace {

// 64 hex digits, either case, into 32 bytes; false when the text stops
// parsing early.
bool parse_digest(const std::string &text, uint8_t out[32]) {
  if (text.size() != 64) return false;
  for (size_t i = 0; i < 64; i++) {
    const char c = text[i];
    int nibble;
    if (c >= '0' && c <= '9') nibble = c - '0';
    else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    else return false;
    if (i % 2 == 0) out[i / 2] = (uint8_t)(nibble << 4);
    else out[i / 2] |= (uint8_t)nibble;
  }
  return true;
}

// Copies a key text into a descriptor field; false when it does not fit.
template <size_t N>
bool put(char (&field)[N], const std::string &text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

void publish_row(const Package &package, const VariantRow &row) {
  SnesVariantDescriptor d;
  std::memset(&d, 0, sizeof d);
  std::snprintf(d.display_name, sizeof d.display_name, "%s", row.display_name.c_str());
  std::string patch_path;
  if (!row.patch.empty()) {
    for (const PatchRow &patch : package.patches) {
      if (patch.feature != row.feature || patch.id != row.patch) continue;
      patch_path = (package.dir / patch.file).string();
      d.has_patched_sha256 = 0;
      if (patch.target_sha256.size() == 64) d.has_patched_sha256 = parse_digest(patch.target_sha256, d.patched_sha256);
    }
  }
  // A cut id, module, namespace, group or path would name something else:
  // the row is refused whole. Only the display name is cut.
  if (!put(d.id, row.id) || !put(d.module_id, row.module) || !put(d.save_namespace, row.save_namespace) ||
      !put(d.selector_group, row.selector_group) || !put(d.package_id, package.id) ||
      !put(d.feature_id, row.feature) || !put(d.source_rom_resource, row.source_rom) ||
      !put(d.patch_path, patch_path)) {
    std::fprintf(stderr, "[variant] '%s' has a field too long for the registry; dropped\n", row.id.c_str());
    return;
  }
  d.selector_order = (int32_t)row.selector_order;
  d.selector_enabled = row.has_selector_wram ? 1 : 0;
  d.selector_wram_address = row.selector_wram_address;
  d.selector_wram_value = row.selector_wram_value;
  if (!row.source_rom.empty()) {
    const Resource *source = find_resource(package, row.feature, row.source_rom);
    if (source && source->sha256.size() == 64) d.has_source_sha256 = parse_digest(source->sha256, d.source_sha256);
  }
  const size_t pokes = std::min(row.boot_pokes.size(), (size_t)kBootPolicyWrites);
  for (size_t i = 0; i < pokes; i++)
    d.boot_policy.writes[i] = BootWrite{row.boot_pokes[i].address, row.boot_pokes[i].value};
  d.boot_policy.count = (uint32_t)pokes;
  d.boot_policy.start_pc = row.boot_entry;
  snes_variant_register_declared(&d);
}

// Whether any feature of an installed package other than the built-in one
// is on: those are the ones that target and patch the expected ROM.
bool package_feature_on(Runtime &runtime) {
  for (const auto &[package_id, versions] : runtime.packages) {
    const Package *package = selected_package(runtime, package_id);
    if (!package || package->builtin) continue;
    for (const Feature &feature : package->features)
      if (feature_on(runtime, *package, feature)) return true;
  }
  return false;
}

bool commit_fail(Runtime &rt, std::string *error) {
  if (error) *error = rt.last_error;
  return false;
}

}  // namespace

void publish_variants(Runtime &runtime) {
  snes_variant_clear_declared();
  for (const auto &[package_id, versions] : runtime.packages) {
    const Package *package = selected_package(runtime, package_id);
    if (!package) continue;
    for (const VariantRow &row : package->variants) publish_row(*package, row);
  }
}

bool mod_runtime_commit(const std::string &rom_path, std::string *error) {
  Runtime &rt = state();
  if (!rt.initialized) return true;
  if (!rom_path.empty()) {
    std::string digest;
    if (!sha256_file(rom_path, digest, &rt.last_error)) return commit_fail(rt, error);
    // Packages target and patch the expected dump; without one of their
    // features on, a dump the user accepted at the launcher still plays.
    if (digest != rt.rom_sha256 && package_feature_on(rt)) {
      rt.last_error = "The selected ROM does not match this mod catalog target.";
      return commit_fail(rt, error);
    }
  }
  rt.validation = validate(rt);
  if (!rt.validation.ok) {
    rt.last_error = "Resolve the highlighted mod conflicts before Play.";
    return commit_fail(rt, error);
  }
  std::string save_error;
  // The choices stay in memory for this run; a read-only install still starts.
  if (!save_state(rt, &save_error)) std::fprintf(stderr, "mods: selection not saved: %s\n", save_error.c_str());
  rt.committed = rt.validation;

  std::string pack;
  for (const auto &[package_id, versions] : rt.packages) {
    const Package *package = selected_package(rt, package_id);
    if (!package) continue;
    for (const Feature &feature : package->features) {
      if (!feature_on(rt, *package, feature)) continue;
      for (const Resource &resource : package->resources) {
        if (resource.feature != feature.id || resource.identity != "snes.msu1.pack") continue;
        const std::string path = resource_path(rt, *package, feature, resource);
        std::string status;
        if (!validate_resource_file(resource, path, &status)) {
          rt.last_error = status;
          return commit_fail(rt, error);
        }
        if (pack.empty()) pack = path;
      }
    }
  }
  // The chip starts from the pack when the console is built next.
  if (!msu1_set_pack(pack.c_str())) {
    rt.last_error = "the MSU-1 pack's path is too long";
    return commit_fail(rt, error);
  }
  publish_variants(rt);
  rt.last_error.clear();
  return true;
}

void mod_runtime_activate_plugins() {
  Runtime &rt = state();
  if (!rt.initialized) return;
  registry_clear_run_callbacks();
  // Copies: a callback may register more callbacks while the list is walked.
  const std::vector<SnesModCallbackFn> resets = reset_callbacks();
  for (SnesModCallbackFn reset : resets) reset();
  const std::vector<ResolvedPlugin> plugins = rt.committed.plugins;
  for (const ResolvedPlugin &plugin : plugins)
    if (plugin.activate) plugin.activate();
}

}  // namespace Halvex

using namespace Halvex;

void snes_mod_runtime_set_rom_catalog_c(const RomRevision *rows, int count) {
  g_rom_catalog = count >= 1 ? rows : nullptr;
  g_rom_catalog_count = count >= 1 && rows ? count : 0;
  g_rom_catalog_generation++;
}

int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256) {
  try {
    return mod_runtime_initialize(root ? root : "mods", game_id ? game_id : "", rom_sha256 ? rom_sha256 : "",
                                  nullptr)
               ? 1
               : 0;
  } catch (...) {
    mod_boundary_report("snes_mod_runtime_initialize_c");
    return 0;
  }
}

int snes_mod_runtime_commit_c(const char *rom_path) {
  try {
    return mod_runtime_commit(rom_path ? rom_path : "", nullptr) ? 1 : 0;
  } catch (...) {
    mod_boundary_report("snes_mod_runtime_commit_c");
    return 0;
  }
}

void snes_mod_runtime_activate_plugins_c(void) {
  try {
    mod_runtime_activate_plugins();
  } catch (...) {
    mod_boundary_report("snes_mod_runtime_activate_plugins_c");
  }
}

const char *snes_mod_runtime_last_error_c(void) {
  try {
    return state().last_error.c_str();
  } catch (...) {
    mod_boundary_report("snes_mod_runtime_last_error_c");
    return "";
  }
}
