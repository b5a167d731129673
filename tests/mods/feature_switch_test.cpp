// Feature switching with requirements and plugin conflicts, over package
// trees written for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "mods/switch/feature_switch.h"
#include "runtime/coverage/coverage_capture.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

struct FeatureSpec {
  std::string id;
  bool on_by_default;
  std::string requires_list;  // "pkg/feature, ..."
  std::vector<std::string> plugins;
  FeatureSpec(std::string i, bool on = false, std::string r = "", std::vector<std::string> p = {})
      : id(std::move(i)), on_by_default(on), requires_list(std::move(r)), plugins(std::move(p)) {}
};

std::string manifest(const std::string &id, const std::vector<FeatureSpec> &features, const std::string &extra = "") {
  std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                     "\"\n[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + mod_fixture_sha() + "\"\n";
  for (const FeatureSpec &f : features) {
    text += "[[feature]]\nid = \"" + f.id + "\"\nname = \"" + f.id + "\"\n";
    if (f.on_by_default) text += "default_enabled = true\n";
    if (!f.requires_list.empty()) text += "requires = \"" + f.requires_list + "\"\n";
    for (const std::string &p : f.plugins) text += "[[plugin]]\nid = \"" + p + "\"\nfeature = \"" + f.id + "\"\n";
  }
  return text + extra;
}

struct FeatureSwitch : ::testing::Test {
  TempDir tmp;
  void install(const std::string &id, const std::string &text) {
    mod_fixture_write(tmp.path + "/mods/packages/" + id + "/1.0.0/manifest.toml", text);
  }
  void start() { ASSERT_TRUE(mod_runtime_initialize(tmp.path + "/mods", "brinmoor", mod_fixture_sha(), nullptr)); }
  bool on(const char *package, const char *feature) {
    Runtime &r = state();
    const Package *p = selected_package(r, package);
    return p && feature_on(r, *p, *find_feature(*p, feature));
  }
};

TEST_F(FeatureSwitch, RequirementChainsStopSeventeenLevelsDown) {
  // f0 requires f1 requires ... : 18 features are all pulled in; with a 19th
  // the deepest one is never reached, so the sweep switches the whole chain off.
  for (int length : {18, 19}) {
    SCOPED_TRACE(length);
    std::vector<FeatureSpec> chain;
    for (int i = 0; i < length; i++)
      chain.push_back({"f" + std::to_string(i), false, i + 1 < length ? "chain/f" + std::to_string(i + 1) : ""});
    install("chain", manifest("chain", chain));
    start();
    ASSERT_EQ(provider_feature_enable(nullptr, "chain", "f0", 1), 1);
    for (int i = 0; i < length; i++) EXPECT_EQ(on("chain", ("f" + std::to_string(i)).c_str()), length == 18) << i;
  }
}

TEST_F(FeatureSwitch, CyclesConflictsAndSweeps) {
  install("cyc", manifest("cyc", {{"a", false, "cyc/b"}, {"b", false, "cyc/a, missing.pkg/x"}}));
  install("one", manifest("one", {{"x", false, "", {"shared.plugin"}}, {"w", false, "", {"shared.plugin"}}}));
  install("two", manifest("two", {{"y", true, "", {"shared.plugin", "other.plugin"}},
                                  {"z", true, "two/y"},
                                  {"zz", true, "two/z"},
                                  {"pull", false, "one/x", {"own.plugin"}},
                                  {"self", false, "two/claimer", {"self.plugin"}},
                                  {"claimer", false, "", {"self.plugin"}}}));
  start();
  // A cycle ends because a feature already on is not followed; a requirement
  // that is not installed is skipped.
  EXPECT_EQ(provider_feature_enable(nullptr, "cyc", "a", 1), 1);
  EXPECT_TRUE(on("cyc", "a"));
  EXPECT_TRUE(on("cyc", "b"));

  // Claiming shared.plugin switches y off (another package), the sweep then
  // takes z and zz; w claims it too but is off and stays so.
  EXPECT_TRUE(on("two", "zz"));
  EXPECT_EQ(provider_feature_enable(nullptr, "one", "x", 1), 1);
  EXPECT_TRUE(on("one", "x"));
  EXPECT_FALSE(on("one", "w"));
  EXPECT_FALSE(on("two", "y"));
  EXPECT_FALSE(on("two", "z"));
  EXPECT_FALSE(on("two", "zz"));

  // Switching y back on turns x off again (same plugin, its own package's
  // features take part too).
  EXPECT_EQ(provider_feature_enable(nullptr, "two", "y", 1), 1);
  EXPECT_FALSE(on("one", "x"));
  // A feature whose requirement claims its own plugin is switched off again
  // while pulled in, and the call still succeeds; the sweep is consistent.
  EXPECT_EQ(provider_feature_enable(nullptr, "two", "self", 1), 1);
  EXPECT_TRUE(on("two", "claimer"));
  EXPECT_FALSE(on("two", "self"));

  // Switching a requirement off takes everything above it, pass by pass.
  EXPECT_EQ(provider_feature_enable(nullptr, "two", "z", 1), 1);
  EXPECT_EQ(provider_feature_enable(nullptr, "two", "zz", 1), 1);
  EXPECT_EQ(provider_feature_enable(nullptr, "two", "y", 0), 1);
  EXPECT_FALSE(on("two", "z"));
  EXPECT_FALSE(on("two", "zz"));

  // Unknown package or feature: 0, nothing changes, last_error untouched.
  state().last_error = "earlier";
  EXPECT_EQ(provider_feature_enable(nullptr, "two", "nope", 1), 0);
  EXPECT_EQ(provider_feature_enable(nullptr, "nope", "y", 1), 0);
  EXPECT_EQ(provider_feature_enable(nullptr, nullptr, "y", 1), 0);
  EXPECT_EQ(state().last_error, "earlier");
}

TEST_F(FeatureSwitch, BuiltinFeatureGoesThroughTheCoverageCapture) {
  start();
  const std::string id(kBuiltinPackageId);
  EXPECT_EQ(provider_feature_enable(nullptr, id.c_str(), "capture", 1), 1);
  EXPECT_EQ(tier2_capture_enabled(), 1);
  EXPECT_TRUE(on(id.c_str(), "capture"));
  EXPECT_EQ(provider_feature_enable(nullptr, id.c_str(), "capture", 0), 1);
  EXPECT_EQ(tier2_capture_enabled(), 0);
  EXPECT_FALSE(on(id.c_str(), "capture"));
}

TEST_F(FeatureSwitch, OptionValuesAreCheckedAndKeptOnFeaturesThatAreOff) {
  mod_fixture_write(tmp.path + "/mods/packages/full.pack/2.1.0/manifest.toml", mod_fixture_full_manifest());
  start();
  ASSERT_EQ(provider_feature_enable(nullptr, "full.pack", "music", 0), 1);
  EXPECT_EQ(provider_feature_set_option("full.pack", "music", "volume", "50"), 0);
  EXPECT_EQ(state().last_error.rfind("Volume", 0), 0u) << state().last_error;
  EXPECT_EQ(state().selection["full.pack"].features["music"].values.count("volume"), 0u);
  EXPECT_NE(provider_feature_set_option("full.pack", "music", "volume", "-4"), 0);
  EXPECT_EQ(state().selection["full.pack"].features["music"].values["volume"], "-4");
  EXPECT_TRUE(state().last_error.empty());
  EXPECT_FALSE(on("full.pack", "music"));
  EXPECT_EQ(provider_feature_set_option("full.pack", "music", "nope", "1"), 0);
  EXPECT_EQ(provider_feature_set_option("full.pack", "look", "volume", "1"), 0);  // option of another feature
  EXPECT_EQ(provider_feature_set_option("full.pack", "music", "mode", nullptr), 0);
}

TEST_F(FeatureSwitch, ASwitchFillsTheSelectionOfEveryInstalledPackage) {
  install("quiet", manifest("quiet", {{"a", true}, {"b", false}}));
  install("loud", manifest("loud", {{"c", false}}));
  start();
  state().selection.clear();
  ASSERT_EQ(provider_feature_enable(nullptr, "loud", "c", 1), 1);
  const PackageSelection &q = state().selection["quiet"];
  EXPECT_EQ(q.version, "1.0.0");
  EXPECT_TRUE(q.features.at("a").enabled);
  EXPECT_FALSE(q.features.at("a").explicit_choice);
  EXPECT_FALSE(q.features.at("b").enabled);
}

}  // namespace
