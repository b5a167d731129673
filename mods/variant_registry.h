// The game variant registry: up to 32 playable forms of the title, each the
// launched ROM run by one of the build's program modules (builtin, registered
// by the title's own code) or a ROM a mod package declares, built from a
// source ROM and an optional patch and started with an optional boot policy
// (declared, published by the mod runtime). Also the bindings of game hook
// records to program modules (up to 16) and the rule that forms a variant's
// save root. Checking, preparing and selecting variants build on this.
//
// Plain procedural code over file-scope state; main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/frame/generic_frame_driver.h"

struct ProgramModule;
struct RtlGameInfo;

enum {
  kVariantMax = 32,
  kVariantBindingMax = 16,
  kVariantTextSize = 64,
  kVariantPathSize = 1024,
  kVariantStatusSize = 160,
};

// What a package declares: the leading part of SnesVariant, from the id
// through the boot policy.
struct SnesVariantDescriptor {
  char id[kVariantTextSize];
  char display_name[kVariantTextSize];  // defaults to the id
  char module_id[kVariantTextSize];     // program module that runs it
  char save_namespace[kVariantTextSize];  // directory under "variants"; defaults to the id
  char selector_group[kVariantTextSize];  // default "default"
  int32_t selector_order;
  uint32_t selector_enabled;
  uint32_t selector_wram_address;  // usable only below 0x20000
  uint8_t selector_wram_value;
  char package_id[kVariantTextSize];
  char feature_id[kVariantTextSize];
  char source_rom_resource[kVariantTextSize];  // empty: the launched ROM is the source
  uint8_t source_sha256[32];
  uint32_t has_source_sha256;
  char patch_path[kVariantPathSize];  // IPS or BPS; empty: no patch
  uint8_t patched_sha256[32];
  uint32_t has_patched_sha256;
  BootPolicy boot_policy;
};

struct SnesVariant : SnesVariantDescriptor {
  uint32_t builtin;
  uint32_t available;  // the last check or preparation found it playable
  char status[kVariantStatusSize];  // why it is not playable; empty when it is
  const ProgramModule *module;
};

// Null for an empty id, a duplicate id, a field too long or a full registry
// (each but the empty id with one line on standard error). The first builtin
// registered becomes active.
SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_id,
                                           const char *group, int32_t order, uint32_t selector_enabled,
                                           uint32_t wram_address, uint8_t wram_value);
// Copies the descriptor; a declared id registered again is replaced in place.
// Never changes the active variant.
SnesVariant *snes_variant_register_declared(const SnesVariantDescriptor *descriptor);
void snes_variant_clear_declared(void);

uint32_t snes_variant_count(void);
SnesVariant *snes_variant_at(uint32_t index);
SnesVariant *snes_variant_find(const char *id);
SnesVariant *snes_variant_active(void);
int32_t snes_variant_active_profile(void);
// Makes a registered variant (or none) the active one with its profile.
void snes_variant_set_active(SnesVariant *variant, int32_t profile);

void snes_variant_bind_game_info(const char *module_id, const RtlGameInfo *info);
const RtlGameInfo *snes_variant_game_info_for(const SnesVariant *variant);
// Writes the save root of a variant and profile; returns the formatted length.
int snes_variant_save_root(const SnesVariant *variant, int32_t profile, const char *base_root, char *buffer,
                           size_t size);

// Test support: the registry, the bindings and the active profile emptied.
void snes_variant_registry_reset(void);
