/*
 * Fuzz entries for the manifest reader and the selection-file reader. The manifest entry reads the
 * same text twice and needs the same result and error both times, a message with every refusal,
 * and an accepted package that passes package_is_well_formed. The state entry reads into a runtime
 * holding the full fixture package, writes it, reads that text into a fresh runtime and writes
 * again; the read-back must be clean and both texts equal.
 */
#include "support/mod_fuzz_entry.h"

#include <string_view>

#include "mods/mod_state.h"
#include "support/mod_fixtures.h"

using namespace Halvex;

namespace {

// True only for one slash with text on both sides: "a/b" passes, "/b", "a/" and "a/b/c" do not.
bool one_slash(const std::string &requirement) {
  const size_t slash = requirement.find('/');
  return slash != std::string::npos && slash > 0 && slash + 1 < requirement.size() &&
         requirement.find('/', slash + 1) == std::string::npos;
}

// What every accepted package promises to the validation, commit and
// variant code.
bool package_is_well_formed(const Package &p) {
  if (p.format_version != 1 || !valid_id(p.id) || p.version.empty() || p.name.empty() || p.targets.empty() ||
      p.features.empty())
    return false;
  for (const Target &t : p.targets)
    if (t.game_id.empty() || !valid_sha256(t.rom_sha256)) return false;
  for (size_t i = 0; i < p.features.size(); i++) {
    const Feature &f = p.features[i];
    // find_feature returns the first row with that id, so a different row means an earlier
    // duplicate.
    if (!valid_id(f.id) || f.name.empty() || find_feature(p, f.id) != &f) return false;
    for (const std::string &plugin : f.plugins)
      if (!valid_id(plugin)) return false;
    for (const std::string &r : f.requirements)
      if (!one_slash(r)) return false;
  }
  for (const Option &o : p.options) {
    // The same first-match test rejects duplicate option ids within a feature, and the default
    // must itself validate.
    if (!find_feature(p, o.feature) || !valid_id(o.id) || o.label.empty() || find_option(p, o.feature, o.id) != &o ||
        !validate_option_value(o, o.default_value, nullptr))
      return false;
    if (o.type == kOptionChoice && o.choices.empty()) return false;
  }
  for (const Resource &r : p.resources) {
    if (!find_feature(p, r.feature) || find_resource(p, r.feature, r.id) != &r || !valid_id(r.id)) return false;
    // Only non-directory resources need file patterns and a description.
    if (!resource_is_directory(r) && (r.file_patterns.empty() || r.file_description.empty())) return false;
    if (r.size < 0 || (!r.sha256.empty() && !valid_sha256(r.sha256))) return false;
  }
  for (const PatchRow &row : p.patches)
    if (row.file.empty() || row.file.find("..") != std::string::npos || row.file[0] == '/' || !find_feature(p, row.feature))
      return false;
  for (const VariantRow &v : p.variants) {
    if (!find_feature(p, v.feature) || !valid_id(v.id) || !valid_id(v.save_namespace) || v.display_name.empty() ||
        v.module.empty())
      return false;
    // The boot entry must fit in 24 bits and the selector WRAM address must lie below 0x20000.
    if (v.boot_pokes.size() > kMaxBootPokes || v.boot_entry >= 0x1000000 || v.selector_wram_address >= 0x20000)
      return false;
    for (const BootPoke &poke : v.boot_pokes)
      if (poke.address > 0xFFFFFF) return false;
    // A source ROM is looked up among the resources of the variant's own feature.
    if (!v.source_rom.empty() && !find_resource(p, v.feature, v.source_rom)) return false;
  }
  return true;
}

}  // namespace

ModFuzzVerdict manifest_fuzz_one(const uint8_t *data, size_t size) {
  const std::string_view text((const char *)data, size);
  Package first, second;
  std::string error, error_again;
  const bool ok = read_manifest_text(text, first, &error);
  // A reader that answers differently on the same text is counted as broken.
  if (read_manifest_text(text, second, &error_again) != ok || error != error_again) return kModFuzzBroken;
  // A refusal without a message is also broken.
  if (!ok) return error.empty() ? kModFuzzBroken : kModFuzzRefused;
  return package_is_well_formed(first) ? kModFuzzAccepted : kModFuzzBroken;
}

ModFuzzVerdict state_fuzz_one(const uint8_t *data, size_t size) {
  // Parsed once per process; the result of the read is not checked.
  static const Package full = [] {
    Package p;
    read_manifest_text(mod_fixture_full_manifest(), p, nullptr);
    return p;
  }();
  // Each read gets a new runtime, so the second read sees nothing left from the first.
  const auto fresh = [] {
    Runtime rt;
    rt.packages[full.id][full.version] = full;
    return rt;
  };
  Runtime first = fresh();
  const int damaged = read_state_text(first, std::string_view((const char *)data, size));
  // A negative count means the reader itself failed; a positive one counts damaged records, which
  // still must round-trip.
  if (damaged < 0) return kModFuzzBroken;
  // What is written must read back without damage and write the same text.
  const std::string written = format_state_text(first);
  Runtime second = fresh();
  if (read_state_text(second, written) != 0 || format_state_text(second) != written) return kModFuzzBroken;
  return damaged ? kModFuzzRefused : kModFuzzAccepted;
}
