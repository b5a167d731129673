// Declared variants over a test program module whose ROM digest is known:
// the check's reasons in order, preparation and the last-selection file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mods/mod_state.h"
#include "mods/switch/feature_switch.h"
#include "mods/variant/variant_play.h"
#include "base/digest/digest.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/state/save_files.h"
#include "support/mod_fixtures.h"
#include "support/patch_builders.h"
#include "support/temp_dir.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed 0x8000-byte image whose byte i is i ^ (i >> 8) cut to 8 bits. For example, byte 0x101 is
// 0x101 ^ 0x01 = 0x100, stored as 0x00.
Bytes source_rom() {
  Bytes s(0x8000);
  for (size_t i = 0; i < s.size(); i++) s[i] = (uint8_t)(i ^ (i >> 8));
  return s;
}

// The expected patched image is the source with 'H' and 'I' at 0x100 and 0x101. This is exactly
// what the IPS from SetUp and the BPS in CheckReasonsInOrder produce from their sources.
Bytes target_rom() {
  Bytes t = source_rom();
  t[0x100] = 'H', t[0x101] = 'I';
  return t;
}

// The module the variant runs: its digest is the patched image's.
const ProgramModule *test_module() {
  // Built once, on the first call. The module's ROM digest is the SHA-256 of target_rom(), so an
  // image matches it only if it is byte for byte the patched source.
  static ProgramModule module = [] {
    ProgramModule m{};
    m.id = "variant.test";
    m.rom_size = 0x8000;
    const Bytes t = target_rom();
    sha256_compute(t.data(), t.size(), m.rom_sha256);
    return m;
  }();
  // Registration also runs only once, through a function-local static, and its result is
  // discarded. The lookup below is what SetUp asserts on, so a failed registration shows up there
  // as a null module.
  static const bool registered = snes_program_module_register(&module) != 0;
  (void)registered;
  return snes_program_module_find("variant.test");
}

// Writes the whole buffer as binary and replaces any existing file. The temporary stream is closed
// at the end of the statement, so the file is complete before the next line reads it.
void write_bytes(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// Reads a file's raw bytes into a string. For a file that cannot be opened, nothing is inserted
// and the result is empty.
std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts with the following: empty variant and play state, the save root set to "saves",
// and a mod runtime over a temporary tree holding package vpack 1.0.0. It also has an IPS on disk
// that turns source.sfc into target_rom(), and a descriptor d naming both files.
struct VariantPlay : ::testing::Test {
  TempDir tmp;
  std::string ips, rom;
  SnesVariantDescriptor d;

  void SetUp() override {
    ASSERT_NE(test_module(), nullptr);
    // Both resets run before anything is registered, so variants or an active play left by an
    // earlier test do not carry over.
    snes_variant_registry_reset();
    snes_variant_play_reset();
    RtlSetSaveRoot("saves");
    mod_fixture_write(tmp.path + "/mods/packages/vpack/1.0.0/manifest.toml",
                      mod_fixture_manifest("vpack", "1.0.0", "alt", true));
    ASSERT_TRUE(mod_runtime_initialize(tmp.path + "/mods", "brinmoor", mod_fixture_sha(), nullptr));
    ips = tmp.path + "/alt.ips";
    // The IPS file is built as the "PATCH" magic, then one record writing 'H','I' at offset 0x100,
    // then the "EOF" marker.
    Bytes patch = {'P', 'A', 'T', 'C', 'H'};
    const Bytes record = ips_data(0x100, {'H', 'I'});
    patch.insert(patch.end(), record.begin(), record.end());
    patch.insert(patch.end(), {'E', 'O', 'F'});
    write_bytes(ips, patch);
    rom = tmp.path + "/source.sfc";
    write_bytes(rom, source_rom());
    // Zeroing first leaves every text field NUL-terminated and both has_*_sha256 flags off.
    // Digests are therefore checked only where a test turns them on.
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.id, "alt-game");
    std::strcpy(d.display_name, "Alt Game");
    std::strcpy(d.module_id, "variant.test");
    std::strcpy(d.save_namespace, "alt");
    std::strcpy(d.selector_group, "default");
    std::strcpy(d.package_id, "vpack");
    std::strcpy(d.feature_id, "alt");
    std::strcpy(d.source_rom_resource, "file");
    // snprintf bounds the copy to patch_path's size, because the temporary path's length is not
    // fixed.
    std::snprintf(d.patch_path, sizeof d.patch_path, "%s", ips.c_str());
  }
  void TearDown() override {
    snes_variant_registry_reset();
    // Clears the selected program module so that variant.test is not still active in the next
    // test.
    snes_program_module_select(nullptr);
    RtlSetSaveRoot("saves");
  }
  // Stores path as the chosen file for resource "file" of feature alt in package vpack. That is
  // the resource that d.source_rom_resource names.
  void select_source(const std::string &path) {
    state().selection["vpack"].features["alt"].resources["file"] = path;
  }
  // Registers desc, which replaces any variant with the same id in place, then runs the declared
  // check and returns its reason text. An empty string means the variant is playable.
  std::string check(const SnesVariantDescriptor &desc) {
    SnesVariant *v = snes_variant_register_declared(&desc);
    snes_variant_check_declared(v, nullptr, 0, nullptr, nullptr);
    return v->status;
  }
};

TEST_F(VariantPlay, CheckReasonsInOrder) {
  const Bytes target = target_rom();
  // A 32-byte digest with first byte 1 and the rest 0. It is used wherever a digest that does not
  // match is wanted.
  uint8_t wrong[32] = {1};
  struct Step {
    const char *name;
    std::function<void(SnesVariantDescriptor &)> change;
    const char *status;
  };
  const Bytes source = source_rom();
  Bytes other = source;
  // Flipping one bit of byte 5 gives a different source. The BPS built from it therefore records a
  // source that is not source.sfc.
  other[5] ^= 1;
  const std::string other_bps = tmp.path + "/other.bps";
  {
    BpsBuilder b(other.size(), target.size());
    // The BPS actions copy the first 0x100 source bytes, write 'H','I' literally, then copy the
    // remaining 0x8000 - 0x102 = 0x7EFE bytes starting at 0x102.
    b.source_read(0x100).target_read({'H', 'I'}).source_copy(0x102, 0x8000 - 0x102);
    Bytes expected_target = other;
    expected_target[0x100] = 'H', expected_target[0x101] = 'I';
    write_bytes(other_bps, b.finish(other, expected_target));
  }
  const std::string plain = tmp.path + "/plain.sfc";
  // An unpatched file already equal to the target. With no patch path it matches the module
  // digest, and the final row depends on this.
  write_bytes(plain, target);
  // Each row changes the setting that made the previous row's reason go away.
  const Step steps[] = {
      {"feature off", [](SnesVariantDescriptor &) { provider_feature_enable(nullptr, "vpack", "alt", 0); },
       "enable it in Mods"},
      {"module missing",
       [](SnesVariantDescriptor &x) {
         // Turns the feature back on so the check gets as far as the module lookup.
         provider_feature_enable(nullptr, "vpack", "alt", 1);
         std::strcpy(x.module_id, "nope");
       },
       "module 'nope' is not part of this build"},
      {"no path chosen", [](SnesVariantDescriptor &x) { std::strcpy(x.module_id, "variant.test"); },
       "select the required ROM in Mods"},
      {"file gone", [&](SnesVariantDescriptor &) { select_source(tmp.path + "/gone.sfc"); }, "ROM file not found"},
      {"source digest",
       [&](SnesVariantDescriptor &x) {
         // Selects the real source, then declares a wrong digest for it.
         select_source(rom);
         std::memcpy(x.source_sha256, wrong, 32);
         x.has_source_sha256 = 1;
       },
       "ROM does not match the required image"},
      {"patch missing",
       [&](SnesVariantDescriptor &x) {
         // Sets the source digest to the real one. Appending ".missing" to the IPS path leaves a
         // path with no file behind it.
         sha256_compute(source.data(), source.size(), x.source_sha256);
         std::strcat(x.patch_path, ".missing");
       },
       "patch file missing"},
      {"patch for another ROM",
       [&](SnesVariantDescriptor &x) { std::snprintf(x.patch_path, sizeof x.patch_path, "%s", other_bps.c_str()); },
       "patch was made for a different source ROM"},
      {"patched digest",
       [&](SnesVariantDescriptor &x) {
         // Returns to the working IPS, so patching succeeds and only the declared patched digest
         // is wrong.
         std::snprintf(x.patch_path, sizeof x.patch_path, "%s", ips.c_str());
         std::memcpy(x.patched_sha256, wrong, 32);
         x.has_patched_sha256 = 1;
       },
       "patched ROM does not match its declared digest"},
      {"image is not the module's",
       [&](SnesVariantDescriptor &x) {
         // With the patched digest off and no patch, the check compares the raw source with the
         // module's target digest, and they differ.
         x.has_patched_sha256 = 0;
         x.patch_path[0] = 0;  // the unpatched source
       },
       "image does not match module 'variant.test'"},
      {"playable", [&](SnesVariantDescriptor &) { select_source(plain); }, ""},
  };
  // A single descriptor carries every change forward, so each row runs with all the earlier rows'
  // settings still in place.
  SnesVariantDescriptor x = d;
  for (const Step &s : steps) {
    s.change(x);
    // The last row also drops the source digest, because it was computed for source.sfc, not for
    // plain.sfc.
    if (std::string(s.name) == "playable") x.has_source_sha256 = 0;
    EXPECT_EQ(check(x), s.status) << s.name;
  }
}

TEST_F(VariantPlay, HeaderedSourceAndPreparation) {
  // A 512-byte prefix of 0xEE in front of the source. The prepared image equals target_rom()
  // below, so the prefix is not part of what gets patched.
  Bytes headered(512, 0xEE);
  const Bytes source = source_rom();
  headered.insert(headered.end(), source.begin(), source.end());
  const std::string path = tmp.path + "/headered.smc";
  write_bytes(path, headered);
  select_source(path);
  provider_feature_enable(nullptr, "vpack", "alt", 1);
  ASSERT_NE(snes_variant_register_declared(&d), nullptr);

  const uint8_t *image = nullptr;
  size_t size = 0;
  // The sentinels owned = -1 and error = "x" show that prepare overwrote both values.
  int owned = -1;
  char error[128] = "x";
  testing::internal::CaptureStderr();
  // Asks for profile 2. On success prepare returns 1, prints one status line, clears error and
  // hands back a buffer that the caller frees, with owned set to 1.
  ASSERT_EQ(snes_variant_prepare("alt-game", 2, nullptr, 0, &image, &size, &owned, error, sizeof error), 1) << error;
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "[variant] active 'alt-game' (module variant.test) profile 2 saves=saves/variants/alt/p2\n");
  EXPECT_STREQ(error, "");
  EXPECT_EQ(owned, 1);
  EXPECT_EQ(Bytes(image, image + size), target_rom());
  free((void *)image);
  // Preparing also created the per-profile save directory and moved the runtime save root into it.
  EXPECT_TRUE(fs::is_directory("saves/variants/alt/p2"));
  EXPECT_STREQ(RtlSaveRoot(), "saves/variants/alt/p2");
  // The last-selection file holds the variant id and then the profile, one per line.
  EXPECT_EQ(file_text("saves/variants/last-selection.txt"), "alt-game\n2\n");
  EXPECT_EQ(snes_variant_active(), snes_variant_find("alt-game"));
  EXPECT_EQ(snes_program_module_active(), test_module());

  char id[64];
  int32_t profile = 0;
  // Reading the file back under base "saves" gives the same pair.
  EXPECT_EQ(snes_variant_load_last_selection("saves", id, sizeof id, &profile), 1);
  EXPECT_STREQ(id, "alt-game");
  EXPECT_EQ(profile, 2);

  // An unknown id and a null id both fail with 0, each with its own message.
  EXPECT_EQ(snes_variant_prepare("ghost", 1, nullptr, 0, &image, &size, &owned, error, sizeof error), 0);
  EXPECT_STREQ(error, "unknown variant");
  EXPECT_EQ(snes_variant_prepare(nullptr, 1, nullptr, 0, &image, &size, &owned, error, sizeof error), 0);
  EXPECT_STREQ(error, "invalid variant request");
}

TEST_F(VariantPlay, RefreshRechecksEveryVariant) {
  // A builtin on variant.test whose status and availability are then spoiled by hand, to show that
  // refresh recomputes them.
  SnesVariant *base = snes_variant_register_builtin("base", "Base", "variant.test", "", 0, 1, 0, 0);
  SnesVariant *alt = snes_variant_register_declared(&d);
  ASSERT_TRUE(base && alt);
  std::strcpy(base->status, "stale");
  base->available = 0;
  provider_feature_enable(nullptr, "vpack", "alt", 0);
  // Refresh rechecks both variants. The builtin becomes available with an empty status and its
  // module resolved, while the declared one reports the disabled feature.
  snes_variant_refresh(nullptr, 0);
  EXPECT_TRUE(base->available);
  EXPECT_STREQ(base->status, "");
  EXPECT_EQ(base->module, test_module());
  EXPECT_FALSE(alt->available);
  EXPECT_STREQ(alt->status, "enable it in Mods");
  // With the feature on and a source chosen, a second refresh makes the declared variant
  // available.
  provider_feature_enable(nullptr, "vpack", "alt", 1);
  select_source(rom);
  snes_variant_refresh(nullptr, 0);
  EXPECT_TRUE(alt->available);
  EXPECT_STREQ(alt->status, "");
}

TEST_F(VariantPlay, TooLongSaveRootIsRefusedNotCut) {
  provider_feature_enable(nullptr, "vpack", "alt", 1);
  select_source(rom);
  // The save path would be 40 + 10 ("/variants/") + 60 + 3 ("/p3") = 113 characters.
  std::strcpy(d.save_namespace, std::string(60, 'n').c_str());
  ASSERT_NE(snes_variant_register_declared(&d), nullptr);
  RtlSetSaveRoot(std::string(40, 'r').c_str());
  const uint8_t *image = nullptr;
  size_t size = 0;
  int owned = 0;
  char error[128];
  // prepare refuses rather than shortening the path. It returns 0, leaves image null and activates
  // no variant.
  EXPECT_EQ(snes_variant_prepare("alt-game", 3, nullptr, 0, &image, &size, &owned, error, sizeof error), 0);
  EXPECT_STREQ(error, "variant save path is too long");
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(snes_variant_active(), nullptr);
}

TEST_F(VariantPlay, LastSelectionFileCases) {
  SnesVariant *v = snes_variant_register_builtin("base", "Base", "variant.test", "", 0, 1, 0, 0);
  ASSERT_NE(v, nullptr);
  struct Case {
    const char *text;  // null: no file
    int result;
    const char *id;
    int32_t profile;
  } cases[] = {
      {"base\n2\n", 1, "base", 2},   {"base\r\n5\n", 1, "base", 1}, {"base\n", 1, "base", 1},
      {"ghost\n3\n", 0, "ghost", 3}, {"\n2\n", 0, "", 0},           {"", 0, "", 0},
      {nullptr, 0, "", 0},
  };
  // Each case starts with no saves directory, and a null text writes no file.
  for (const Case &c : cases) {
    fs::remove_all("saves");
    if (c.text) mod_fixture_write("saves/variants/last-selection.txt", c.text);
    char id[64] = "";
    int32_t profile = 0;
    // A null base reads from "saves". Per the table, "ghost" still fills id and profile but
    // returns 0 because no such variant exists, while an empty id line or an empty or missing file
    // leaves id empty and profile 0.
    EXPECT_EQ(snes_variant_load_last_selection(nullptr, id, sizeof id, &profile), c.result) << (c.text ? c.text : "-");
    EXPECT_STREQ(id, c.id);
    EXPECT_EQ(profile, c.profile);
  }
  // An empty base also means "saves". The file gets the id and the profile on separate lines.
  EXPECT_EQ(snes_variant_store_last_selection("", v, 7), 1);
  EXPECT_EQ(file_text("saves/variants/last-selection.txt"), "base\n7\n");
  // A nested base directory is created as needed, and a null variant writes an empty id line.
  EXPECT_EQ(snes_variant_store_last_selection("deep/er", nullptr, 1), 1);
  EXPECT_EQ(file_text("deep/er/variants/last-selection.txt"), "\n1\n");
}

}  // namespace
