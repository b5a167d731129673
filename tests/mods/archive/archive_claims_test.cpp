// Cosmetic claims, the allowlist and its reports, and the package queries.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "mods/archive/archive.h"
#include "mods/archive/archive_entry.h"
#include "mods/mod_runtime.h"
#include "runtime/coverage/coverage_capture.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

// Empty functions that give the two registrations in SetUp an address to point at; the tests only
// look at how each id is classified.
void present_plugin(void) {}
void activation_plugin(void) {}

// Builds a manifest with one target (brinmoor at the fixture hash) and one feature "look" whose
// presentation_only follows presentation; the plugin table is added only for a non-empty plugin
// id, so cosmetic_manifest("sim.pkg", "1.0.0", "", false) gives a feature that makes no claim and
// has no plugin.
std::string cosmetic_manifest(const std::string &id, const std::string &version, const std::string &plugin,
                              bool presentation = true) {
  std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
                     "\"\n[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + mod_fixture_sha() +
                     "\"\n[[feature]]\nid = \"look\"\nname = \"Look\"\ndefault_enabled = true\npresentation_only = " +
                     (presentation ? "true" : "false") + "\n";
  if (!plugin.empty()) text += "[[plugin]]\nid = \"" + plugin + "\"\nfeature = \"look\"\n";
  return text;
}

// Takes the package id, then the plugin id; it must match the runtime's stderr line byte for byte,
// because captured stderr is compared with EXPECT_EQ.
const char kPluginMessage[] =
    "mods: %s/look claims presentation_only, but this build does not classify plugin '%s' as presentation -- the "
    "claim is refused and the feature is treated as simulation-affecting\n";

// snprintf into a 512-byte buffer truncates longer output rather than overflowing; the ids used
// here are far shorter.
std::string plugin_message(const std::string &id, const std::string &plugin) {
  char line[512];
  std::snprintf(line, sizeof line, kPluginMessage, id.c_str(), plugin.c_str());
  return line;
}

// Expected refusal both for a package with extra files and for one whose directory has vanished.
std::string files_message(const std::string &id) {
  return "mods: " + id + " claims presentation_only but ships files beyond its manifest -- the claim is refused\n";
}

// Each test starts from six packages written under tmp/mods/packages/<id>/<version> and a runtime
// initialised over them.
struct ArchiveClaims : ::testing::Test {
  TempDir tmp;
  fs::path root;
  // Writes only the manifest; version doubles as the directory name and defaults to 1.0.0.
  void add(const std::string &id, const std::string &text, const std::string &version = "1.0.0") {
    mod_fixture_write((root / "packages" / id / version / "manifest.toml").string(), text);
  }
  void SetUp() override {
    // Both registrations come before mod_runtime_initialize; "claims.unregistered", used by
    // cos.unreg, is never registered, which gives the unknown-plugin case.
    snes_mod_register_presentation_plugin("claims.present", present_plugin);
    snes_mod_register_activation_plugin("claims.activation", activation_plugin);
    root = fs::path(tmp.path) / "mods";
    add("cos.pkg", cosmetic_manifest("cos.pkg", "1.0.0", "claims.present"));
    // A nested file named manifest.toml still leaves cos.pkg admissible, so only a file that is
    // not named manifest.toml counts as a file beyond the manifest.
    mod_fixture_write((root / "packages/cos.pkg/1.0.0/sub/manifest.toml").string(), "nested");
    add("cos.files", cosmetic_manifest("cos.files", "1.0.0", "claims.present"));
    // This extra payload file is what makes cos.files's presentation claim refused with
    // files_message.
    mod_fixture_write((root / "packages/cos.files/1.0.0/sub/tex.png").string(), "png");
    add("cos.activation", cosmetic_manifest("cos.activation", "1.0.0", "claims.activation"));
    add("cos.unreg", cosmetic_manifest("cos.unreg", "1.0.0", "claims.unregistered"));
    // A presentation claim with no plugin at all is admissible.
    add("cos.noplug", cosmetic_manifest("cos.noplug", "1.0.0", ""));
    // presentation_only = false: the feature is not admissible, but nothing is printed because no
    // claim is made.
    add("sim.pkg", cosmetic_manifest("sim.pkg", "1.0.0", "", false));
    ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  }
  // Dereferences selected_package without a check, so id must be a package the runtime has
  // selected; state() is the shared runtime state that tests read and modify directly.
  const Package &pkg(const std::string &id) { return *selected_package(state(), id); }
};

TEST_F(ArchiveClaims, AdmissibleClaimsAndTheirMessages) {
  struct Case {
    const char *id;
    bool admissible;
    std::string stderr_text;
  };
  // stderr_text is empty both for accepted claims and for sim.pkg, which never claims
  // presentation.
  const Case cases[] = {
      {"cos.pkg", true, ""},
      {"cos.noplug", true, ""},
      {"sim.pkg", false, ""},
      {"cos.files", false, files_message("cos.files")},
      {"cos.activation", false, plugin_message("cos.activation", "claims.activation")},
      {"cos.unreg", false, plugin_message("cos.unreg", "claims.unregistered")},
  };
  for (int round = 0; round < 2; round++)  // cached verdicts print again
    for (const Case &c : cases) {
      // Captures per case, so each refusal message is tied to the package that produced it.
      testing::internal::CaptureStderr();
      // features[0] is "look", the only feature any of these manifests declares.
      EXPECT_EQ(claim_admissible(pkg(c.id), pkg(c.id).features[0]), c.admissible) << c.id;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.id;
    }
  // A package directory gone since the scan refuses the claim.
  Package gone = pkg("cos.noplug");
  gone.version = "2.0.0";
  gone.dir = root / "nowhere";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(claim_admissible(gone, gone.features[0]));
  // A missing directory is reported with the same message as extra files.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), files_message("cos.noplug"));
}

TEST_F(ArchiveClaims, AllowlistTable) {
  // The upper-cased copy shows that pins match regardless of hex case, while "COS.pkg" below shows
  // package ids do not.
  std::string digest;
  ASSERT_TRUE(package_digest("cos.pkg", "1.0.0", digest));
  std::string upper = digest;
  for (char &c : upper) c = (char)toupper(c);
  // A pin of the right length that does not equal cos.pkg's digest.
  const std::string wrong(64, '0');
  struct Case {
    std::string allow;
    bool allowed;
  };
  // Entries are split on ';' as id@version with an optional '#pin', with surrounding spaces
  // ignored; the version must match exactly and a bare id never matches. A mismatching pin does
  // not block a later entry for the same package, and a 63-character pin fails.
  const Case cases[] = {
      {"", false},
      {";", false},
      {" ; ;  ", false},
      {"cos.pkg@1.0.0", true},
      {"COS.pkg@1.0.0", false},
      {"cos.pkg@1.0.1", false},
      {"cos.pkg", false},
      {" other@1 ; cos.pkg@1.0.0 # " + upper + " ;", true},
      {"cos.pkg@1.0.0#" + wrong, false},
      {"cos.pkg@1.0.0#" + wrong + ";cos.pkg@1.0.0", true},
      {"cos.pkg@1.0.0#" + wrong + ";cos.pkg@1.0.0#" + digest, true},
      {"cos.pkg@1.0.0#" + digest.substr(1), false},
      {"cos.pkg@1.0.0#", true},  // an empty pin is no pin
  };
  for (const Case &c : cases) {
    // The setter reports the new list on stderr; capturing keeps it out of the test output, and
    // the text is discarded.
    testing::internal::CaptureStderr();
    snes_mod_runtime_set_cosmetic_allow_c(c.allow.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cosmetic_allowed(pkg("cos.pkg")), c.allowed) << c.allow;
  }
  // A pin that cannot be checked refuses, whatever follows it.
  state().digest_cache["cos.pkg@1.0.0"] = "";
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c(("cos.pkg@1.0.0#" + digest + ";cos.pkg@1.0.0").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(cosmetic_allowed(pkg("cos.pkg")));
}

TEST_F(ArchiveClaims, SettingTheAllowlistPrintsOncePerChange) {
  testing::internal::CaptureStderr();
  // Only changes print: the repeated value prints nothing, and nullptr and "" both mean an empty
  // list, printed once as "(nothing exempt)".
  snes_mod_runtime_set_cosmetic_allow_c("cos.pkg@1.0.0");
  snes_mod_runtime_set_cosmetic_allow_c("cos.pkg@1.0.0");
  snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  snes_mod_runtime_set_cosmetic_allow_c("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: cosmetic allowlist = cos.pkg@1.0.0\nmods: cosmetic allowlist = (nothing exempt)\n");
  snes_mod_runtime_set_cosmetic_allow_c("abc;def");
  // The getter returns the full length (7 for "abc;def") whatever the capacity, writes at most
  // capacity - 1 characters plus a NUL, and with nullptr and 0 only reports the length.
  char out[4] = "zzz";
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(out, sizeof out), 7u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(nullptr, 0), 7u);
}

TEST_F(ArchiveClaims, ExemptedAndUnapprovedReports) {
  // operator[] default-constructs entries to put these four packages in the selection. Only
  // cos.pkg claims presentation without being allowlisted, so it alone is unapproved; cos.files is
  // allowlisted but refused; sim.pkg claims nothing.
  for (const char *id : {"cos.pkg", "cos.files", "cos.noplug", "sim.pkg"}) state().selection[id];
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c("cos.files@1.0.0;cos.noplug@1.0.0");
  char out[512];
  // Unapproved features are listed as id@version/feature, one per line, and the return value is
  // the length of that text.
  EXPECT_EQ(snes_mod_runtime_unapproved_cosmetics_c(out, sizeof out), strlen("cos.pkg@1.0.0/look\n"));
  EXPECT_STREQ(out, "cos.pkg@1.0.0/look\n");
  std::string digest;
  ASSERT_TRUE(package_digest("cos.noplug", "1.0.0", digest));
  // Exempt packages are listed as id@version#digest, one per line.
  const std::string exempt = "cos.noplug@1.0.0#" + digest + "\n";
  EXPECT_EQ(snes_mod_runtime_exempted_packages_c(out, sizeof out), exempt.size());
  EXPECT_EQ(out, exempt);
  // A short buffer gets the cut text and the full length.
  char small[8];
  EXPECT_EQ(snes_mod_runtime_exempted_packages_c(small, sizeof small), exempt.size());
  // An 8-byte buffer holds 7 characters and the NUL.
  EXPECT_EQ(std::string(small), exempt.substr(0, 7));

  // With coverage capture on, the built-in package is listed with no digest.
  state().selection[std::string(kBuiltinPackageId)].features["capture"] = {true, true, {}, {}};
  EXPECT_EQ(snes_mod_runtime_exempted_packages_c(out, sizeof out),
            exempt.size() + strlen("halvex.diagnostics.coverage@1.0.0#\n"));
  EXPECT_EQ(std::string(out), exempt + "halvex.diagnostics.coverage@1.0.0#\n");
  // Switched back off before the call below.
  state().selection[std::string(kBuiltinPackageId)].features["capture"] = {false, true, {}, {}};
  snes_mod_runtime_exempted_packages_c(nullptr, 0);  // hands the off state to the capture
  testing::internal::GetCapturedStderr();

  // With the runtime marked uninitialised, the query returns 0 and still writes an empty string.
  state().initialized = false;
  EXPECT_EQ(snes_mod_runtime_unapproved_cosmetics_c(out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
}

TEST_F(ArchiveClaims, QueryBuffers) {
  // Adds a second package at two versions; 1.0.0 has features main and extra and an integer option
  // "mode" whose default is the five-character "12345".
  add("q.pkg",
      mod_fixture_manifest("q.pkg", "1.0.0", "main,extra", true) +
          "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"integer\"\ndefault = \"12345\"\n"
          "min = 0\nmax = 99999\n");
  add("q.pkg", mod_fixture_manifest("q.pkg", "0.9.0", "main"), "0.9.0");
  // Re-initialising is needed for the runtime to see the packages added after SetUp.
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  char buf[16];

  // -1 for a null or unknown id, 0 when the package exists but not at the asked version, 1 when it
  // does; in the last two cases the package id is written, cut to capacity - 1 characters.
  EXPECT_EQ(snes_mod_runtime_have_package_c(nullptr, nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("none.pkg", nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(snes_mod_runtime_have_package_c("q.pkg", "2.0.0", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "q.pkg");
  EXPECT_EQ(snes_mod_runtime_have_package_c("q.pkg", "0.9.0", buf, 3), 1);
  EXPECT_STREQ(buf, "q.");  // names are cut

  // "12345" into 4 bytes gives "123" and still returns 1; an unknown option returns 0 and leaves
  // the buffer as it was.
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("q.pkg", "main", "mode", buf, 4), 1);
  EXPECT_STREQ(buf, "123");  // option values are cut
  strcpy(buf, "kept");
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("q.pkg", "main", "none", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "kept");

  // A 16-character path needs 17 bytes, so a 16-byte buffer is refused with 0 and an empty string
  // rather than a cut path.
  state().selection["q.pkg"].features["main"].resources["file"] = "/a/path/of/16/ch";
  strcpy(buf, "kept");
  EXPECT_EQ(snes_mod_runtime_resource_path_c("q.pkg", "main", "file", buf, 16), 0);
  EXPECT_STREQ(buf, "");  // paths are refused, never cut
  char wide[64];
  EXPECT_EQ(snes_mod_runtime_resource_path_c("q.pkg", "main", "file", wide, sizeof wide), 1);
  EXPECT_STREQ(wide, "/a/path/of/16/ch");

  // Both features lack their required file; only whole ids are listed.
  EXPECT_EQ(snes_mod_runtime_missing_files_c("q.pkg", wide, sizeof wide), 2u);
  EXPECT_STREQ(wide, "main,extra");
  EXPECT_EQ(snes_mod_runtime_missing_files_c("q.pkg", buf, 8), 2u);
  EXPECT_STREQ(buf, "main");

  const std::string dir = (root / "packages/q.pkg/0.9.0").string();
  // exact has room for the path and its NUL; short_by_one lacks the NUL byte, so that call returns
  // 0 and leaves an empty string.
  std::vector<char> exact(dir.size() + 1), short_by_one(dir.size());
  EXPECT_EQ(snes_mod_runtime_package_root_c("q.pkg", "0.9.0", exact.data(), (uint32_t)exact.size()), 1);
  EXPECT_EQ(std::string(exact.data()), dir);
  EXPECT_EQ(snes_mod_runtime_package_root_c("q.pkg", "0.9.0", short_by_one.data(), (uint32_t)short_by_one.size()), 0);
  EXPECT_EQ(short_by_one[0], 0);

  // sim.pkg's "look" is default_enabled, so it reports 1; an unknown feature reports 0.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("sim.pkg", "look"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("sim.pkg", "none"), 0);
  EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
}

TEST_F(ArchiveClaims, PlanAndInstalledRows) {
  // A second, lower version of sim.pkg, so installed rows show one package twice.
  add("sim.pkg", cosmetic_manifest("sim.pkg", "0.5.0", "", false), "0.5.0");
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  testing::internal::CaptureStderr();
  // Allowlisting cos.pkg makes it exempt, which keeps it out of the plan rows.
  snes_mod_runtime_set_cosmetic_allow_c("cos.pkg@1.0.0");
  // Initialisation's validation selects every package; the plan here holds
  // only these three.
  state().selection.clear();
  for (const char *id : {"sim.pkg", "cos.pkg", "cos.files"}) state().selection[id];
  ModPackageRow rows[8];
  // Capacity 0 returns 0; capacity 1 returns one row, the lowest id first.
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(rows, 0), 0);
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 1), 1);
  EXPECT_STREQ(rows[0].package_id, "cos.files");  // the lower id; cos.pkg is exempt
  // Two rows in all; sim.pkg's row uses version 1.0.0, and features lists its feature ids.
  ASSERT_EQ(snes_mod_runtime_plan_rows_c(rows, 8), 2);
  EXPECT_STREQ(rows[1].package_id, "sim.pkg");
  EXPECT_STREQ(rows[1].version, "1.0.0");
  EXPECT_STREQ(rows[1].name, "sim.pkg");
  EXPECT_STREQ(rows[1].features, "look");
  testing::internal::GetCapturedStderr();

  // Installed rows are sorted by id, then by version ascending: five cos.* packages at indices
  // 0-4, then sim.pkg 0.5.0 and 1.0.0; unlike plan rows, features is empty here.
  const int n = snes_mod_runtime_installed_rows_c(rows, 8);
  ASSERT_EQ(n, 7);  // six packages, sim.pkg twice, never the built-in one
  EXPECT_STREQ(rows[5].package_id, "sim.pkg");
  EXPECT_STREQ(rows[5].version, "0.5.0");
  EXPECT_STREQ(rows[6].version, "1.0.0");
  EXPECT_STREQ(rows[6].features, "");
  for (int i = 0; i < n; i++) EXPECT_STRNE(rows[i].package_id, "halvex.diagnostics.coverage");
  // The row queries return the number of rows written (2 here), not the total as the string
  // queries do.
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 2), 2);
}

}  // namespace
