/*
 * Compares this runtime's effective feature set with a host's and can adopt the host's. render
 * writes the selection as line text, read_set parses such text into package, version, feature and
 * option items, and check walks the host's lines against the installed packages to rank the first
 * difference. adopt switches local features off and the host's on through the feature-switch
 * provider calls, then saves. The adopt entry point snapshots the selection and restores it on
 * failure or exception; the temporary-session calls keep their own snapshot in the runtime.
 */
#include "mods/switch/host_agreement.h"

#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "mods/archive/archive.h"
#include "mods/mod_validate.h"
#include "mods/switch/feature_switch.h"

using namespace Halvex;

namespace {

// check refuses to compare, with result 4, once the local text reaches this many bytes.
constexpr int kLocalSetLimit = 4096;
// A check that ends adoption early has its message cut to 95 characters before the caller's
// capacity applies.
constexpr int kAdoptMessageSize = 96;

struct SetLine {
  std::string package, version, feature;
  std::vector<std::string> items;  // runs of non-blank characters of the option part
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The loop runs one step past a trailing newline; the empty line this yields is skipped like blank
// and "(none)" lines. A line without '@', or without a '/' after it, is dropped silently. The
// package ends at the first '@', the version at the next '/', and the feature at the first space
// after that.
std::vector<SetLine> read_set(const std::string &text) {
  std::vector<SetLine> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line == "(none)") continue;
    const size_t sign = line.find('@');
    if (sign == std::string::npos) continue;
    const size_t slash = line.find('/', sign + 1);
    if (slash == std::string::npos) continue;
    SetLine l;
    l.package = line.substr(0, sign);
    l.version = line.substr(sign + 1, slash - sign - 1);
    const std::string rest = line.substr(slash + 1);
    const size_t space = rest.find(' ');
    l.feature = rest.substr(0, space);
    const std::string options = space == std::string::npos ? "" : rest.substr(space + 1);
    for (size_t i = 0; i < options.size();) {
      while (i < options.size() && is_blank(options[i])) i++;
      size_t j = i;
      while (j < options.size() && !is_blank(options[j])) j++;
      if (j > i) l.items.push_back(options.substr(i, j - i));
      i = j;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

bool cosmetic_exempt(const Package &package, const Feature &feature) {
  return claim_admissible(package, feature) && cosmetic_allowed(package);
}

// Only features that are on, in a selected non-builtin package and not cosmetic-exempt, produce a
// line. With no such feature, or an uninitialized runtime, the result is "(none)\n", never empty.
std::string render(Runtime &runtime) {
  std::string text;
  if (runtime.initialized && !runtime.selection.empty()) {
    // Copy the ids first: the feature state rule may add selection entries.
    std::vector<std::string> ids;
    for (const auto &[id, selection] : runtime.selection) ids.push_back(id);
    for (const std::string &id : ids) {
      const Package *package = selected_package(runtime, id);
      if (!package) continue;
      for (const Feature &feature : package->features) {
        if (!feature_on(runtime, *package, feature)) continue;
        if (package->builtin || cosmetic_exempt(*package, feature)) continue;
        const FeatureSelection &fs = runtime.selection[id].features[feature.id];
        text += id + "@" + runtime.selection[id].version + "/" + feature.id;
        // Each option of the feature is written, using the stored value or its default. The map
        // orders options by id, so equal choices on two peers give identical text.
        std::map<std::string, std::string> values;
        for (const Option &option : package->options) {
          if (option.feature != feature.id) continue;
          auto v = fs.values.find(option.id);
          values[option.id] = v != fs.values.end() ? v->second : option.default_value;
        }
        for (const auto &[option, value] : values) text += " " + option + "=" + value;
        text += "\n";
      }
    }
  }
  return text.empty() ? "(none)\n" : text;
}

// Copies at most capacity-1 bytes and always terminates, so with capacity 4 "hello" becomes "hel".
// A null buffer or a capacity of zero or less writes nothing.
void write_message(char *buffer, int capacity, const std::string &text) {
  if (!buffer || capacity <= 0) return;
  const size_t n = std::min(text.size(), (size_t)capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

int end_with(char *buffer, int capacity, const std::string &message, int result) {
  write_message(buffer, capacity, message);
  return result;
}

const Package *installed_version(const Runtime &runtime, const std::string &id, const std::string &version) {
  auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end()) return nullptr;
  auto package = versions->second.find(version);
  return package == versions->second.end() ? nullptr : &package->second;
}

// A null set ends at 3 and an oversized local set at 4 before any comparison; identical text gives
// 0. Otherwise the first host line that cannot be met here decides: 1 for a package with no
// installed version, 2 for a version not installed, and 3 for a missing feature, a missing option
// or a refused value.
int check(const char *set, std::string &message) {
  Runtime &runtime = state();
  if (!set) return message = "no set supplied", 3;
  const std::string local = render(runtime);
  if (local.size() >= (size_t)kLocalSetLimit) return message = "local mod set too large to compare", 4;
  const std::string host = set;
  if (host == local) return message.clear(), 0;
  for (const SetLine &line : read_set(host)) {
    auto versions = runtime.packages.find(line.package);
    if (versions == runtime.packages.end() || versions->second.empty())
      return message = "missing mod: " + line.package, 1;
    const Package *package = installed_version(runtime, line.package, line.version);
    if (!package) return message = line.package + " needs version " + line.version, 2;
    bool has_feature = false;
    for (const Feature &f : package->features) has_feature = has_feature || f.id == line.feature;
    if (!has_feature) return message = line.package + " has no feature " + line.feature, 3;
    for (const std::string &item : line.items) {
      const size_t equals = item.find('=');
      if (equals == std::string::npos) continue;
      const std::string option_id = item.substr(0, equals), value = item.substr(equals + 1);
      const Option *option = find_option(*package, line.feature, option_id);
      if (!option) return message = line.package + " has no option " + option_id, 3;
      std::string error;
      if (!validate_option_value(*option, value, &error))
        return message = option_id + "=" + value + " not available here", 3;
    }
  }
  // Every host line can be met here, yet the texts differ, so adoption can proceed.
  return message = "your selection differs; match the host's", 3;
}

// Switches off, switches on and saves; the message on failure.
int adopt(Runtime &runtime, const std::string &host, std::string &message) {
  // Ids are copied first because switching features can add selection entries during the loop.
  std::vector<std::string> ids;
  for (const auto &[id, selection] : runtime.selection) ids.push_back(id);
  for (const std::string &id : ids) {
    const Package *package = selected_package(runtime, id);
    if (!package || package->builtin) continue;
    // The return value is ignored, so a feature that fails to switch off does not stop adoption.
    for (const Feature &feature : package->features)
      if (!cosmetic_exempt(*package, feature)) provider_feature_enable(nullptr, id.c_str(), feature.id.c_str(), 0);
  }
  for (const SetLine &line : read_set(host)) {
    // The host's version is selected before enabling, so the enable looks up the feature in that
    // version. A version that is not installed leaves the selection unchanged.
    if (installed_version(runtime, line.package, line.version)) runtime.selection[line.package].version = line.version;
    if (!provider_feature_enable(nullptr, line.package.c_str(), line.feature.c_str(), 1))
      return message = "could not enable " + line.package + "/" + line.feature, 3;
    for (const std::string &item : line.items) {
      const size_t equals = item.find('=');
      if (equals == std::string::npos) continue;
      const std::string option = item.substr(0, equals), value = item.substr(equals + 1);
      if (!provider_feature_set_option(line.package.c_str(), line.feature.c_str(), option.c_str(), value.c_str()))
        return message = "could not set " + item, 3;
    }
  }
  std::string error;
  // The save happens only once every line is applied.
  if (!save_state(runtime, &error)) {
    message = !runtime.last_error.empty() ? runtime.last_error : "could not save the adopted settings";
    return 3;
  }
  return message.clear(), 0;
}

// An exception ends check and adopt with 3 (never 0, which means
// identical) and the runtime's last error as the message.
int exception_result(const char *entry, const char *detail, char *buffer, int capacity) {
  mod_boundary_exception(entry, detail);
  // This guard keeps a throw while writing the message from escaping the C boundary.
  try {
    write_message(buffer, capacity, state().last_error);
  } catch (...) {
  }
  return 3;
}

}  // namespace

// Returns the full length even when the text is cut, so a caller can compare it with the capacity
// and retry with a larger buffer. render never returns empty text, so 0 means an exception.
int snes_mod_runtime_effective_set_c(char *buffer, int capacity) {
  try {
    const std::string text = render(state());
    write_message(buffer, capacity, text);
    return (int)text.size();
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_effective_set_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_effective_set_c", "unknown exception");
  }
  return 0;
}

int snes_mod_runtime_check_set_c(const char *set, char *buffer, int capacity) {
  try {
    std::string message;
    const int result = check(set, message);
    return end_with(buffer, capacity, message, result);
  } catch (const std::exception &e) {
    return exception_result("snes_mod_runtime_check_set_c", e.what(), buffer, capacity);
  } catch (...) {
    return exception_result("snes_mod_runtime_check_set_c", "unknown exception", buffer, capacity);
  }
}

int snes_mod_runtime_adopt_set_c(const char *set, char *buffer, int capacity) {
  Runtime &runtime = state();
  Selection before;
  bool started = false;
  try {
    std::string message;
    const int checked = check(set, message);
    // Only 3 leads on to adoption: 0 needs nothing, and 1, 2 or 4 name something adoption cannot
    // supply. A 3 caused by a missing feature or option still proceeds, fails inside adopt and is
    // rolled back.
    if (checked != 3 || !set) {
      if (message.size() > (size_t)kAdoptMessageSize - 1) message.resize(kAdoptMessageSize - 1);
      return end_with(buffer, capacity, message, checked);
    }
    // started tells the catch blocks that the selection may already be changed.
    before = runtime.selection;
    started = true;
    const int result = adopt(runtime, set, message);
    if (result != 0) {
      // Put the starting selection back so that no later save stores half
      // of the host's set.
      runtime.selection = before;
      refresh_validation();
    }
    return end_with(buffer, capacity, message, result);
  } catch (const std::exception &e) {
    if (started) {
      try {
        runtime.selection = before;
        refresh_validation();
      } catch (...) {
      }
    }
    return exception_result("snes_mod_runtime_adopt_set_c", e.what(), buffer, capacity);
  } catch (...) {
    if (started) {
      try {
        runtime.selection = before;
        refresh_validation();
      } catch (...) {
      }
    }
    return exception_result("snes_mod_runtime_adopt_set_c", "unknown exception", buffer, capacity);
  }
}

int snes_mod_runtime_begin_temporary_c(void) {
  try {
    Runtime &runtime = state();
    if (!runtime.initialized) return 0;
    // A second begin keeps the first snapshot, so that snapshot is the one restored.
    if (runtime.temporary) return 1;
    runtime.saved_selection = runtime.selection;
    runtime.temporary = true;
    return 1;
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_begin_temporary_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_begin_temporary_c", "unknown exception");
  }
  return 0;
}

void snes_mod_runtime_end_temporary_c(void) {
  try {
    Runtime &runtime = state();
    if (!runtime.temporary) return;
    // The saved selection returns, but each feature's current resources are copied into it, so
    // resource choices made during the session survive.
    Selection restored = runtime.saved_selection;
    for (const auto &[package_id, ps] : runtime.selection) {
      for (const auto &[feature_id, fs] : ps.features) {
        // A missing saved entry is created: empty version, off, not explicit.
        restored[package_id].features[feature_id].resources = fs.resources;
      }
    }
    runtime.selection = std::move(restored);
    runtime.saved_selection.clear();
    runtime.temporary = false;
    runtime.committed = Validation();
    runtime.cosmetic_allow.clear();
    refresh_validation();
  } catch (const std::exception &e) {
    mod_boundary_exception("snes_mod_runtime_end_temporary_c", e.what());
  } catch (...) {
    mod_boundary_exception("snes_mod_runtime_end_temporary_c", "unknown exception");
  }
}
