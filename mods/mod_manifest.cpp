// The manifest reader: line rules, sections and their keys, then the checks
// over the whole package once the file has been read. The reader stops at
// the first fault and names it with its line where a line is at fault.
#include <cstdio>
#include <map>
#include <set>

#include "mods/mod_package.h"
#include "platform/input_file.h"

namespace Halvex {
namespace {

// The kind of row opened by the latest header. Top is the state before any header. Every kind
// except Plugin appends a row to its vector, and later keys go to the back of that vector.
enum class Section { Top, Target, Feature, Option, Choice, Plugin, Resource, Variant, Patch };

// Holds the state carried from one line to the next: the open section, the fields of a pending
// [[plugin]] block and the failure message. Reading stops at the first false result, so the
// message left in `error` is the first fault.
struct Reader {
  Package &package;
  Section section = Section::Top;
  std::string plugin_feature;  // the pending [[plugin]] block
  // Like plugin_feature, this waits here instead of in the package until close_plugin_block
  // commits or rejects the pair.
  std::string plugin_id;
  std::string error;

  explicit Reader(Package &p) : package(p) {}
  // Stores the message and returns false, so every check can end with `return r.fail(...)`.
  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
};

// Runs when a header follows a [[plugin]] block, and once after the last line. It only searches
// features already read. If the feature is unknown, if the id fails valid_id, or if only one of
// the two keys was given, it fails with the same message. A claimed id is appended even if the
// feature already lists it.
bool close_plugin_block(Reader &r) {
  // Nothing is pending: no [[plugin]] block was open, or the block set neither key.
  if (r.plugin_feature.empty() && r.plugin_id.empty()) return true;
  // The block must follow the feature it names; later features do not count.
  for (Feature &feature : r.package.features) {
    // With duplicate feature ids, the first match takes the plugin; check_package rejects such
    // duplicates later anyway.
    if (feature.id == r.plugin_feature && valid_id(r.plugin_id)) {
      feature.plugins.push_back(r.plugin_id);
      r.plugin_feature.clear();
      r.plugin_id.clear();
      return true;
    }
  }
  return r.fail("plugin has an invalid feature or id");
}

// The open plugin block is closed before anything else, so a bad block is reported at the header
// after it. Each other name pushes a default row whose fields the following keys overwrite. The
// name arrives trimmed, so "[[ target ]]" works, and "external_rom" opens the same resource row as
// "resource".
bool open_section(Reader &r, std::string_view name) {
  if (r.section == Section::Plugin && !close_plugin_block(r)) return false;
  Package &p = r.package;
  if (name == "target") {
    p.targets.emplace_back();
    r.section = Section::Target;
  } else if (name == "feature") {
    p.features.emplace_back();
    r.section = Section::Feature;
  } else if (name == "option") {
    p.options.emplace_back();
    r.section = Section::Option;
  } else if (name == "option.choice") {
    // Belongs to the package's last option, whatever rows came after it.
    if (p.options.empty()) return r.fail("option.choice appears before option");
    p.options.back().choices.emplace_back();
    r.section = Section::Choice;
  } else if (name == "plugin") {
    r.section = Section::Plugin;
  } else if (name == "resource" || name == "external_rom") {
    p.resources.emplace_back();
    r.section = Section::Resource;
  } else if (name == "variant") {
    p.variants.emplace_back();
    r.section = Section::Variant;
  } else if (name == "patch") {
    p.patches.emplace_back();
    r.section = Section::Patch;
  } else {
    return r.fail("unsupported manifest section [[" + std::string(name) + "]]");
  }
  return true;
}

// Applies one key to the newest row of the current section. False for a key
// the section does not list or a value failing its syntax or rule.
bool apply_key(Reader &r, std::string_view key, std::string_view value) {
  Package &p = r.package;
  // Each helper binds the parser to this line's value and returns the parser's result. A key given
  // twice is written twice, and the later value wins.
  const auto str = [value](std::string &field) { return parse_string(value, field); };
  const auto flag = [value](bool &field) { return parse_bool(value, field); };
  const auto integer = [value](int64_t &field) { return parse_int(value, field); };

  switch (r.section) {
    case Section::Top: {
      if (key == "format_version") {
        int64_t v = 0;
        // Only the integer 1 is accepted; "1" in quotes or 2 both fail here.
        if (!parse_int(value, v) || v != 1) return false;
        p.format_version = 1;
        return true;
      }
      if (key == "id") return str(p.id);
      if (key == "name") return str(p.name);
      if (key == "version") return str(p.version);
      if (key == "author") return str(p.author);
      if (key == "description") return str(p.description);
      if (key == "license") return str(p.license);
      std::string ignored;
      // The value must be the string "declarative" and is then dropped; save_compatibility takes
      // any string and is dropped too.
      if (key == "resolver") return str(ignored) && ignored == "declarative";
      if (key == "save_compatibility") return str(ignored);
      return false;
    }
    case Section::Target: {
      Target &t = p.targets.back();
      if (key == "game_id") return str(t.game_id);
      if (key == "rom_sha256") return str(t.rom_sha256);
      return false;
    }
    case Section::Feature: {
      Feature &f = p.features.back();
      if (key == "id") return str(f.id);
      if (key == "name") return str(f.name);
      if (key == "description") return str(f.description);
      if (key == "group") return str(f.group);
      if (key == "default_enabled") return flag(f.default_enabled);
      if (key == "experimental") return flag(f.experimental);
      if (key == "presentation_only") return flag(f.presentation_only);
      if (key == "requires") return parse_requirements(value, f.requirements);
      return false;
    }
    case Section::Option: {
      Option &o = p.options.back();
      if (key == "feature") return str(o.feature);
      if (key == "id") return str(o.id);
      if (key == "label") return str(o.label);
      if (key == "description") return str(o.description);
      if (key == "group") return str(o.group);
      // The type is stored without looking at `default`, min or max. check_options judges the
      // default only after the whole file is read, so the order of keys in the block does not
      // matter.
      if (key == "type") {
        std::string t;
        if (!str(t)) return false;
        if (t == "boolean") o.type = kOptionBoolean;
        else if (t == "choice") o.type = kOptionChoice;
        else if (t == "integer") o.type = kOptionInteger;
        else return false;
        return true;
      }
      // The value is tried as a string, then as a bool, then as an integer, and is always kept as
      // text. `default = true` stores "true", `default = 7` stores "7", and a failed string
      // attempt is overwritten by the attempts after it.
      if (key == "default") {
        bool b = false;
        int64_t n = 0;
        if (str(o.default_value)) return true;
        if (flag(b)) return o.default_value = b ? "true" : "false", true;
        if (integer(n)) return o.default_value = std::to_string(n), true;
        return false;
      }
      if (key == "min") return integer(o.min);
      if (key == "max") return integer(o.max);
      if (key == "step") return integer(o.step);
      return false;
    }
    case Section::Choice: {
      Choice &c = p.options.back().choices.back();
      if (key == "value") return str(c.value);
      if (key == "label") return str(c.label);
      return false;
    }
    case Section::Plugin:
      if (key == "id") return str(r.plugin_id);
      if (key == "feature") return str(r.plugin_feature);
      return false;
    case Section::Resource: {
      Resource &res = p.resources.back();
      if (key == "id") return str(res.id);
      if (key == "label") return str(res.label);
      if (key == "feature") return str(res.feature);
      if (key == "description") return str(res.description);
      if (key == "format") return str(res.format);
      if (key == "identity") return str(res.identity);
      if (key == "normalized_sha1") return str(res.normalized_sha1);
      if (key == "sha256") return str(res.sha256);
      if (key == "normalized_sha256") return str(res.normalized_sha256);
      if (key == "shared_key") return str(res.shared_key);
      if (key == "file_patterns") return str(res.file_patterns);
      if (key == "file_description") return str(res.file_description);
      // A size must be positive; 0 stands for "not given" and cannot be written.
      if (key == "size") return integer(res.size) && res.size > 0;
      if (key == "required") return flag(res.required);
      return false;
    }
    case Section::Variant: {
      VariantRow &v = p.variants.back();
      if (key == "id") return str(v.id);
      if (key == "display_name") return str(v.display_name);
      if (key == "feature") return str(v.feature);
      if (key == "module") return str(v.module);
      if (key == "save_namespace") return str(v.save_namespace);
      if (key == "selector_group") return str(v.selector_group);
      if (key == "source_rom") return str(v.source_rom);
      if (key == "patch") return str(v.patch);
      if (key == "selector_order") return integer(v.selector_order);
      // has_selector_wram is set only after both address and value parse, so a failed line leaves
      // the flag false.
      if (key == "selector_wram") {
        if (!parse_wram_predicate(value, v.selector_wram_address, v.selector_wram_value)) return false;
        v.has_selector_wram = true;
        return true;
      }
      if (key == "boot_pokes") return parse_boot_pokes(value, v.boot_pokes);
      if (key == "boot_entry") {
        uint32_t entry = 0;
        // The entry must fit 24 bits: 0xFFFFFF is accepted and 0x1000000 is refused.
        if (!parse_hex_u32(value, entry) || entry >= 0x1000000) return false;
        v.boot_entry = entry;
        return true;
      }
      return false;
    }
    case Section::Patch: {
      PatchRow &row = p.patches.back();
      if (key == "id") return str(row.id);
      if (key == "file") return str(row.file);
      if (key == "feature") return str(row.feature);
      if (key == "target_sha256") return str(row.target_sha256);
      return false;
    }
  }
  // Reached only for an enum value outside the listed sections.
  return false;
}

// Runs after every feature is read, so an option may name a feature declared further down.
// (feature, id) pairs must be unique, and the same id under two features is allowed. Short-circuit
// order matters: only validate_option_value fills `message`, so an earlier failing term gives the
// generic text. Example: an option of type "integer" with no `default` keeps "false", which
// parse_int refuses, so it fails with "<label> is outside its allowed range".
bool check_options(Reader &r) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const Option &o : r.package.options) {
    std::string message;
    const bool ok = find_feature(r.package, o.feature) && valid_id(o.id) && !o.label.empty() &&
                    seen.insert({o.feature, o.id}).second &&
                    validate_option_value(o, o.default_value, &message);
    if (!ok) return r.fail(message.empty() ? "manifest has an invalid option" : message);
    // By now the default has already matched one choice; this adds that every choice has a value
    // and a label.
    if (o.type == kOptionChoice) {
      bool choices_ok = !o.choices.empty();
      for (const Choice &c : o.choices) choices_ok = choices_ok && !c.value.empty() && !c.label.empty();
      if (!choices_ok) return r.fail("choice option has no valid choices");
    }
  }
  return true;
}

// Takes the package mutably because it fills defaults. N64 ROM patterns come first. After that,
// any other resource that is not a directory and still has no patterns gets "*" and "Owner
// resource". The key and hash checks run before the id checks, which decides which message an
// entry with several faults gets.
bool check_resources(Reader &r) {
  std::set<std::pair<std::string, std::string>> seen;
  for (Resource &res : r.package.resources) {
    if ((!res.shared_key.empty() && !valid_id(res.shared_key)) ||
        (!res.normalized_sha256.empty() && !valid_sha256(res.normalized_sha256)))
      return r.fail("manifest has an invalid shared resource key or sha256");
    if (!find_feature(r.package, res.feature) || !valid_id(res.id) || res.label.empty() ||
        !seen.insert({res.feature, res.id}).second)
      return r.fail("manifest has an invalid resource");
    if (!res.normalized_sha1.empty() && !valid_sha1(res.normalized_sha1))
      return r.fail("manifest has an invalid resource sha1");
    if (!res.sha256.empty() && !valid_sha256(res.sha256)) return r.fail("manifest has an invalid resource sha256");
    if (res.format == "n64") {
      if (res.file_patterns.empty()) res.file_patterns = "*.z64,*.v64,*.n64";
      if (res.file_description.empty()) res.file_description = "Nintendo 64 ROM";
    }
    if (!resource_is_directory(res)) {
      if (res.file_patterns.empty()) res.file_patterns = "*";
      if (res.file_description.empty()) res.file_description = "Owner resource";
    }
  }
  return true;
}

// A patch file names a path inside the package directory: no parent steps,
// no absolute path, no drive letter.
bool safe_relative_file(std::string_view file) {
  return !file.empty() && file.find("..") == std::string_view::npos && file.front() != '/' &&
         file.front() != '\\' && file.find(':') == std::string_view::npos;
}

// Patch (feature, id) pairs must be unique; target_sha256 is optional but must be well formed when
// given.
bool check_patches(Reader &r) {
  std::set<std::pair<std::string, std::string>> seen;
  for (const PatchRow &row : r.package.patches) {
    if (!safe_relative_file(row.file) || !find_feature(r.package, row.feature) || !valid_id(row.id) ||
        !seen.insert({row.feature, row.id}).second)
      return r.fail("manifest has an invalid patch");
    if (!row.target_sha256.empty() && !valid_sha256(row.target_sha256))
      return r.fail("manifest has an invalid patch target_sha256");
  }
  return true;
}

// Runs last because it looks up resources and patch rows already checked. Unlike the other rows,
// variant ids must be unique across the whole package. The display name falls back to the id. A
// save namespace that is empty or fails the id rule, such as "My Save", is replaced by the id.
bool check_variants(Reader &r) {
  std::set<std::string> seen;  // variant ids are unique across the package
  for (VariantRow &v : r.package.variants) {
    if (!find_feature(r.package, v.feature) || !valid_id(v.id) || v.module.empty() || !seen.insert(v.id).second)
      return r.fail("manifest has an invalid or duplicate variant");
    if (v.display_name.empty()) v.display_name = v.id;
    // The namespace names a save directory, so it obeys the id rule too.
    if (!valid_id(v.save_namespace)) v.save_namespace = v.id;
    // The resource must belong to the variant's own feature; a resource with the same id under
    // another feature does not count.
    if (!v.source_rom.empty() && !find_resource(r.package, v.feature, v.source_rom))
      return r.fail("variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
    if (!v.patch.empty()) {
      bool declared = false;
      for (const PatchRow &row : r.package.patches) declared = declared || (row.feature == v.feature && row.id == v.patch);
      if (!declared) return r.fail("variant '" + v.id + "' names a patch that is not declared by its feature");
    }
  }
  return true;
}

// Checks the required package fields, each target and each feature. Then it runs the option,
// resource, patch and variant checks in that order, stopping at the first failure. Duplicate
// feature ids are refused here, before the later checks call find_feature.
bool check_package(Reader &r) {
  const Package &p = r.package;
  if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
      p.features.empty())
    return r.fail("manifest is missing required package fields");
  for (const Target &t : p.targets)
    if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return r.fail("manifest has an invalid target");
  std::set<std::string> features;
  for (const Feature &f : p.features)
    if (!valid_id(f.id) || f.name.empty() || !features.insert(f.id).second)
      return r.fail("manifest has an invalid or duplicate feature");
  return check_options(r) && check_resources(r) && check_patches(r) && check_variants(r);
}

// Splits on '\n' only; a trailing '\r' from CRLF text is removed by trim. A last line without a
// newline is still read. line_number counts blank and comment lines too, so reported numbers match
// the file. Comments are stripped before the header test, so "[[feature]] # note" opens a section,
// and "[[]]" reaches open_section with an empty name and is refused. A single-bracket "[x]" has no
// '=' and is an invalid line. The key ends at the first '=', so the value may itself contain '='.
bool read_lines(Reader &r, std::string_view text) {
  int line_number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    line_number++;

    const std::string_view line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line.size() >= 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]") {
      if (!open_section(r, trim(line.substr(2, line.size() - 4)))) return false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return r.fail("invalid manifest line " + std::to_string(line_number));
    const std::string_view key = trim(line.substr(0, eq));
    if (!apply_key(r, key, trim(line.substr(eq + 1))))
      return r.fail("invalid or unsupported manifest field '" + std::string(key) + "' on line " +
                    std::to_string(line_number));
  }
  return true;
}

}  // namespace

// The order is fixed: all lines, then the last plugin block, then the whole-package checks, which
// need every row present. `error` is written only on failure and only when non-null.
bool read_manifest_text(std::string_view text, Package &package, std::string *error) {
  Reader r(package);
  const bool ok = read_lines(r, text) && close_plugin_block(r) && check_package(r);
  if (!ok && error) *error = r.error;
  return ok;
}

void warn_deprecated_patches(const Package &package) {
  if (package.patches.empty()) return;
  // One line to stderr per call, naming the package id.
  std::fprintf(stderr,
               "halvex: package '%s': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
               "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n",
               package.id.c_str());
}

// Reads the whole file in 4096-byte chunks before parsing. A read error is reported with the same
// message as a failed open. The deprecation line follows only a fully successful read.
bool read_manifest(const std::filesystem::path &path, Package &package, std::string *error) {
  std::string text;
  FILE *f = platform_open_input(path.c_str(), "r");
  bool ok = f != nullptr;
  if (ok) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    ok = !std::ferror(f);
    std::fclose(f);
  }
  if (!ok) {
    if (error) *error = "cannot open manifest: " + path.string();
    return false;
  }
  if (!read_manifest_text(text, package, error)) return false;
  warn_deprecated_patches(package);
  return true;
}

// On failure the message is the label followed by the problem, for example "Speed must be true or
// false". An integer passes when it lies within min..max and its distance from min is a multiple
// of step. With min -5, max 5, step 5, the values -5, 0 and 5 pass, and 3 fails because 8 % 5 is
// 3. A step of zero or less refuses every value.
bool validate_option_value(const Option &option, std::string_view value, std::string *error) {
  std::string_view problem;
  switch (option.type) {
    case kOptionBoolean:
      if (value == "true" || value == "false") return true;
      problem = " must be true or false";
      break;
    case kOptionChoice:
      for (const Choice &c : option.choices)
        if (c.value == value) return true;
      problem = " has an unknown choice";
      break;
    case kOptionInteger: {
      int64_t v = 0;
      // The difference from min is taken unsigned: with v >= min it is exact
      // even across the whole 64-bit range, where a signed one overflows.
      if (parse_int(value, v) && option.min <= v && v <= option.max && option.step > 0 &&
          ((uint64_t)v - (uint64_t)option.min) % (uint64_t)option.step == 0)
        return true;
      problem = " is outside its allowed range";
      break;
    }
    // Catches an OptionType outside the three named values.
    default:
      problem = " has an unknown type";
      break;
  }
  if (error) *error = option.label + std::string(problem);
  return false;
}

// Linear scans that return a pointer into the package's vector; the pointer is invalidated if that
// vector later reallocates.
const Feature *find_feature(const Package &package, std::string_view feature) {
  for (const Feature &f : package.features)
    if (f.id == feature) return &f;
  return nullptr;
}

const Option *find_option(const Package &package, std::string_view feature, std::string_view option) {
  for (const Option &o : package.options)
    if (o.feature == feature && o.id == option) return &o;
  return nullptr;
}

const Resource *find_resource(const Package &package, std::string_view feature, std::string_view resource) {
  for (const Resource &r : package.resources)
    if (r.feature == feature && r.id == resource) return &r;
  return nullptr;
}

}  // namespace Halvex
