// Mod packages: the in-memory model of one installed package version as its
// manifest.toml declares it, the manifest reader with its small TOML subset,
// and the value parsers and validators that the selection file reuses.
//
// The manifest language is line-oriented: `key = value` lines, `[[name]]`
// headers that start a new row, and "#" comments. There are no single-bracket
// tables, inline tables, arrays, multi-line strings, dotted keys or floats;
// whatever the reader does not know is an error, never skipped, so the rest of
// the mod runtime can rely on a Package being well-formed once it is read.
//
// Everything here runs on the main thread. These declarations are shared by
// the mod runtime's own sources and its tests; the host reaches the runtime
// only through the flat entry points of mods/mod_runtime.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Halvex {

struct Target {
  std::string game_id;
  std::string rom_sha256;  // 64 lowercase hex digits once accepted
};

struct Feature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  bool default_enabled = false;
  bool experimental = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;   // plugin ids claimed by [[plugin]] blocks
  // `requires` in the manifest (a C++ keyword): "package/feature" items.
  std::vector<std::string> requirements;
};

enum OptionType : int32_t { kOptionBoolean = 0, kOptionChoice = 1, kOptionInteger = 2 };

struct Choice {
  std::string value;  // stored as the option's value when chosen
  std::string label;
};

// A fresh option is a boolean switch defaulting to off over 0..1 in steps of 1.
struct Option {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  OptionType type = kOptionBoolean;
  std::string default_value = "false";  // `default` in the manifest
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<Choice> choices;
};

// An external file or folder a feature needs. The checks of a chosen path
// against these fields belong to validation.
struct Resource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;  // "folder"/"directory": a directory; "n64": N64 ROM defaults
  std::string identity;
  std::string normalized_sha1;
  std::string normalized_sha256;
  std::string shared_key;
  std::string file_patterns;
  std::string file_description;
  int64_t size = 0;  // expected size in bytes; 0 when not given
  bool required = true;
  std::string sha256;
};

struct BootPoke {
  uint32_t address = 0;  // 24-bit bus address
  uint8_t value = 0;
};

enum { kMaxBootPokes = 8 };

struct VariantRow {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  int64_t selector_order = 0;
  bool has_selector_wram = false;
  uint32_t selector_wram_address = 0;  // offset into the 128 KiB work RAM
  uint8_t selector_wram_value = 0;
  std::string source_rom;  // resource id of the same feature
  std::string patch;       // patch row id of the same feature
  std::vector<BootPoke> boot_pokes;
  uint32_t boot_entry = 0;
};

// Legacy patched-ROM rows: still read, warned about once per manifest.
struct PatchRow {
  std::string feature;
  std::string id;
  std::string file;  // relative to the package directory
  std::string target_sha256;
};

// One installed package version. A plain value, moved into the runtime's
// package map by the scan, never shared.
struct Package {
  bool builtin = false;
  uint32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path dir;  // the version directory the manifest came from
  std::vector<Target> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<VariantRow> variants;
  std::vector<PatchRow> patches;
};

// Reads the manifest at `path` into `package` (passed freshly constructed)
// and validates it. On failure returns false with one message in `error`;
// the package is then partly filled and must be discarded. A successful read
// of a manifest with [[patch]] rows prints the deprecation line once.
bool read_manifest(const std::filesystem::path &path, Package &package, std::string *error);
// The same reader over text already in memory, without the deprecation line
// (archive checks and the fuzz programs feed it directly).
bool read_manifest_text(std::string_view text, Package &package, std::string *error);
// Prints the deprecation line when the package carries [[patch]] rows.
void warn_deprecated_patches(const Package &package);

// Whether `value` is acceptable for the option; the message names the label.
bool validate_option_value(const Option &option, std::string_view value, std::string *error);

// Value parsers: true on success; on failure the output may hold a partial
// result. The scalar parsers trim their whole input, the list parsers each item.
bool parse_string(std::string_view text, std::string &out);
bool parse_bool(std::string_view text, bool &out);
bool parse_int(std::string_view text, int64_t &out);
bool parse_hex_u32(std::string_view text, uint32_t &out);
bool parse_requirements(std::string_view text, std::vector<std::string> &out);
bool parse_wram_predicate(std::string_view text, uint32_t &address, uint8_t &value);
bool parse_boot_pokes(std::string_view text, std::vector<BootPoke> &out);

// ASCII whitespace (space, tab, LF, VT, FF, CR) removed at both ends.
std::string_view trim(std::string_view text);
// The line cut at the first "#" outside a double-quoted string.
std::string_view strip_comment(std::string_view line);

// 1 to 96 of a-z 0-9 - . _, neither first nor last ".".
bool valid_id(std::string_view text);
bool valid_sha256(std::string_view text);  // exactly 64 of 0-9 a-f
bool valid_sha1(std::string_view text);    // exactly 40 of 0-9 a-f
bool resource_is_directory(const Resource &resource);

// First matching row in declaration order, or null.
const Feature *find_feature(const Package &package, std::string_view feature);
const Option *find_option(const Package &package, std::string_view feature, std::string_view option);
const Resource *find_resource(const Package &package, std::string_view feature, std::string_view resource);

}  // namespace Halvex
