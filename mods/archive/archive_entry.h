// Flat entry points of package archives, digests, the cosmetic allowlist and
// the package queries, for a launcher or host application that drives the
// agreement between runtimes. Texts go into caller buffers as a bounded
// "%s" print would write them; no exception crosses.
#pragma once
#include <cstdint>

// One row of the plan and installed listings; texts NUL-terminated, the
// rest of each field zero.
struct ModPackageRow {
  char package_id[96];
  char version[32];
  char name[64];
  char features[192];
};

int32_t snes_mod_runtime_install_blob_c(const void *data, uint32_t data_size, const char *expected_sha256,
                                        char *id_out, uint32_t id_capacity, char *version_out,
                                        uint32_t version_capacity, char *error_out, uint32_t error_capacity);
int32_t snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *out,
                                          uint32_t out_capacity);
int32_t snes_mod_runtime_export_package_c(const char *package_id, const char *version, void **out_blob,
                                          uint32_t *out_size, char *digest_out, uint32_t digest_capacity,
                                          char *error_out, uint32_t error_capacity);
void snes_mod_runtime_free_blob_c(void *blob);

void snes_mod_runtime_set_cosmetic_allow_c(const char *allowlist);
uint32_t snes_mod_runtime_get_cosmetic_allow_c(char *out, uint32_t out_capacity);
uint32_t snes_mod_runtime_exempted_packages_c(char *out, uint32_t out_capacity);
uint32_t snes_mod_runtime_unapproved_cosmetics_c(char *out, uint32_t out_capacity);

int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id);
int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, uint32_t size);
int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                     char *buffer, uint32_t size);
int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *name_buffer, uint32_t size);
uint32_t snes_mod_runtime_missing_files_c(const char *package_id, char *buffer, uint32_t size);
int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, uint32_t size);
int snes_mod_runtime_plan_rows_c(ModPackageRow *rows, int capacity);
int snes_mod_runtime_installed_rows_c(ModPackageRow *rows, int capacity);
void *snes_mod_runtime_launcher_provider_c(void);
