/*
 * Turns features of the selected packages on and off for the host's provider calls, keeping shared
 * plugins and requirements consistent. Enabling a feature marks it on and turns off every other
 * enabled feature in the selected packages that lists a plugin it shares. It then enables its
 * unmet requirements recursively. After either kind of change, requirement_sweep turns off enabled
 * features whose requirements are off, and refresh_validation re-checks the selection. Both entry
 * points catch every exception, pass it to mod_boundary_exception and return 0.
 */
#include "mods/switch/feature_switch.h"

#include <exception>
#include <string_view>

#include "mods/mod_validate.h"
#include "runtime/coverage/coverage_capture.h"

namespace Halvex {

namespace {

// Beyond this depth a feature is still marked and its conflicts cleared, but its own requirements
// are not followed. The sweep then turns it off if one of them stays off.
constexpr uint32_t kMaxRequirementDepth = 16;

// Creates the package and feature entries on first use; the package version is recorded only when
// the entry has none yet.
FeatureSelection &touch(Runtime &runtime, const Package &package, const Feature &feature) {
  PackageSelection &ps = runtime.selection[package.id];
  if (ps.version.empty()) ps.version = package.version;
  return ps.features[feature.id];
}

// For the built-in package, the on/off state also goes to the coverage capture.
void mark(Runtime &runtime, const Package &package, const Feature &feature, bool on) {
  FeatureSelection &fs = touch(runtime, package, feature);
  fs.enabled = on;
  fs.explicit_choice = true;
  if (package.builtin) tier2_capture_set_selection(on ? 1 : 0);
}

// Any single plugin name common to both lists counts as shared.
bool shares_plugin(const Feature &a, const Feature &b) {
  for (const std::string &x : a.plugins)
    for (const std::string &y : b.plugins)
      if (x == y) return true;
  return false;
}

}  // namespace

void enable_with_requirements(Runtime &runtime, const Package &package, const Feature &feature, uint32_t depth) {
  mark(runtime, package, feature, true);
  // Covers every selected package, the feature's own included, and skips only the feature itself.
  // Each conflicting feature that is turned off is also marked as an explicit choice.
  for (const auto &[id, versions] : runtime.packages) {
    const Package *other = selected_package(runtime, id);
    if (!other) continue;
    for (const Feature &f : other->features) {
      if (other->id == package.id && f.id == feature.id) continue;
      if (shares_plugin(f, feature) && feature_on(runtime, *other, f)) mark(runtime, *other, f, false);
    }
  }
  // A requirement that is already on is not entered again, so a cycle where A requires B and B
  // requires A stops once A is marked on.
  if (depth > kMaxRequirementDepth) return;
  for (const std::string &requirement : feature.requirements) {
    auto [req_package, req_feature] = find_requirement(runtime, requirement);
    // A requirement that names no known package and feature is skipped.
    if (!req_package || !req_feature) continue;
    if (!feature_on(runtime, *req_package, *req_feature))
      enable_with_requirements(runtime, *req_package, *req_feature, depth + 1);
  }
}

void requirement_sweep(Runtime &runtime) {
  bool changed = true;
  // Turning one feature off can leave another's requirement unmet, hence the repeated passes. The
  // loop ends because each pass that changes anything turns at least one feature off and none on.
  while (changed && !runtime.packages.empty()) {
    changed = false;
    for (const auto &[id, versions] : runtime.packages) {
      const Package *package = selected_package(runtime, id);
      if (!package) continue;
      for (const Feature &feature : package->features) {
        if (!feature_on(runtime, *package, feature)) continue;
        for (const std::string &requirement : feature.requirements) {
          auto [req_package, req_feature] = find_requirement(runtime, requirement);
          if (!req_package || !req_feature) continue;
          if (!feature_on(runtime, *req_package, *req_feature)) {
            mark(runtime, *package, feature, false);
            changed = true;
            // One unmet requirement is enough to turn the feature off; the break moves on to the
            // next feature.
            break;
          }
        }
      }
    }
  }
}

}  // namespace Halvex

using namespace Halvex;

int provider_feature_enable(void *, const char *package_id, const char *feature_id, int enable) {
  try {
    // Returns 0 for a null id, an unknown package or feature, or an exception; returns 1 and
    // clears last_error on success.
    if (!package_id || !feature_id) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(*package, feature_id);
    if (!feature) return 0;
    if (enable) {
      enable_with_requirements(runtime, *package, *feature, 0);
    } else {
      // Features that require this one are not touched here; the sweep that follows turns them
      // off.
      FeatureSelection &fs = touch(runtime, *package, *feature);
      fs.enabled = false;
      fs.explicit_choice = true;
      if (package->builtin) tier2_capture_set_selection(0);
    }
    requirement_sweep(runtime);
    refresh_validation();
    runtime.last_error.clear();
    return 1;
  } catch (const std::exception &e) {
    mod_boundary_exception("provider_feature_enable", e.what());
  } catch (...) {
    mod_boundary_exception("provider_feature_enable", "unknown exception");
  }
  return 0;
}

int provider_feature_set_option(const char *package_id, const char *feature_id, const char *option_id,
                                const char *value) {
  try {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    Runtime &runtime = state();
    const Package *package = selected_package(runtime, package_id);
    if (!package) return 0;
    const Feature *feature = find_feature(*package, feature_id);
    // The option is looked up by package, feature id and option id. A rejected value leaves its
    // error text in last_error, and an accepted one is stored as given under the option's id.
    const Option *option = find_option(*package, feature_id, option_id);
    if (!feature || !option) return 0;
    std::string error;
    if (!validate_option_value(*option, value, &error)) {
      runtime.last_error = error;
      return 0;
    }
    touch(runtime, *package, *feature).values[option->id] = value;
    refresh_validation();
    runtime.last_error.clear();
    return 1;
  } catch (const std::exception &e) {
    mod_boundary_exception("provider_feature_set_option", e.what());
  } catch (...) {
    mod_boundary_exception("provider_feature_set_option", "unknown exception");
  }
  return 0;
}
