// The runtime singleton, initialisation, the package scan with the built-in
// diagnostics package, the selection lookups and the boundary report.
#include "mods/mod_state.h"
#include "mods/mod_validate.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

#include "mods/archive/archive.h"

namespace Halvex {
namespace {

namespace fs = std::filesystem;

// Builds the diagnostics package anew on each scan. The builtin flag is what feature_on checks to
// route this package's on/off state through the capture switch instead of returning the selection
// alone.
Package builtin_package(const Runtime &runtime) {
  Package p;
  p.builtin = true;
  p.id = kBuiltinPackageId;
  p.version = kBuiltinPackageVersion;
  p.name = "Developer diagnostics";
  p.author = "halvex";
  p.description = "Local diagnostics shared by every SNES game.";
  // Its target is the running game itself, so it always fits.
  p.targets.push_back({runtime.game_id, runtime.rom_sha256});
  // The package's only feature. Its id is the key under which the selection file stores its
  // enabled state.
  Feature capture;
  capture.id = "capture";
  capture.name = "Coverage Capture";
  capture.group = "Developer";
  capture.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
      "and on exit.";
  p.features.push_back(std::move(capture));
  return p;
}

// The directories directly under `dir` (links followed), in name order so
// that the broken manifest a scan reports is the same on every run.
bool list_directories(const fs::path &dir, std::vector<fs::path> &out, std::error_code &ec) {
  out.clear();
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  // increment(ec) reports a failure during the listing through ec instead of throwing; the check
  // after the loop turns that into a false return.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A separate error code, so an entry whose status cannot be read is left out instead of
    // failing the whole listing. is_directory follows links here.
    std::error_code kind;
    if (it->is_directory(kind)) out.push_back(it->path());
  }
  if (ec) return false;
  // Byte order of the names. For example "B" sorts before "a".
  std::sort(out.begin(), out.end(),
            [](const fs::path &a, const fs::path &b) { return a.filename().string() < b.filename().string(); });
  return true;
}

// error may be null. Returning false lets call sites write `return fail(...)`.
bool fail(std::string *error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// A function-local static, built on the first call. mod_runtime_initialize assigns a fresh Runtime
// into it rather than replacing the object, so references taken from state() stay valid.
Runtime &state() {
  static Runtime runtime;
  return runtime;
}

// packages is cleared first, so a failed scan leaves only the versions read before the failure,
// and without the built-in package.
bool scan(Runtime &runtime, std::string *error) {
  runtime.packages.clear();
  const fs::path packages_dir = runtime.root / "packages";
  std::error_code ec;
  // Creates root/packages when it is absent; an existing directory is not an error.
  fs::create_directories(packages_dir, ec);
  if (ec) return fail(error, "cannot create mods directory: " + ec.message());

  std::vector<fs::path> package_dirs, version_dirs;
  if (!list_directories(packages_dir, package_dirs, ec))
    return fail(error, "cannot scan mods directory: " + ec.message());
  for (const fs::path &package_dir : package_dirs) {
    if (!list_directories(package_dir, version_dirs, ec))
      return fail(error, "cannot scan mods directory: " + ec.message());
    for (const fs::path &version_dir : version_dirs) {
      const fs::path manifest = version_dir / "manifest.toml";
      std::error_code kind;
      if (!fs::is_regular_file(manifest, kind)) continue;
      Package package;
      // One unreadable manifest fails the whole scan. Because the listing is in name order, the
      // same manifest is reported on every run.
      if (!read_manifest(manifest, package, error)) return false;
      // Names must match exactly. For example packages/foo/1.0.0 holding version "1.0" is refused.
      if (package.id != package_dir.filename().string() || package.version != version_dir.filename().string())
        return fail(error, "package directory does not match manifest: " + manifest.string());
      // Refused here because the built-in entry written after the loop would otherwise overwrite
      // it without a word.
      if (package.id == kBuiltinPackageId)
        return fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
      package.dir = version_dir;
      // Copied first: since C++17 the right side of `=` is evaluated before the subscripts, so
      // package.id would already be moved-from when read.
      std::string id = package.id, version = package.version;
      runtime.packages[id][version] = std::move(package);
    }
  }
  // Written after the loop, so a successful scan always holds the built-in package under its fixed
  // version.
  runtime.packages[std::string(kBuiltinPackageId)][std::string(kBuiltinPackageVersion)] = builtin_package(runtime);
  return true;
}

bool mod_runtime_initialize(const fs::path &root, const std::string &game_id, const std::string &rom_sha256,
                            std::string *error) {
  Runtime &rt = state();
  // Resets every field, including caches, selection and initialized, before anything can fail.
  rt = Runtime{};
  rt.root = root;
  rt.game_id = game_id;
  rt.rom_sha256 = rom_sha256;
  // Root and identity are stored before this check, so a failed call still leaves them set, with
  // initialized false.
  if (game_id.empty() || !valid_sha256(rom_sha256)) {
    // Kept in last_error too, so that the host's "mods: unavailable" line
    // names the reason.
    rt.last_error = "invalid SNES mod target identity";
    return fail(error, rt.last_error);
  }
  // An install cut short (crash, power loss) leaves its transient entries.
  archive_remove_leftovers(root);
  // Scan and read write straight into last_error, which is then copied to the caller.
  if (!scan(rt, &rt.last_error)) return fail(error, rt.last_error);
  // Runs after the scan: a resource entry without feature_id is resolved through selected_package
  // against the scanned packages.
  if (!read_state_file(rt, &rt.last_error)) return fail(error, rt.last_error);
  // validate also writes default enabled states into the selection, through feature_on.
  rt.validation = validate(rt);
  publish_variants(rt);
  // Only reached when every step succeeded; last_error is emptied to match.
  rt.initialized = true;
  rt.last_error.clear();
  return true;
}

const Package *selected_package(const Runtime &runtime, std::string_view package_id) {
  const auto versions = runtime.packages.find(std::string(package_id));
  // An id with no installed versions gives null.
  if (versions == runtime.packages.end() || versions->second.empty()) return nullptr;
  const auto chosen = runtime.selection.find(std::string(package_id));
  // An empty version means none was chosen. A chosen version that is not installed falls through
  // to the greatest one.
  if (chosen != runtime.selection.end() && !chosen->second.version.empty()) {
    const auto installed = versions->second.find(chosen->second.version);
    if (installed != versions->second.end()) return &installed->second;
  }
  // Byte order, not numeric order: 1.9.0 sorts after 1.10.0.
  return &versions->second.rbegin()->second;
}

std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option) {
  // Unlike selected_package this writes: operator[] creates the package and feature entries, and
  // an unset version is pinned to this package's version.
  PackageSelection &ps = runtime.selection[package.id];
  if (ps.version.empty()) ps.version = package.version;
  const FeatureSelection &chosen = ps.features[feature.id];
  const auto value = chosen.values.find(option.id);
  return value != chosen.values.end() ? value->second : option.default_value;
}

// "a/x" gives package "a" and feature "x". "a" alone, where substr(0, npos) takes the whole text,
// gives the package with a null feature, which validate reports as not installed.
std::pair<const Package *, const Feature *> find_requirement(const Runtime &runtime, std::string_view requirement) {
  const size_t slash = requirement.find('/');
  const std::string_view package_id = requirement.substr(0, slash);
  const Package *package = selected_package(runtime, package_id);
  if (!package || slash == std::string_view::npos) return {package, nullptr};
  return {package, find_feature(*package, requirement.substr(slash + 1))};
}

void mod_boundary_exception(const char *entry, const char *detail) {
  // Null arguments get fixed texts, so fprintf never receives a null %s.
  if (!entry) entry = "mods";
  if (!detail) detail = "unknown exception";
  std::fprintf(stderr, "mods: %s failed: %s\n", entry, detail);
  // Building the string may throw bad_alloc; the catch-all keeps this function from throwing.
  try {
    state().last_error = std::string("Mods are unavailable: ") + detail;
  } catch (...) {
    // Out of memory while reporting: the line above is all that can be said.
  }
}

void mod_boundary_report(const char *entry) {
  try {
    // Rethrows the exception being handled; with none active, std::terminate is called.
    // std::exception is caught first so that its what() text is kept.
    throw;
  } catch (const std::exception &e) {
    mod_boundary_exception(entry, e.what());
  } catch (...) {
    mod_boundary_exception(entry, "unknown exception");
  }
}

}  // namespace Halvex
