/*
 * Tests the mod validator, the per-file resource check and shared resource path lookup.
 * validate(runtime) walks every installed package's enabled features and reports target,
 * requirement, plugin and required-resource findings in a set order, each with a key, the other
 * party and a message. It returns the plugins that are kept and writes the defaults it used back
 * into the selection. validate_resource_file checks one selected path against a resource's kind,
 * size and digests; it memoizes ROM hashes by size and write time and caches mismatch text per ROM
 * catalog generation, replacing the global identity check with stubs. resource_path resolves
 * shared keys through a cache held in the runtime.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/rom_identity.h"
#include "mods/mod_runtime.h"
#include "mods/mod_validate.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;

namespace {

// Two distinct functions, so the test can tell by address which one a kept plugin activates.
void plugin_a(void) {}
void plugin_b(void) {}

// Builds a feature whose requirements are "package/feature" strings and whose plugins are
// registered activation plugin ids.
Feature feature(const std::string &id, const std::string &name, bool on, std::vector<std::string> requires_ = {},
                std::vector<std::string> plugins = {}) {
  Feature f;
  f.id = id;
  f.name = name;
  f.default_enabled = on;
  f.requirements = std::move(requires_);
  f.plugins = std::move(plugins);
  return f;
}

// Every package gets version 1.0.0 and one target pairing the given game id with the fixture's ROM
// digest.
Package package(const std::string &id, const std::string &name, const std::string &game, std::vector<Feature> features) {
  Package p;
  p.id = id;
  p.version = "1.0.0";
  p.name = name;
  p.targets.push_back({game, mod_fixture_sha()});
  p.features = std::move(features);
  return p;
}

// Keyed by id and version, so installing the same id twice replaces the earlier package.
void install(Runtime &rt, Package p) {
  std::string id = p.id;
  rt.packages[id]["1.0.0"] = std::move(p);
}

// Game id and digest match the fixture, so packages targeting "brinmoor" pass the target check.
Runtime runtime_for_brinmoor() {
  Runtime rt;
  rt.game_id = "brinmoor";
  rt.rom_sha256 = mod_fixture_sha();
  return rt;
}

TEST(ModValidation, FindingsWithKeysPartiesAndMessages) {
  // Both register calls return 1; test.missing and test.unknown are never registered.
  ASSERT_EQ(snes_mod_register_activation_plugin("test.shared", plugin_a), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("test.alone", plugin_b), 1);
  Runtime rt = runtime_for_brinmoor();
  // Another game's package: one target finding per enabled feature and
  // nothing of what those features need.
  install(rt, package("a.other", "Other", "elsewhere",
                      {feature("x", "X", true, {"ghost/none"}, {"test.missing"}), feature("y", "Y", true),
                       feature("z", "Z", false)}));
  // One requirement of each kind: unknown package, a single-feature package turned off, a
  // multi-feature package's feature turned off, a package with no name, and a missing feature of a
  // known package.
  install(rt, package("b.needs", "Needs", "brinmoor",
                      {feature("main", "Main", true,
                               {"ghost/thing", "c.single/only", "d.multi/two", "e.nameless/f", "c.single/nothere"},
                               {"test.shared", "test.alone", "test.unknown"})}));
  install(rt, package("c.single", "Single", "brinmoor", {feature("only", "Only", false)}));
  install(rt, package("d.multi", "Multi", "brinmoor",
                      {feature("one", "One", true, {"c.single/only"}), feature("two", "Two", false)}));
  // With an empty package name, the message falls back to the feature's name.
  install(rt, package("e.nameless", "", "brinmoor", {feature("f", "Feature F", false)}));
  // Claims test.shared a second time, which yields the paired conflict findings.
  install(rt, package("f.claims", "Claims", "brinmoor", {feature("main", "Main", true, {}, {"test.shared"})}));

  const Validation v = validate(rt);
  EXPECT_FALSE(v.ok);
  // Findings are expected in this order: packages by id, requirements in their listed order, then
  // plugins. The shared-plugin conflict is reported from both sides, and the disabled z gets no
  // target finding. A one-feature package is named alone (Single); a multi-feature one adds the
  // feature (Multi (Two)).
  struct Want {
    const char *package, *feature, *other_package, *other_feature, *key, *message;
  } want[] = {
      {"a.other", "x", "", "", "target:brinmoor", "This feature does not support the selected stock ROM."},
      {"a.other", "y", "", "", "target:brinmoor", "This feature does not support the selected stock ROM."},
      {"b.needs", "main", "", "", "requires:ghost/thing", "Requires ghost/thing, which is not installed."},
      {"b.needs", "main", "c.single", "only", "requires:c.single/only", "Requires Single, which is turned off."},
      {"b.needs", "main", "d.multi", "two", "requires:d.multi/two", "Requires Multi (Two), which is turned off."},
      {"b.needs", "main", "e.nameless", "f", "requires:e.nameless/f", "Requires Feature F, which is turned off."},
      {"b.needs", "main", "", "", "requires:c.single/nothere", "Requires c.single/nothere, which is not installed."},
      {"b.needs", "main", "", "", "plugin:test.unknown", "The executable does not provide this trusted plugin."},
      {"d.multi", "one", "c.single", "only", "requires:c.single/only", "Requires Single, which is turned off."},
      {"f.claims", "main", "b.needs", "main", "plugin:test.shared", "Two enabled features claim the same trusted plugin."},
      {"b.needs", "main", "f.claims", "main", "plugin:test.shared", "Two enabled features claim the same trusted plugin."},
  };
  ASSERT_EQ(v.diagnostics.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    const Diagnostic &d = v.diagnostics[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d.package, want[i].package);
    EXPECT_EQ(d.feature, want[i].feature);
    EXPECT_EQ(d.other_package, want[i].other_package);
    EXPECT_EQ(d.other_feature, want[i].other_feature);
    EXPECT_EQ(d.key, want[i].key);
    EXPECT_EQ(d.message, want[i].message);
  }
  // The earlier claimant keeps the shared plugin; plugins in id order.
  ASSERT_EQ(v.plugins.size(), 2u);
  EXPECT_EQ(v.plugins[0].plugin, "test.alone");
  EXPECT_EQ(v.plugins[1].plugin, "test.shared");
  EXPECT_EQ(v.plugins[1].package, "b.needs");
  // b.needs sorts before f.claims, so it keeps the shared plugin and its activation function.
  EXPECT_EQ(v.plugins[1].activate, &plugin_a);
  // The state rule filled the selection with the defaults it used.
  EXPECT_EQ(rt.selection["c.single"].version, "1.0.0");
  EXPECT_FALSE(rt.selection["c.single"].features["only"].enabled);
  EXPECT_TRUE(rt.selection["d.multi"].features["one"].enabled);
}

// An explicit choice turns on a feature that is off by default, which satisfies d.needs'
// requirement.
TEST(ModValidation, ExplicitChoicesWinAndACleanSelectionIsOk) {
  Runtime rt = runtime_for_brinmoor();
  install(rt, package("c.single", "Single", "brinmoor", {feature("only", "Only", false)}));
  install(rt, package("d.needs", "Needs", "brinmoor", {feature("main", "Main", true, {"c.single/only"})}));
  rt.selection["c.single"].features["only"] = FeatureSelection{true, true, {}, {}};
  Validation v = validate(rt);
  EXPECT_TRUE(v.ok);
  EXPECT_TRUE(v.diagnostics.empty());
  // The dependent switched off explicitly: its requirement is not looked at.
  rt.selection["d.needs"].features["main"] = FeatureSelection{false, true, {}, {}};
  rt.selection["c.single"].features["only"].enabled = false;
  EXPECT_TRUE(validate(rt).ok);
}

// Both resources have no selected path; only the one still marked required produces a finding.
TEST(ModValidation, RequiredResourcesFindOptionalOnesDoNot) {
  Runtime rt = runtime_for_brinmoor();
  Package p = package("r.pack", "R", "brinmoor", {feature("main", "Main", true)});
  Resource need;
  need.feature = "main";
  need.id = "data";
  Resource optional = need;
  optional.id = "extra";
  optional.required = false;
  p.resources = {need, optional};
  install(rt, p);
  const Validation v = validate(rt);
  ASSERT_EQ(v.diagnostics.size(), 1u);
  EXPECT_EQ(v.diagnostics[0].key, "resource:data");
  EXPECT_EQ(v.diagnostics[0].message, "Required: select a file");
}

// --- resource checks ------------------------------------------------------

int g_identity_calls = 0;
// Stub identity check that numbers its calls in the message, so the tests can see whether a cached
// text was reused.
int counting_identity(const char *, const RomRevision *, int32_t, const char *, char *message, size_t size) {
  g_identity_calls++;
  std::snprintf(message, size, "call %d", g_identity_calls);
  return 2;
}
// Leaves the message empty, so the caller falls back to its generic wrong-ROM text.
int quiet_identity(const char *, const RomRevision *, int32_t, const char *, char *message, size_t) {
  message[0] = 0;
  return 2;
}

std::string sha_of(const std::string &path) {
  std::string hex;
  EXPECT_TRUE(sha256_file(path, hex, nullptr));
  return hex;
}

// Sets both access and modification times to sec, so the memo sees a chosen write time.
void set_mtime(const std::string &path, time_t sec) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A ROM resource is one with an expected normalized SHA-256.
Resource rom_resource(const std::string &sha) {
  Resource r;
  r.feature = "main";
  r.id = "rom";
  r.normalized_sha256 = sha;
  return r;
}

TEST(ModResourceCheck, KindsSizesAndEmptyPaths) {
  TempDir dir;
  mod_fixture_write("file.bin", std::string(100, 'a'));
  std::filesystem::create_directories("folder");
  Resource file;
  file.id = "f";
  Resource folder = file;
  folder.format = "folder";
  Resource optional = file;
  optional.required = false;
  Resource sized = file;
  // The file written below is 100 bytes, so an expected size of 99 fails.
  sized.size = 99;
  Resource sha1 = file;
  // A SHA-1 expectation is not checked here; the status defers it to launch.
  sha1.normalized_sha1 = std::string(40, 'a');
  Resource opt_folder = folder;
  opt_folder.required = false;
  struct Case {
    const Resource &resource;
    const char *path;
    bool ok;
    const char *status;
  } cases[] = {
      {file, "", false, "Required: select a file"},
      {folder, "", false, "Required: select a folder"},
      {optional, "", true, "Not selected"},
      {opt_folder, "", true, "Not selected"},
      {file, "missing.bin", false, "File not found"},
      {file, "folder", false, "File not found"},
      {folder, "file.bin", false, "Folder not found"},
      {folder, "folder", true, "Selected"},
      {file, "file.bin", true, "Selected"},
      {sized, "file.bin", false, "File size does not match"},
      {sha1, "file.bin", true, "Selected; identity verified at launch"},
  };
  for (const Case &c : cases) {
    std::string status;
    EXPECT_EQ(validate_resource_file(c.resource, c.path, &status), c.ok) << c.path << " " << c.status;
    EXPECT_EQ(status, c.status);
  }
  // A folder never is a ROM.
  Resource rom_folder = folder;
  rom_folder.normalized_sha256 = mod_fixture_sha();
  std::string status;
  EXPECT_FALSE(validate_resource_file(rom_folder, "folder", &status));
  EXPECT_EQ(status, "ROM size is invalid");
}

TEST(ModResourceCheck, RomDigestsHeadersWriteTimesAndLimits) {
  TempDir dir;
  std::string image(32768, '\0');
  for (size_t i = 0; i < image.size(); i++) image[i] = (char)(i * 7);
  mod_fixture_write("plain.sfc", image);
  // A 512-byte prefix in front of the same image still verifies, so the prefix is left out of the
  // digest.
  mod_fixture_write("headered.smc", std::string(512, '\x55') + image);
  const std::string sha = sha_of("plain.sfc");
  const Resource rom = rom_resource(sha);
  std::string status;
  EXPECT_TRUE(validate_resource_file(rom, "plain.sfc", &status));
  EXPECT_EQ(status, "ROM verified");
  EXPECT_TRUE(validate_resource_file(rom, "headered.smc", &status));
  EXPECT_EQ(status, "ROM verified");

  // Same size, same write time: the memo answers without reading. A new
  // write time makes it hash again.
  set_mtime("plain.sfc", 1000000);
  EXPECT_TRUE(validate_resource_file(rom, "plain.sfc", nullptr));
  std::string other = image;
  other[5] ^= 1;
  mod_fixture_write("plain.sfc", other);
  set_mtime("plain.sfc", 1000000);
  EXPECT_TRUE(validate_resource_file(rom, "plain.sfc", &status));
  // A new write time forces a rehash; the digest now differs, so the stub identity check supplies
  // the status.
  set_mtime("plain.sfc", 1000001);
  auto *saved = mod_rom_identity_check;
  mod_rom_identity_check = quiet_identity;
  EXPECT_FALSE(validate_resource_file(rom, "plain.sfc", &status));
  EXPECT_EQ(status, "Wrong ROM: select the original supported version");

  // Over 64 MiB (a sparse file) is refused before any read.
  const int fd = open("huge.sfc", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 0x4000001), 0);
  close(fd);
  EXPECT_FALSE(validate_resource_file(rom, "huge.sfc", &status));
  EXPECT_EQ(status, "ROM size is invalid");
  mod_rom_identity_check = saved;
}

TEST(ModResourceCheck, MismatchTextIsCachedPerCatalogGeneration) {
  TempDir dir;
  mod_fixture_write("wrong.sfc", std::string(32768, 'w'));
  const Resource rom = rom_resource(mod_fixture_sha());
  auto *saved = mod_rom_identity_check;
  mod_rom_identity_check = counting_identity;
  g_identity_calls = 0;
  std::string status;
  // The first mismatch runs the identity check and caches its text under this file and expected
  // digest.
  EXPECT_FALSE(validate_resource_file(rom, "wrong.sfc", &status));
  EXPECT_EQ(status, "call 1");
  EXPECT_FALSE(validate_resource_file(rom, "wrong.sfc", &status));
  EXPECT_EQ(status, "call 1");
  // With no status wanted, the identity check is not called at all, so the count stays at 1.
  EXPECT_FALSE(validate_resource_file(rom, "wrong.sfc", nullptr));  // no text wanted: no check
  EXPECT_EQ(g_identity_calls, 1);
  // Setting the catalog, even to empty, starts a new generation and drops the cached texts.
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);  // a new generation
  EXPECT_FALSE(validate_resource_file(rom, "wrong.sfc", &status));
  EXPECT_EQ(status, "call 2");
  // A different expected digest is a separate cache entry and calls the check again.
  const Resource other = rom_resource(std::string(64, 'e'));  // another expectation
  EXPECT_FALSE(validate_resource_file(other, "wrong.sfc", &status));
  EXPECT_EQ(status, "call 3");
  mod_rom_identity_check = saved;

  // The host's own check names what it found.
  const std::string expected = mod_fixture_sha();  // the rows borrow their texts
  // The row holds pointers into expected, which must outlive the catalog until it is reset at the
  // end.
  const RomRevision rows[] = {{"Brinmoor (1.0)", expected.c_str(), nullptr, nullptr, nullptr}};
  snes_mod_runtime_set_rom_catalog_c(rows, 1);
  const std::string text = wrong_rom_status_uncached(rom, "wrong.sfc");
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text, "Wrong ROM: select the original supported version");
  snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
}

TEST(ModResourcePath, SharedKeysKeepTheFirstPathFound) {
  Runtime rt = runtime_for_brinmoor();
  Package a = package("a.pack", "A", "brinmoor", {feature("main", "Main", true)});
  Package b = package("b.pack", "B", "brinmoor", {feature("main", "Main", true)});
  Resource shared;
  shared.feature = "main";
  shared.id = "msu";
  shared.shared_key = "pack";
  a.resources = {shared};
  b.resources = {shared};
  Resource own = shared;
  own.id = "own";
  own.shared_key = "";
  b.resources.push_back(own);
  install(rt, a);
  install(rt, b);
  const Package &pa = rt.packages["a.pack"]["1.0.0"];
  const Package &pb = rt.packages["b.pack"]["1.0.0"];
  // Nothing is selected yet, so the lookup returns an empty path.
  EXPECT_EQ(resource_path(rt, pb, pb.features[0], pb.resources[0]), "");
  rt.selection["b.pack"].features["main"].resources["msu"] = "/b/path";
  // a.pack's own path is empty, so its shared key "pack" finds b.pack's path.
  rt.selection["a.pack"].features["main"].resources["msu"] = "";
  EXPECT_EQ(resource_path(rt, pa, pa.features[0], pa.resources[0]), "/b/path");
  rt.selection["a.pack"].features["main"].resources["msu"] = "/a/path";
  // Found once, kept until the selection is read again.
  EXPECT_EQ(resource_path(rt, pb, pb.features[0], pb.resources[0]), "/b/path");
  rt.shared_resources.clear();
  // Clearing the cache forces a fresh search, and a.pack's non-empty path is now found first.
  EXPECT_EQ(resource_path(rt, pb, pb.features[0], pb.resources[0]), "/a/path");
  rt.selection["b.pack"].features["main"].resources["own"] = "/own";
  // A resource with no shared key reads its own selection directly.
  EXPECT_EQ(resource_path(rt, pb, pb.features[0], pb.resources[1]), "/own");
}

}  // namespace
