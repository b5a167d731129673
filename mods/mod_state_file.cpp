// The selection file state.toml in both directions. The reader is lenient:
// the file is the user's and may be hand-edited, so what it does not
// understand is skipped rather than making the mods unavailable; the first
// damaged line is reported once and the file is moved aside as
// state.toml.bak when a save replaces it. The writer publishes through the
// platform's crash-safe publish (a temporary file never followed through a
// link, pushed to the disk and renamed over the old one), so state.toml is
// replaced whole or not at all.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "mods/mod_state.h"
#include "platform/input_file.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

namespace Halvex {
namespace {

namespace fs = std::filesystem;

enum class StateSection { None, Package, Feature, Resource, Shared, Values };

struct StateReader {
  Runtime &rt;
  StateSection section = StateSection::None;
  std::string package_id, feature_id, resource_id;
  int damaged = 0;

  explicit StateReader(Runtime &runtime) : rt(runtime) {}

  void clear_cursor() { package_id.clear(), feature_id.clear(), resource_id.clear(); }
  FeatureSelection &feature_entry() { return rt.selection[package_id].features[feature_id]; }
};

// The first feature of the package's selected version that declares the
// resource id, or empty.
std::string feature_declaring(const Runtime &rt, const std::string &package_id, const std::string &resource_id) {
  const Package *package = selected_package(rt, package_id);
  if (!package) return {};
  for (const Feature &f : package->features)
    if (find_resource(*package, f.id, resource_id)) return f.id;
  return {};
}

// One key line. False when a key the section knows has a value of the wrong
// syntax; unknown keys are simply ignored.
bool apply_state_key(StateReader &r, std::string_view key, std::string_view value) {
  std::string text;
  switch (r.section) {
    case StateSection::None:
      return true;  // format_version is neither needed nor tested
    case StateSection::Package:
      if (key == "id") {
        if (!parse_string(value, text)) return false;
        r.package_id = text;
        r.rt.selection[r.package_id];
      } else if (key == "version") {
        if (!parse_string(value, text)) return false;
        if (!r.package_id.empty()) r.rt.selection[r.package_id].version = text;
      }
      return true;
    case StateSection::Feature:
      if (key == "package_id") {
        if (!parse_string(value, text)) return false;
        r.package_id = text;
        r.rt.selection[r.package_id];
      } else if (key == "id") {
        if (!parse_string(value, text)) return false;
        r.feature_id = text;
        if (!r.package_id.empty()) r.feature_entry();
      } else if (key == "enabled") {
        bool on = false;
        if (!parse_bool(value, on)) return false;
        if (!r.package_id.empty() && !r.feature_id.empty()) {
          FeatureSelection &f = r.feature_entry();
          f.enabled = on;
          f.explicit_choice = true;
        }
      }
      return true;
    case StateSection::Values:
      if (!parse_string(value, text)) return false;
      if (!r.package_id.empty() && !r.feature_id.empty()) r.feature_entry().values[std::string(key)] = text;
      return true;
    case StateSection::Resource:
      if (key == "package_id") {
        if (!parse_string(value, text)) return false;
        r.package_id = text;
        r.rt.selection[r.package_id];
      } else if (key == "feature_id") {
        if (!parse_string(value, text)) return false;
        r.feature_id = text;
        if (!r.package_id.empty()) r.feature_entry();
      } else if (key == "id") {
        if (!parse_string(value, text)) return false;
        r.resource_id = text;
        if (r.package_id.empty()) return true;
        if (r.feature_id.empty()) {
          r.feature_id = feature_declaring(r.rt, r.package_id, r.resource_id);
          if (r.feature_id.empty()) return true;
        }
        r.feature_entry().resources[r.resource_id];
      } else if (key == "path") {
        if (!parse_string(value, text)) return false;
        if (!r.package_id.empty() && !r.feature_id.empty() && !r.resource_id.empty())
          r.feature_entry().resources[r.resource_id] = text;
      }
      return true;
    case StateSection::Shared:
      if (key == "id") {
        if (!parse_string(value, text)) return false;
        r.resource_id = text;
      } else if (key == "path") {
        if (!parse_string(value, text)) return false;
        if (!r.resource_id.empty()) r.rt.shared_resources[r.resource_id] = text;
      }
      return true;
  }
  return true;
}

bool looks_like_header(std::string_view line) { return line.front() == '[' && line.back() == ']'; }

// One non-empty trimmed line; false when the line is damaged.
bool read_state_line(StateReader &r, std::string_view line) {
  if (line == "[[package]]") {
    r.section = StateSection::Package, r.clear_cursor();
  } else if (line == "[[feature]]") {
    r.section = StateSection::Feature, r.clear_cursor();
  } else if (line == "[[resource]]") {
    r.section = StateSection::Resource, r.clear_cursor();
  } else if (line == "[[shared_resource]]") {
    r.section = StateSection::Shared, r.resource_id.clear();
  } else if (line == "[feature.values]") {
    r.section = StateSection::Values;
  } else {
    const size_t eq = line.find('=');
    // Other headers are skipped quietly (a newer writer may add some); a
    // line that is neither header nor key line is damage.
    if (eq == std::string_view::npos) return looks_like_header(line);
    return apply_state_key(r, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return true;
}

void append_resources(std::string &out, const std::string &package_id, const std::string &feature_id,
                      const FeatureSelection &f) {
  for (const auto &[id, path] : f.resources) {
    if (path.empty()) continue;
    out += "\n[[resource]]\npackage_id = " + quote_toml(package_id) + "\nfeature_id = " + quote_toml(feature_id) +
           "\nid = " + quote_toml(id) + "\npath = " + quote_toml(path) + "\n";
  }
}

bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

namespace {

// state.toml is a file the player keeps: a link at its name is followed as
// the one rule lets it.
PublishStatus publish_state_file(const char *path, const void *data, size_t length, const char *backup_suffix) {
  return platform_publish_file(path, *platform_kept_file_rule(), data, length, {.backup_suffix = backup_suffix});
}

}  // namespace

PublishStatus (*mod_state_publish)(const char *path, const void *data, size_t length,
                                   const char *backup_suffix) = publish_state_file;

int read_state_text(Runtime &runtime, std::string_view text) {
  StateReader r(runtime);
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line_number++;
    const std::string_view line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (!read_state_line(r, line) && r.damaged == 0) r.damaged = line_number;
  }
  return r.damaged;
}

std::string format_state_text(const Runtime &runtime) {
  Selection chosen = runtime.temporary ? runtime.saved_selection : runtime.selection;
  if (runtime.temporary) {
    // Files picked during a temporary selection are the user's choice and
    // are kept; its enabled states and option values are not written.
    for (const auto &[package_id, ps] : runtime.selection)
      for (const auto &[feature_id, f] : ps.features) chosen[package_id].features[feature_id].resources = f.resources;
  }
  std::string out = "format_version = 1\n";
  for (const auto &[key, path] : runtime.shared_resources)
    out += "\n[[shared_resource]]\nid = " + quote_toml(key) + "\npath = " + quote_toml(path) + "\n";
  for (const auto &[package_id, ps] : chosen)
    out += "\n[[package]]\nid = " + quote_toml(package_id) + "\nversion = " + quote_toml(ps.version) + "\n";
  for (const auto &[package_id, ps] : chosen) {
    for (const auto &[feature_id, f] : ps.features) {
      out += "\n[[feature]]\npackage_id = " + quote_toml(package_id) + "\nid = " + quote_toml(feature_id) +
             "\nenabled = " + (f.enabled ? "true" : "false") + "\n";
      // Option ids are written bare, so only keys that follow the id rule
      // are written: any other key names no option, and a quote or "#" in it
      // would change how the rest of its line reads back.
      bool header = false;
      for (const auto &[option_id, value] : f.values) {
        if (!valid_id(option_id)) continue;
        if (!header) out += "\n[feature.values]\n", header = true;
        out += option_id + " = " + quote_toml(value) + "\n";
      }
      append_resources(out, package_id, feature_id, f);
    }
  }
  return out;
}

bool read_state_file(Runtime &runtime, std::string *error) {
  const fs::path path = runtime.root / "state.toml";
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return true;  // no selection yet
  FILE *f = platform_open_input(path.c_str(), "r");
  std::string text;
  bool ok = f != nullptr;
  if (ok) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    ok = !std::ferror(f);
    std::fclose(f);
  }
  if (!ok) return fail(error, "cannot read mod state");
  runtime.damaged_state_line = read_state_text(runtime, text);
  if (runtime.damaged_state_line)
    std::fprintf(stderr, "mods: state.toml line %d is damaged and was skipped; a copy is kept as state.toml.bak\n",
                 runtime.damaged_state_line);
  return true;
}

bool save_state(Runtime &runtime, std::string *error) {
  const std::string text = format_state_text(runtime);
  std::error_code ec;
  fs::create_directories(runtime.root, ec);  // a failure shows in the publish below
  const fs::path path = runtime.root / "state.toml";
  // A damaged file moves to state.toml.bak as it is replaced, so the lines
  // that were skipped are not lost; later saves leave that copy alone.
  const char *backup = runtime.damaged_state_line ? ".bak" : nullptr;
  // One publish, never remove-and-retry: a failed rename keeps the old file.
  switch (mod_state_publish(path.c_str(), text.data(), text.size(), backup)) {
    case kPublished:
      runtime.damaged_state_line = 0;
      return true;
    case kPublishCannotOpen:
      return fail(error, "cannot write mod state");
    case kPublishWriteFailed:
      return fail(error, "cannot finish writing mod state");
    case kPublishRenameFailed:
    default:
      return fail(error, std::string("cannot publish mod state: ") + std::strerror(errno));
  }
}

std::string quote_toml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c); break;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace Halvex
