// The variant registry's records, bindings and save roots.
#include "mods/variant_registry.h"

#include <cstdio>
#include <cstring>

#include "mods/mod_package.h"

namespace {

// Fixed pool whose live entries are [0, s_count); pointers handed out address these slots, so
// compaction or reuse changes what such a pointer sees.
SnesVariant s_variants[kVariantMax];
uint32_t s_count = 0;
// Points into s_variants or is null; snes_variant_clear_declared remaps it when compaction moves
// the active record.
SnesVariant *s_active = nullptr;
// Profile paired with s_active; back to 1 on a registry reset.
int32_t s_active_profile = 1;

// Pairs a program module id with its game hook record; binding the same id again overwrites the
// record, so each id appears at most once.
struct Binding {
  char module_id[kVariantTextSize];
  const RtlGameInfo *info;
};
Binding s_bound[kVariantBindingMax];
uint32_t s_bound_count = 0;

// Treats a null pointer and a zero-length text alike.
bool empty(const char *text) { return !text || !*text; }

// Whether the text, NUL included, fits a field of `size` bytes.
bool fits(const char *text, size_t size) { return !text || strnlen(text, size) < size; }

// Cuts to fit; only for texts where a cut loses nothing but looks.
void set_text(char *field, size_t size, const char *text) {
  if (!text) text = "";
  // Copies at most size-1 bytes so the NUL always lands inside the field; e.g. a 70-byte display
  // name in a 64-byte field keeps its first 63 bytes.
  size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

void report_too_long(const char *id) {
  // The id itself may be the long field: print what fits a line.
  std::fprintf(stderr, "[variant] '%.*s' has a field too long for the registry; dropped\n", 200, id ? id : "");
}

void report_full(const char *id) {
  std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)kVariantMax, id);
}

}  // namespace

SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_id,
                                           const char *group, int32_t order, uint32_t selector_enabled,
                                           uint32_t wram_address, uint8_t wram_value) {
  // An empty id is refused without a report.
  if (empty(id)) return nullptr;
  // A cut id, module or group would name another variant, module or group.
  if (!fits(id, kVariantTextSize) || !fits(module_id, kVariantTextSize) || !fits(group, kVariantTextSize)) {
    report_too_long(id);
    return nullptr;
  }
  // Checked before the capacity test, so a duplicate is reported as a duplicate even when the
  // registry is full.
  if (snes_variant_find(id)) {
    std::fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  if (s_count >= kVariantMax) {
    report_full(id);
    return nullptr;
  }
  // Zeroing first leaves every field not set below empty, such as the package, patch, hashes,
  // status and module.
  SnesVariant *v = &s_variants[s_count++];
  std::memset(v, 0, sizeof *v);
  set_text(v->id, sizeof v->id, id);
  set_text(v->display_name, sizeof v->display_name, empty(display_name) ? id : display_name);
  // When not given, the module defaults to "main", the save namespace to the id and the group to
  // "default".
  set_text(v->module_id, sizeof v->module_id, empty(module_id) ? "main" : module_id);
  set_text(v->save_namespace, sizeof v->save_namespace, id);
  set_text(v->selector_group, sizeof v->selector_group, empty(group) ? "default" : group);
  v->selector_order = order;
  v->selector_enabled = selector_enabled;
  v->selector_wram_address = wram_address;
  v->selector_wram_value = wram_value;
  v->builtin = 1;
  v->available = 1;
  // Only a builtin registered while nothing is active takes the active slot; later ones leave it
  // alone.
  if (!s_active) s_active = v;
  return v;
}

SnesVariant *snes_variant_register_declared(const SnesVariantDescriptor *d) {
  // Refuses a null descriptor, an id without its NUL inside the field, and an empty id; only the
  // over-long id is reported.
  if (!d || !fits(d->id, sizeof d->id) || !d->id[0]) {
    if (d && d->id[0]) report_too_long(d->id);
    return nullptr;
  }
  // A field without its NUL was cut by whoever filled the descriptor: refuse
  // it rather than run another module, share another save directory or load
  // another patch. Only the display name may be cut.
  if (!fits(d->module_id, sizeof d->module_id) || !fits(d->save_namespace, sizeof d->save_namespace) ||
      !fits(d->selector_group, sizeof d->selector_group) || !fits(d->package_id, sizeof d->package_id) ||
      !fits(d->feature_id, sizeof d->feature_id) || !fits(d->source_rom_resource, sizeof d->source_rom_resource) ||
      !fits(d->patch_path, sizeof d->patch_path)) {
    report_too_long(d->id);
    return nullptr;
  }
  // A declared id seen again reuses its slot, so the count does not grow; a builtin holding the
  // same id wins and the package entry is dropped.
  SnesVariant *v = snes_variant_find(d->id);
  if (v && v->builtin) {
    std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", d->id);
    return nullptr;
  }
  if (!v) {
    if (s_count >= kVariantMax) {
      report_full(d->id);
      return nullptr;
    }
    v = &s_variants[s_count++];
  }
  // The slot is zeroed before the descriptor is copied over its leading part, so the fields after
  // it start from zero whether the slot is new or reused.
  std::memset(v, 0, sizeof *v);
  std::memcpy(static_cast<SnesVariantDescriptor *>(v), d, sizeof *d);
  set_text(v->display_name, sizeof v->display_name, d->display_name[0] ? d->display_name : d->id);
  // The namespace becomes a directory name: one that could climb out of
  // "variants" or name a hidden directory falls back to the id.
  if (!d->save_namespace[0] || !Halvex::valid_id(d->save_namespace)) set_text(v->save_namespace, sizeof v->save_namespace, d->id);
  if (!d->selector_group[0]) set_text(v->selector_group, sizeof v->selector_group, "default");
  // A descriptor may carry any write count; the stored count is held to at most kBootPolicyWrites.
  if (v->boot_policy.count > kBootPolicyWrites) v->boot_policy.count = kBootPolicyWrites;
  v->builtin = 0;
  // Declared variants start unavailable until a check or preparation marks them playable, and the
  // status says so meanwhile.
  v->available = 0;
  set_text(v->status, sizeof v->status, "not yet checked");
  v->module = nullptr;
  return v;
}

// Keeps only builtins, sliding them down in their original order; e.g. [B0, D1, B2] becomes [B0,
// B2], with B2 moved from slot 2 to slot 1.
void snes_variant_clear_declared(void) {
  SnesVariant *active = s_active;
  SnesVariant *new_active = nullptr;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s_count; i++) {
    if (!s_variants[i].builtin) continue;
    if (kept != i) s_variants[kept] = s_variants[i];
    // The active pointer follows its record when it moves; other pointers held elsewhere are not
    // remapped.
    if (active == &s_variants[i]) new_active = &s_variants[kept];
    kept++;
  }
  for (uint32_t i = kept; i < s_count; i++) std::memset(&s_variants[i], 0, sizeof s_variants[i]);
  s_count = kept;
  // When the active variant was a declared one, slot 0 becomes active, or none if no builtin
  // remains.
  s_active = new_active ? new_active : (s_count ? &s_variants[0] : nullptr);
}

uint32_t snes_variant_count(void) { return s_count; }

SnesVariant *snes_variant_at(uint32_t index) { return index < s_count ? &s_variants[index] : nullptr; }

// Linear scan by exact, case-sensitive id; null for a null id or no match.
SnesVariant *snes_variant_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_count; i++)
    if (std::strcmp(s_variants[i].id, id) == 0) return &s_variants[i];
  return nullptr;
}

SnesVariant *snes_variant_active(void) { return s_active; }

int32_t snes_variant_active_profile(void) { return s_active_profile; }

// Takes the pointer and profile as given, without checking membership or clamping the profile.
void snes_variant_set_active(SnesVariant *variant, int32_t profile) {
  s_active = variant;
  s_active_profile = profile;
}

void snes_variant_bind_game_info(const char *module_id, const RtlGameInfo *info) {
  // Ignores an empty or over-long module id, and drops a new module silently once
  // kVariantBindingMax bindings are held.
  if (empty(module_id) || !fits(module_id, kVariantTextSize)) return;
  for (uint32_t i = 0; i < s_bound_count; i++) {
    if (std::strcmp(s_bound[i].module_id, module_id) == 0) {
      s_bound[i].info = info;
      return;
    }
  }
  if (s_bound_count >= kVariantBindingMax) return;
  set_text(s_bound[s_bound_count].module_id, kVariantTextSize, module_id);
  s_bound[s_bound_count].info = info;
  s_bound_count++;
}

const RtlGameInfo *snes_variant_game_info_for(const SnesVariant *variant) {
  if (!variant) return nullptr;
  // A binding with a null record is skipped; with no usable binding, the variant's id is passed to
  // the generic frame driver's lookup.
  for (uint32_t i = 0; i < s_bound_count; i++)
    if (s_bound[i].info && std::strcmp(s_bound[i].module_id, variant->module_id) == 0) return s_bound[i].info;
  return snes_generic_frame_driver_game_info(variant->id);
}

// Follows snprintf: with a null buffer nothing is written and the full length is still returned,
// so a caller can size a buffer first.
int snes_variant_save_root(const SnesVariant *variant, int32_t profile, const char *base_root, char *buffer,
                           size_t size) {
  if (empty(base_root)) base_root = "saves";
  if (!buffer) size = 0;
  // A builtin's profile 1 or lower shares the plain base root; e.g. a builtin with profile 1 and
  // no base root gives "saves".
  if (!variant || (variant->builtin && profile < 2)) return std::snprintf(buffer, size, "%s", base_root);
  // Other cases clamp the profile to 1..3; e.g. namespace "foo" with profile 5 gives
  // "saves/variants/foo/p3", and a builtin with profile 2 also gets its own p2 directory.
  if (profile < 1) profile = 1;
  if (profile > 3) profile = 3;
  return std::snprintf(buffer, size, "%s/variants/%s/p%d", base_root, variant->save_namespace, (int)profile);
}

// Clears every slot and binding, not only the counts, so no text from an earlier run remains.
void snes_variant_registry_reset(void) {
  std::memset(s_variants, 0, sizeof s_variants);
  s_count = 0;
  s_active = nullptr;
  s_active_profile = 1;
  std::memset(s_bound, 0, sizeof s_bound);
  s_bound_count = 0;
}
