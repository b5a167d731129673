// Validation of the user's selection against the running game, the ROM and
// the executable; the check of one chosen resource file with its hash memo;
// resource paths with shared keys; publication of the declared variants; the
// commit the host calls once the ROM is resolved; and the host's ROM catalog
// used to explain a wrong ROM.
//
// Main thread only, over the singleton Runtime.
#pragma once
#include <cstdint>
#include <string>

#include "mods/mod_state.h"

struct RomRevision;

namespace Halvex {

// The host's known dumps (its rows, not a copy) and a generation that
// invalidates the cached mismatch texts whenever the catalog is handed over.
extern const RomRevision *g_rom_catalog;
extern int32_t g_rom_catalog_count;
extern uint32_t g_rom_catalog_generation;

// The feature state rule: whether a feature is on. Creates the package and
// feature selection entries when missing; for the built-in package the state
// goes to the coverage capture, which decides.
bool feature_on(Runtime &runtime, const Package &package, const Feature &feature);

Validation validate(Runtime &runtime);
void refresh_validation();
bool validate_resource_file(const Resource &resource, const std::string &path, std::string *status);
std::string resource_path(Runtime &runtime, const Package &package, const Feature &feature, const Resource &resource);
std::string wrong_rom_status_uncached(const Resource &resource, const std::string &path);
void publish_variants(Runtime &runtime);
bool mod_runtime_commit(const std::string &rom_path, std::string *error);
// Calls the committed plugins' activation functions after emptying the run
// callbacks and calling the reset callbacks. Exceptions pass to the caller.
void mod_runtime_activate_plugins();

// The identity check the mismatch text comes from (the host's by default);
// tests replace it to count calls.
extern int (*mod_rom_identity_check)(const char *path, const RomRevision *rows, int32_t row_count,
                                     const char *expected_sha256, char *message, size_t message_size);

}  // namespace Halvex
