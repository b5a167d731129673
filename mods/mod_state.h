// The mod runtime's one process-wide state record, its initialisation (reset,
// package scan, the user's selection file), the selection file in both
// directions, the lookups that combine installed packages with the selection,
// and the boundary report every flat entry point uses for exceptions.
//
// Layout of the mods root: packages/<id>/<version>/manifest.toml for each
// installed version, state.toml for the selection (its temporary file while
// it is written, state.toml.bak when a damaged selection file was set aside).
//
// Main thread only. The singleton is built on first use by state().
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mods/mod_package.h"
#include "platform/publish.h"

namespace Halvex {

inline constexpr std::string_view kBuiltinPackageId = "halvex.diagnostics.coverage";
inline constexpr std::string_view kBuiltinPackageVersion = "1.0.0";

// One finding of a validation run.
struct Diagnostic {
  std::string package;
  std::string feature;
  std::string other_package;  // the other party, empty when there is none
  std::string other_feature;
  std::string key;  // "target:", "requires:", "resource:" or "plugin:" + subject
  std::string message;
};

// A plugin an enabled feature claims and the executable provides.
struct ResolvedPlugin {
  std::string plugin;
  std::string package;
  std::string feature;
  void (*activate)(void) = nullptr;
};

// The result of validating the selection. Assignment from a temporary copies
// the flag and takes over both lists.
struct Validation {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;   // in the order found
  std::vector<ResolvedPlugin> plugins;   // ascending plugin id
};

struct FeatureSelection {
  bool enabled = false;
  // The enabled state was chosen (by the selection file or a caller) rather
  // than taken from the feature's default_enabled.
  bool explicit_choice = false;
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> path text
};

struct PackageSelection {
  std::string version;  // empty when no version was chosen
  std::map<std::string, FeatureSelection> features;
};

using Selection = std::map<std::string, PackageSelection>;
using PackageVersions = std::map<std::string, Package>;  // version text -> package

struct Runtime {
  std::filesystem::path root;
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, PackageVersions> packages;  // the built-in package included
  Selection selection;
  Selection saved_selection;  // kept while a temporary selection is active
  bool temporary = false;
  std::map<std::string, std::string> shared_resources;  // shared key -> path
  Validation validation;
  Validation committed;  // its resolved plugins are the ones activated
  std::string last_error;
  bool initialized = false;
  std::string cosmetic_allow;
  std::map<std::string, std::string> digest_cache;
  std::map<std::string, bool> claim_cache;
  // Line of the first damaged line of state.toml as read (0: none). While it
  // is set, the next save moves the old file to state.toml.bak, so the part
  // that was skipped is not lost when the file is replaced.
  int damaged_state_line = 0;
};

Runtime &state();

// Resets the singleton, checks the target identity, scans the packages and
// reads state.toml. Validation and variant publication hook in at the end.
bool mod_runtime_initialize(const std::filesystem::path &root, const std::string &game_id,
                            const std::string &rom_sha256, std::string *error);
// Refills runtime.packages from root/packages plus the built-in package.
bool scan(Runtime &runtime, std::string *error);
// Writes root/state.toml through a temporary file, replacing it as a whole.
bool save_state(Runtime &runtime, std::string *error);

// The lenient selection-file reader over text in memory: unknown headers,
// keys and values of the wrong syntax are skipped. Returns the number of the
// first damaged line (neither header nor key line, or a known key whose value
// fails its syntax), 0 when there is none.
int read_state_text(Runtime &runtime, std::string_view text);
// The selection file text that save_state writes (the temporary-selection
// rule applied).
std::string format_state_text(const Runtime &runtime);
// Reads root/state.toml when present, reporting a damaged file once on
// standard error. False with "cannot read mod state" when it exists but
// cannot be read.
bool read_state_file(Runtime &runtime, std::string *error);

// The selected version of a package: the one named by the selection when it
// is installed, else the greatest installed version text in byte order.
const Package *selected_package(const Runtime &runtime, std::string_view package_id);
// The selected value of an option, else its default; creates the selection
// entries on the way.
std::string option_value(Runtime &runtime, const Package &package, const Feature &feature, const Option &option);
// "package/feature" resolved against the selected versions.
std::pair<const Package *, const Feature *> find_requirement(const Runtime &runtime, std::string_view requirement);

// The publish of state.toml; tests swap it to make the publish fail.
// platform_publish_file by the rule of a file the player keeps unless
// replaced.
extern PublishStatus (*mod_state_publish)(const char *path, const void *data, size_t length,
                                          const char *backup_suffix);

// Whole-file read of at most 256 MiB.
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &bytes, std::string *error);
// SHA-256 of a file as 64 lowercase hex digits, a 512-byte copier header
// (size modulo 1024 is 512) skipped.
bool sha256_file(const std::filesystem::path &path, std::string &hex, std::string *error);
// A TOML basic string that parse_string reads back exactly.
std::string quote_toml(std::string_view text);

// Reports an exception caught at a flat entry point: one line on standard
// error and "Mods are unavailable: " + detail in last_error. Never throws.
void mod_boundary_exception(const char *entry, const char *detail);
// The same for the exception being handled; call only inside a catch block.
// A standard exception gives its message, anything else "unknown exception".
void mod_boundary_report(const char *entry);

}  // namespace Halvex
