/*
 * Decides whether declared variants can be played and switches the running game to one.
 * check_declared builds a variant's image from the launched ROM or a resource file, optionally
 * patched, and checks its digests and module. refresh runs that check for every variant to set
 * availability. prepare repeats it before selecting the module, boot policy, game hooks and a
 * per-variant save root. The base save root is captured once in a static until play_reset, and
 * each preparation is recorded in the last-selection file.
 */
#include "mods/variant/variant_play.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "mods/archive/archive_entry.h"
#include "mods/patch/rom_patch.h"
#include "platform/input_file.h"
#include "base/digest/digest.h"
#include "runtime/frame/generic_frame_driver.h"
#include "runtime/game_info.h"
#include "runtime/init/game_registration.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/state/save_files.h"
#include "runtime/state/slot_numbering.h"

namespace {

// Captured at the first preparation and reused afterwards, even after RtlSetSaveRoot has moved to
// a variant's own root.
char s_base_root[96];

void set_status(SnesVariant *v, const char *text) { std::snprintf(v->status, sizeof v->status, "%s", text); }

// Reads a whole file of at most kVariantFileLimit bytes into a heap buffer.
// Unlike the host's whole-file read it fails softly: a check must never end
// the process over a user's file.
uint8_t *read_bounded(const char *path, size_t *size) {
  *size = 0;
  FILE *f = platform_open_input(path, "rb");
  if (!f) return nullptr;
  // One byte beyond the limit is requested, so a longer file shows up as n > limit and is refused
  // rather than cut.
  uint8_t *data = (uint8_t *)std::malloc(kVariantFileLimit + 1);
  size_t n = data ? std::fread(data, 1, kVariantFileLimit + 1, f) : 0;
  const bool failed = !data || std::ferror(f) || n > kVariantFileLimit;
  std::fclose(f);
  if (failed) {
    std::free(data);
    return nullptr;
  }
  *size = n;
  return data;
}

bool digest_matches(const uint8_t *data, size_t size, const uint8_t expected[32]) {
  uint8_t digest[32];
  sha256_compute(data, size, digest);
  return std::memcmp(digest, expected, 32) == 0;
}

void make_directories(const std::string &path) {
  std::error_code ec;
  // Each prefix that ends before a separator is created in turn, so "saves/variants" creates
  // "saves" and then the full path. Starting at index 1 skips the empty prefix of an absolute
  // path; existing directories and failures land in ec and are ignored.
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/' || path[i] == '\\') std::filesystem::create_directory(path.substr(0, i), ec);
  std::filesystem::create_directory(path, ec);
}

void copy_error(char *error, size_t size, const char *text) {
  if (error && size) std::snprintf(error, size, "%s", text);
}

}  // namespace

int snes_variant_check_declared(SnesVariant *v, const uint8_t *launched, size_t launched_size, uint8_t **image_out,
                                size_t *image_size_out) {
  char text[kVariantStatusSize];
  // The module is looked up first, so v->module stays current even when the variant proves
  // unplayable.
  v->module = snes_program_module_find(v->module_id);
  if (image_out) *image_out = nullptr;
  if (image_size_out) *image_size_out = 0;
  if (!snes_mod_runtime_feature_enabled_c(v->package_id, v->feature_id)) return set_status(v, "enable it in Mods"), 0;
  if (!v->module) {
    std::snprintf(text, sizeof text, "module '%s' is not part of this build", v->module_id);
    return set_status(v, text), 0;
  }
  uint8_t *file = nullptr;  // a source read from disk, freed on every path
  const uint8_t *source = launched;
  size_t source_size = launched_size;
  if (v->source_rom_resource[0]) {
    char path[1024] = "";
    if (!snes_mod_runtime_resource_path_c(v->package_id, v->feature_id, v->source_rom_resource, path, sizeof path) ||
        !path[0])
      return set_status(v, "select the required ROM in Mods"), 0;
    file = read_bounded(path, &source_size);
    if (!file) return set_status(v, "ROM file not found"), 0;
    source = file;
    // A size 512 above a multiple of 1024 marks the header: 1,049,088 bytes becomes 1,048,576,
    // starting 512 bytes in.
    if (source_size % 1024 == 512) source += 512, source_size -= 512;  // a copier header
  }
  // Every later failure goes through here so the file buffer is freed.
  auto fail = [&](const char *reason) {
    std::free(file);
    set_status(v, reason);
    return 0;
  };
  if (!source || source_size == 0) return fail("no source ROM");
  if (v->has_source_sha256 && !digest_matches(source, source_size, v->source_sha256))
    return fail("ROM does not match the required image");
  uint8_t *image = nullptr;
  size_t image_size = 0;
  if (v->patch_path[0]) {
    size_t patch_size;
    uint8_t *patch = read_bounded(v->patch_path, &patch_size);
    if (!patch) return fail("patch file missing");
    // The patcher allocates image, which is freed on each later failure.
    const int status = snes_rom_patch_apply(source, source_size, patch, patch_size, 0x1000000, &image, &image_size);
    std::free(patch);
    if (status != 0) return fail(snes_rom_patch_status_text(status));
    if (v->has_patched_sha256 && !digest_matches(image, image_size, v->patched_sha256)) {
      std::free(image);
      return fail("patched ROM does not match its declared digest");
    }
  } else {
    // Without a patch the source is copied, so the caller always gets a buffer it owns.
    image = (uint8_t *)std::malloc(source_size);
    if (!image) return fail("out of memory");
    std::memcpy(image, source, source_size);
    image_size = source_size;
  }
  std::free(file);
  // Nulled so fail below does not free the file a second time.
  file = nullptr;
  if (!snes_program_module_rom_matches(v->module, image, (uint32_t)image_size) || image_size > UINT32_MAX) {
    std::free(image);
    std::snprintf(text, sizeof text, "image does not match module '%s'", v->module_id);
    return fail(text);
  }
  v->status[0] = 0;
  if (image_out) {
    *image_out = image;
    if (image_size_out) *image_size_out = image_size;
  } else {
    std::free(image);
  }
  return 1;
}

void snes_variant_refresh(const uint8_t *launched, size_t launched_size) {
  for (uint32_t i = 0; i < snes_variant_count(); i++) {
    SnesVariant *v = snes_variant_at(i);
    // Built-in variants are always available; declared ones run the full check, and the built
    // image is discarded.
    if (v->builtin) {
      v->module = snes_program_module_find(v->module_id);
      v->status[0] = 0;
      v->available = 1;
    } else {
      v->available = (uint32_t)snes_variant_check_declared(v, launched, launched_size, nullptr, nullptr);
    }
  }
}

int snes_variant_store_last_selection(const char *base_root, const SnesVariant *variant, int32_t profile) {
  const std::string base = base_root && *base_root ? base_root : "saves";
  make_directories(base + "/variants");
  FILE *f = std::fopen((base + "/variants/last-selection.txt").c_str(), "w");
  if (!f) return 0;
  // A null variant writes an empty id, which load treats as no selection.
  std::fprintf(f, "%s\n%d\n", variant ? variant->id : "", (int)profile);
  std::fclose(f);
  return 1;
}

// The id line is copied even when no variant has that id. *profile becomes the stored number when
// it is 1 to 3, and 1 otherwise, as for "7" or a missing line. The result is 1 only when an id
// buffer was given and the id is known.
int snes_variant_load_last_selection(const char *base_root, char *id, size_t id_size, int32_t *profile) {
  const std::string base = base_root && *base_root ? base_root : "saves";
  FILE *f = platform_open_input((base + "/variants/last-selection.txt").c_str(), "r");
  if (!f) return 0;
  char line[128];
  if (!std::fgets(line, sizeof line, f)) {
    std::fclose(f);
    return 0;
  }
  line[std::strcspn(line, "\r\n")] = 0;
  if (!line[0]) {
    std::fclose(f);
    return 0;
  }
  if (id && id_size) std::snprintf(id, id_size, "%s", line);
  char second[32];
  int number = 1;
  if (std::fgets(second, sizeof second, f)) number = std::atoi(second);
  std::fclose(f);
  if (profile) *profile = number >= 1 && number <= 3 ? number : 1;
  return id && snes_variant_find(line) ? 1 : 0;
}

int snes_variant_prepare(const char *id, int32_t profile_arg, const uint8_t *launched, size_t launched_size,
                         const uint8_t **image_out, size_t *size_out, int *owned_out, char *error, size_t error_size) {
  if (error && error_size) error[0] = 0;
  if (!id || !image_out) return copy_error(error, error_size, "invalid variant request"), 0;
  SnesVariant *v = snes_variant_find(id);
  if (!v) return copy_error(error, error_size, "unknown variant"), 0;
  // 0 or -5 become 1, and 7 becomes 3.
  const int32_t profile = profile_arg < 2 ? 1 : profile_arg > 3 ? 3 : profile_arg;
  const uint8_t *image = nullptr;
  size_t image_size = 0;
  int owned = 0;
  // The launched ROM is played as is, so owned stays 0 and the caller must not free it.
  if (v->builtin) {
    v->module = snes_program_module_find(v->module_id);
    if (!launched || launched_size == 0) return copy_error(error, error_size, "no launched ROM"), 0;
    image = launched, image_size = launched_size;
  } else {
    uint8_t *built = nullptr;
    if (!snes_variant_check_declared(v, launched, launched_size, &built, &image_size)) {
      v->available = 0;
      copy_error(error, error_size, v->status);
      return 0;
    }
    image = built, owned = 1;
  }
  // The save root is formed before anything changes, so that a root that
  // does not fit leaves the running variant as it was.
  if (!s_base_root[0]) {
    const char *root = RtlSaveRoot();
    std::snprintf(s_base_root, sizeof s_base_root, "%s", root && *root ? root : "saves");
  }
  char save_root[512];
  const int length = snes_variant_save_root(v, profile_arg, s_base_root, save_root, sizeof save_root);
  if (length < 0 || (size_t)length > kVariantSaveRootMax) {
    if (owned) std::free((void *)image);
    copy_error(error, error_size, "variant save path is too long");
    return 0;
  }
  v->available = 1;
  // The switch begins here: module, boot policy (none for built-ins), driver reset, then game info
  // from the variant or else the driver, with its activate hook run after registration.
  snes_program_module_select(v->module);
  snes_generic_frame_driver_set_boot_policy(v->builtin ? nullptr : &v->boot_policy);
  snes_generic_frame_driver_reset();
  const RtlGameInfo *info = snes_variant_game_info_for(v);
  if (!info) info = snes_generic_frame_driver_game_info(v->id);
  RtlRegisterGame(info);
  if (info && info->activate) info->activate();
  make_directories(save_root);
  RtlSetSaveRoot(save_root);
  RtlEnsureSaveDir();
  snes_variant_set_active(v, profile);
  // Stored under the base root, not the variant's.
  snes_variant_store_last_selection(s_base_root, v, profile);
  std::fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
               v->module && v->module->id ? v->module->id : "default", (int)profile, save_root);
  *image_out = image;
  if (size_out) *size_out = image_size;
  if (owned_out) *owned_out = owned;
  return 1;
}

void snes_variant_play_reset(void) { s_base_root[0] = 0; }
