// The effective set, its check and adoption between two mods roots, and the
// temporary selection around it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mods/archive/archive_entry.h"
#include "mods/mod_state.h"
#include "mods/switch/feature_switch.h"
#include "mods/switch/host_agreement.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;

namespace {

// Builds a package whose default-on feature "main" carries an integer option speed (1 to 9,
// default 2) and a choice option alpha whose second value "b=c" itself contains '=', plus a
// feature "side" that is off by default.
std::string options_manifest(const std::string &id, const std::string &version) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         "\"\n[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + mod_fixture_sha() +
         "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
         "[[feature]]\nid = \"side\"\nname = \"Side\"\n"
         "[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\ndefault = 2\n"
         "min = 1\nmax = 9\n"
         "[[option]]\nfeature = \"main\"\nid = \"alpha\"\nlabel = \"Alpha\"\ntype = \"choice\"\ndefault = \"a\"\n"
         "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b=c\"\nlabel = \"B\"\n";
}

// Reads the whole file in binary so state.toml can be compared byte for byte before and after an
// adoption.
std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks for the length first with a null buffer, then fills a buffer one longer for the terminator
// and trims it: n = 16 gives a 17-byte buffer and a 16-character result.
std::string effective() {
  const int n = snes_mod_runtime_effective_set_c(nullptr, 0);
  std::string text(n + 1, '\0');
  snes_mod_runtime_effective_set_c(text.data(), n + 1);
  text.resize(n);
  return text;
}

struct Outcome {
  int result;
  std::string message;
};

// The buffer is preset to "x" so a call that left the message alone would show "x" instead of the
// expected empty text.
Outcome check(const std::string &set) {
  char message[256] = "x";
  const int r = snes_mod_runtime_check_set_c(set.c_str(), message, sizeof message);
  return {r, message};
}

// Same preset as check; the result codes are shared: 0 match, 1 missing mod, 2 other version, 3
// differing selection or unusable value, 4 local set too large.
Outcome adopt(const std::string &set) {
  char message[256] = "x";
  const int r = snes_mod_runtime_adopt_set_c(set.c_str(), message, sizeof message);
  return {r, message};
}

// Root a holds speedy and basic, root b only basic, so the peer lacks speedy until it installs the
// host's export.
struct HostAgreement : ::testing::Test {
  TempDir tmp;
  std::string a, b;
  void SetUp() override {
    a = tmp.path + "/a", b = tmp.path + "/b";
    mod_fixture_write(a + "/packages/speedy/1.2.0/manifest.toml", options_manifest("speedy", "1.2.0"));
    mod_fixture_write(a + "/packages/basic/1.0.0/manifest.toml", mod_fixture_manifest("basic", "1.0.0", "one,two"));
    mod_fixture_write(b + "/packages/basic/1.0.0/manifest.toml", mod_fixture_manifest("basic", "1.0.0", "one,two"));
  }
  // Initializes the shared runtime state over the given root; a second call in one test moves that
  // state to the other root.
  void start(const std::string &root) {
    ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  }
};

TEST_F(HostAgreement, TwoRootsRenderExportInstallAdoptAndRestore) {
  // Root A, the host: render its set and export the package the peer lacks.
  start(a);
  ASSERT_EQ(provider_feature_enable(nullptr, "basic", "two", 1), 1);
  ASSERT_NE(provider_feature_set_option("speedy", "main", "speed", "7"), 0);
  const std::string host = effective();
  // One line per package as id@version, each enabled feature after '/', then its options as
  // key=value; here alpha precedes speed although speed is declared first.
  EXPECT_EQ(host, "basic@1.0.0/two\nspeedy@1.2.0/main alpha=a speed=7\n");
  void *blob = nullptr;
  uint32_t size = 0;
  char digest[65], error[256];
  // The export hands back an allocated blob and its digest; the blob is copied into a string and
  // then released with the runtime's own free call.
  ASSERT_EQ(snes_mod_runtime_export_package_c("speedy", "1.2.0", &blob, &size, digest, sizeof digest, error,
                                              sizeof error),
            1)
      << error;
  const std::string archive((const char *)blob, size);
  snes_mod_runtime_free_blob_c(blob);

  // Root B, the peer: its own choice is basic/one.
  start(b);
  ASSERT_EQ(provider_feature_enable(nullptr, "basic", "one", 1), 1);
  // Result 1 names the package the peer lacks.
  Outcome o = check(host);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.message, "missing mod: speedy");

  char id[64], version[32];
  // The export's digest goes along with the archive, and the installed id and version come back in
  // the caller's buffers.
  ASSERT_EQ(snes_mod_runtime_install_blob_c(archive.data(), (uint32_t)archive.size(), digest, id, sizeof id, version,
                                            sizeof version, error, sizeof error),
            1)
      << error;
  o = check(host);
  // With speedy installed, only the feature choice differs (one against two), which is result 3.
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.message, "your selection differs; match the host's");

  // The peer's own choices as stored when the shared use begins (speedy's
  // default-on feature included, now that it is installed).
  std::string save_error;
  // Saving now gives state.toml a known content to compare against after adopting.
  ASSERT_TRUE(save_state(state(), &save_error)) << save_error;
  const std::string own = effective();
  // speedy was not chosen by hand on this root, so its default-on feature and speed's default 2
  // appear.
  EXPECT_EQ(own, "basic@1.0.0/one\nspeedy@1.2.0/main alpha=a speed=2\n");
  const std::string stored = file_text(b + "/state.toml");
  // The temporary use must begin before the adoption so that ending it brings back the peer's own
  // choices.
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  o = adopt(host);
  EXPECT_EQ(o.result, 0) << o.message;
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(effective(), host);
  EXPECT_EQ(check(host).result, 0);
  EXPECT_EQ(file_text(b + "/state.toml"), stored);  // the peer's own choices stay stored

  // Ending the temporary use returns both the effective set and the check result to the peer's own
  // values.
  snes_mod_runtime_end_temporary_c();
  EXPECT_EQ(effective(), own);
  EXPECT_EQ(check(host).result, 3);
}

TEST_F(HostAgreement, ReadingAndCuttingCases) {
  start(b);
  EXPECT_EQ(provider_feature_enable(nullptr, "basic", "one", 1), 1);
  const std::string local = effective();
  ASSERT_EQ(local, "basic@1.0.0/one\n");

  // Caller buffers: null or 0 still give the length; short ones are cut.
  EXPECT_EQ(snes_mod_runtime_effective_set_c(nullptr, 0), 16);
  char small[5] = "xxxx";
  // A five-byte buffer receives the first four characters and a terminator.
  EXPECT_EQ(snes_mod_runtime_effective_set_c(small, 5), 16);
  EXPECT_STREQ(small, "basi");

  struct Case {
    const char *name;
    std::string set;
    int result;
    std::string message;
  } cases[] = {
      {"identical", local, 0, ""},
      {"none against lines", "(none)\n", 3, "your selection differs; match the host's"},
      {"missing package", "ghost@1.0.0/x\n", 1, "missing mod: ghost"},
      {"other version", "basic@2.0.0/one\n", 2, "basic needs version 2.0.0"},
      {"missing feature", "basic@1.0.0/three\n", 3, "basic has no feature three"},
      {"lines without @ or / are ignored", "basic/one\nbasic@1.0.0\n" + local, 3,
       "your selection differs; match the host's"},
      {"carriage return joins the feature id", "basic@1.0.0/one\r\n", 3, "basic has no feature one\r"},
      {"unknown option", "basic@1.0.0/one x=1\n", 3, "basic has no option x"},
      {"item without = is ignored", "basic@1.0.0/one loose\n", 3, "your selection differs; match the host's"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = check(c.set);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.message, c.message);
  }
  // An eight-byte buffer cuts the message to seven characters, and a null set counts as result 3.
  char message[8] = "x";
  EXPECT_EQ(snes_mod_runtime_check_set_c(nullptr, message, sizeof message), 3);
  EXPECT_STREQ(message, "no set ");
}

TEST_F(HostAgreement, OptionValuesAndAFailedAdoptionThatRestores) {
  start(a);
  // speed=12 lies outside 1 to 9 and an empty value is refused the same way; alpha=b=c is a valid
  // choice, so that set only differs from the local one.
  struct Case {
    const char *set;
    int result;
    const char *message;
  } cases[] = {
      {"speedy@1.2.0/main speed=12\n", 3, "speed=12 not available here"},
      {"speedy@1.2.0/main alpha=b=c speed=3\n", 3, "your selection differs; match the host's"},
      {"speedy@1.2.0/main speed=\n", 3, "speed= not available here"},
  };
  for (const Case &c : cases) {
    const Outcome o = check(c.set);
    EXPECT_EQ(o.result, c.result) << c.set;
    EXPECT_EQ(o.message, c.message) << c.set;
  }
  // Two "=": everything after the first is the value, and it is adopted.
  Outcome o = adopt("speedy@1.2.0/main alpha=b=c speed=3\n");
  EXPECT_EQ(o.result, 0) << o.message;
  EXPECT_EQ(effective(), "speedy@1.2.0/main alpha=b=c speed=3\n");

  // The check rejects the bad value with 3, so the adoption starts, then
  // stops at the option: the selection goes back to what it was and the
  // file is not written.
  const std::string before = effective();
  const std::string stored = file_text(a + "/state.toml");
  // basic/one is valid and comes before the bad speed value, yet the failed adoption still leaves
  // the earlier effective set and file content.
  o = adopt("basic@1.0.0/one\nspeedy@1.2.0/main speed=12\n");
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.message, "could not set speed=12");
  EXPECT_EQ(effective(), before);
  EXPECT_EQ(file_text(a + "/state.toml"), stored);
  // A feature the package lacks stops the adoption at the enable step, with the same restore.
  o = adopt("basic@1.0.0/three\n");
  EXPECT_EQ(o.result, 3);
  EXPECT_EQ(o.message, "could not enable basic/three");
  EXPECT_EQ(effective(), before);

  // (none) adopted switches everything off and saves.
  o = adopt("(none)\n");
  EXPECT_EQ(o.result, 0) << o.message;
  EXPECT_EQ(effective(), "(none)\n");
}

TEST_F(HostAgreement, TooLargeLocalSetAndTemporaryEdges) {
  // With the runtime marked uninitialized, beginning a temporary use refuses with 0.
  state().initialized = false;
  EXPECT_EQ(snes_mod_runtime_begin_temporary_c(), 0);
  std::string features;
  // 200 features with long ids push the effective set to at least 4096 bytes, which the check
  // refuses to compare.
  for (int i = 0; i < 200; i++) features += (i ? "," : "") + std::string("feature-with-a-long-name-") + std::to_string(i);
  mod_fixture_write(b + "/packages/big/1.0.0/manifest.toml", mod_fixture_manifest("big", "1.0.0", features));
  start(b);
  for (int i = 0; i < 200; i++)
    provider_feature_enable(nullptr, "big", ("feature-with-a-long-name-" + std::to_string(i)).c_str(), 1);
  ASSERT_GE(effective().size(), 4096u);
  Outcome o = check("(none)\n");
  EXPECT_EQ(o.result, 4);
  EXPECT_EQ(o.message, "local mod set too large to compare");
  // Adoption refuses the same oversized local set with 4.
  EXPECT_EQ(adopt("(none)\n").result, 4);

  // Begin twice keeps the first saved selection; end without begin is a no-op.
  snes_mod_runtime_end_temporary_c();
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  provider_feature_enable(nullptr, "big", "feature-with-a-long-name-0", 0);
  // The second begin still returns 1 and keeps the selection saved by the first, in which feature
  // 0 was on.
  ASSERT_EQ(snes_mod_runtime_begin_temporary_c(), 1);
  state().selection["big"].features["feature-with-a-long-name-1"].resources["file"] = "/picked/meanwhile";
  snes_mod_runtime_end_temporary_c();
  // The restore puts feature 0 back on, while the resource path set after the first begin remains.
  EXPECT_TRUE(state().selection["big"].features["feature-with-a-long-name-0"].enabled);
  EXPECT_EQ(state().selection["big"].features["feature-with-a-long-name-1"].resources["file"], "/picked/meanwhile");
  EXPECT_FALSE(state().temporary);
  // No plugins are committed after this sequence.
  EXPECT_TRUE(state().committed.plugins.empty());
}

}  // namespace
