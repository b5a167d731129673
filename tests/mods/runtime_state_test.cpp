/*
 * Tests the mod runtime's process-wide state: initialisation from a mods root, package lookups,
 * option values, and reading and writing state.toml. mod_runtime_initialize resets state(), checks
 * the target identity, scans packages/<id>/<version>/manifest.toml and reads the saved selection.
 * The tests then inspect state() directly. save_state formats the selection with
 * format_state_text, writes state.toml.tmp and publishes it through the replaceable
 * mod_state_publish hook. read_state_text reads leniently and returns the line number of the first
 * damaged line, or 0. TempDir gives each test its own directory, and mod_fixtures supplies
 * manifests, a valid digest and the golden state text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mods/mod_state.h"
#include "base/digest/digest.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the manifest under a directory named by its own id and version, so the scan's directory
// check passes.
void write_package(const std::string &root, const std::string &id, const std::string &version,
                   const std::string &features = "main", bool with_resource = false) {
  mod_fixture_write(root + "/packages/" + id + "/" + version + "/manifest.toml",
                    mod_fixture_manifest(id, version, features, with_resource));
}

// Flattens the packages to "id@version" in map order: ids first, then versions within each id.
std::vector<std::string> package_ids(const Runtime &rt) {
  std::vector<std::string> ids;
  for (const auto &[id, versions] : rt.packages)
    for (const auto &[version, p] : versions) ids.push_back(id + "@" + version);
  return ids;
}

// An empty error means success. A leading '@' or " @/" in the error stands for the root. A
// trailing space means only a prefix is compared.
struct InitCase {
  const char *name;
  std::function<void(const std::string &root)> setup;
  std::string game_id;
  std::string sha;
  std::string error;  // empty: succeeds
  std::vector<std::string> packages;
};

TEST(ModRuntimeInit, TempRootsInitialiseOrFailWithTheirMessage) {
  TempDir dir;
  const std::string sha = mod_fixture_sha();
  const std::string builtin = "halvex.diagnostics.coverage@1.0.0";
  // On success the built-in coverage package is always listed. It comes after "good" because ids
  // sort byte-wise.
  const InitCase cases[] = {
      {"empty root", [](const std::string &) {}, "brinmoor", sha, "", {builtin}},
      {"skipped entries",
       [](const std::string &root) {
         write_package(root, "good", "1.0.0");
         // A version directory without a manifest, a manifest that is a directory, and loose files
         // are all skipped rather than reported.
         fs::create_directories(root + "/packages/good/2.0.0");                 // no manifest
         fs::create_directories(root + "/packages/good/3.0.0/manifest.toml");  // a directory
         mod_fixture_write(root + "/packages/loose.txt", "x");
         mod_fixture_write(root + "/packages/good/notes.txt", "x");
       },
       "brinmoor", sha, "", {"good@1.0.0", builtin}},
      {"directory mismatch", [](const std::string &root) {
         // The directory says "1.0" but the manifest says "1.0.0", so initialisation fails.
         mod_fixture_write(root + "/packages/foo/1.0/manifest.toml", mod_fixture_manifest("foo", "1.0.0", "main"));
       },
       "brinmoor", sha, "package directory does not match manifest: @/packages/foo/1.0/manifest.toml", {}},
      {"built-in id", [](const std::string &root) {
         write_package(root, "halvex.diagnostics.coverage", "1.0.0");
       },
       "brinmoor", sha, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.", {}},
      {"broken manifests reported in name order", [](const std::string &root) {
         mod_fixture_write(root + "/packages/zeta/1.0.0/manifest.toml", "zeta\n");
         mod_fixture_write(root + "/packages/alpha/1.0.0/manifest.toml", "\n\nalpha\n");
       },
       "brinmoor", sha, "invalid manifest line 3", {}},
      {"empty game id", [](const std::string &) {}, "", sha, "invalid SNES mod target identity", {}},
      {"uppercase digest", [](const std::string &) {}, "brinmoor", "0123456789ABCDEF" + sha.substr(16),
       "invalid SNES mod target identity", {}},
      {"state.toml is a directory", [](const std::string &root) { fs::create_directories(root + "/state.toml"); },
       "brinmoor", sha, "cannot read mod state", {builtin}},
      // An open of a FIFO would wait for a writer for ever.
      {"state.toml is a FIFO", [](const std::string &root) { mkfifo((root + "/state.toml").c_str(), 0600); },
       "brinmoor", sha, "cannot read mod state", {builtin}},
      {"packages is a file", [](const std::string &root) { mod_fixture_write(root + "/packages", "x"); }, "brinmoor",
       sha, "cannot create mods directory: ", {}},
  };
  int n = 0;
  for (const InitCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root so leftovers from one case cannot affect another.
    const std::string root = dir.path + "/root" + std::to_string(n++);
    fs::create_directories(root);
    c.setup(root);
    // The sentinel shows whether the error string is written on both paths.
    std::string error = "unchanged";
    testing::internal::CaptureStderr();
    const bool ok = mod_runtime_initialize(root, c.game_id, c.sha, &error);
    // The captured stderr is discarded; only the returned error matters here.
    testing::internal::GetCapturedStderr();
    const Runtime &rt = state();
    EXPECT_EQ(rt.root, fs::path(root));
    EXPECT_EQ(rt.game_id, c.game_id);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(rt.initialized);
      EXPECT_EQ(rt.last_error, "");
      // No choice was read: the entries there are the ones validation's
      // state rule made while it looked at the defaults.
      for (const auto &[id, chosen] : rt.selection)
        for (const auto &[feature, fs] : chosen.features) EXPECT_FALSE(fs.explicit_choice) << id << "/" << feature;
      EXPECT_TRUE(fs::is_directory(root + "/packages"));
      EXPECT_EQ(package_ids(rt), c.packages);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(rt.initialized);
      std::string expected = c.error;
      // Puts the actual root in place of the '@' marker, either at the start or after a space.
      if (expected[0] == '@') expected.replace(0, 1, root);
      const size_t at = expected.find(" @/");
      if (at != std::string::npos) expected.replace(at + 1, 1, root);
      if (expected.back() == ' ') {  // the system's wording follows
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
      } else {
        EXPECT_EQ(error, expected);
      }
      // The host prints last_error, so it names the reason too.
      EXPECT_EQ(rt.last_error, error);
      if (c.error == "invalid SNES mod target identity") {
        EXPECT_FALSE(fs::exists(root + "/packages"));  // refused before any scan
      }
    }
  }
}

TEST(ModRuntimeInit, EachInitialisationStartsFromAFreshState) {
  TempDir dir;
  const std::string root = dir.path + "/mods";
  write_package(root, "alpha", "1.0.0");
  mod_fixture_write(root + "/state.toml", "[[package]]\nid = \"alpha\"\nversion = \"1.0.0\"\n");
  // A null error pointer is accepted.
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_EQ(state().selection.count("alpha"), 1u);
  state().temporary = true;
  // These fields are set by hand to show that the next initialisation clears them.
  state().cosmetic_allow = "x";
  ASSERT_TRUE(mod_runtime_initialize(dir.path + "/other", "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_EQ(state().selection.count("alpha"), 0u);
  EXPECT_FALSE(state().temporary);
  EXPECT_EQ(state().cosmetic_allow, "");
  EXPECT_EQ(state().packages.count("alpha"), 0u);
}

// With no choice made, the greatest version wins by byte comparison: '9' > '1', so 1.9.0 beats
// 1.10.0. A chosen version that is not installed falls back the same way.
TEST(ModRuntimeLookups, SelectedVersionIsTheChosenOneOrTheGreatestInByteOrder) {
  TempDir dir;
  const std::string root = dir.path + "/mods";
  write_package(root, "alpha", "1.9.0");
  write_package(root, "alpha", "1.10.0");
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  Runtime &rt = state();
  EXPECT_EQ(selected_package(rt, "alpha")->version, "1.9.0");  // "1.9.0" > "1.10.0" byte-wise
  rt.selection["alpha"].version = "1.10.0";
  EXPECT_EQ(selected_package(rt, "alpha")->version, "1.10.0");
  rt.selection["alpha"].version = "2.0.0";  // no longer installed
  EXPECT_EQ(selected_package(rt, "alpha")->version, "1.9.0");
  EXPECT_EQ(selected_package(rt, "missing"), nullptr);
  // The built-in package is found even though no manifest for it exists on disk.
  EXPECT_EQ(selected_package(rt, "halvex.diagnostics.coverage")->features[0].name, "Coverage Capture");
  EXPECT_TRUE(selected_package(rt, "halvex.diagnostics.coverage")->builtin);

  // The requirement is "package/feature". An unknown feature gives a null feature, and an unknown
  // package gives null for both.
  const auto [p, f] = find_requirement(rt, "alpha/main");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->id, "main");
  EXPECT_EQ(find_requirement(rt, "alpha/none").second, nullptr);
  EXPECT_EQ(find_requirement(rt, "gone/main").first, nullptr);
  EXPECT_EQ(find_requirement(rt, "gone/main").second, nullptr);
}

// option_value creates the selection entries on first use and records the package's version. It
// returns a stored value over the default, and keeps a version that is already there.
TEST(ModRuntimeLookups, OptionValueCreatesEntriesAndFallsBackToTheDefault) {
  Runtime rt;
  Package p;
  p.id = "pkg";
  p.version = "3.0.0";
  Feature f;
  f.id = "feat";
  Option o;
  o.id = "speed";
  o.default_value = "4";
  EXPECT_EQ(option_value(rt, p, f, o), "4");
  EXPECT_EQ(rt.selection["pkg"].version, "3.0.0");
  EXPECT_EQ(rt.selection["pkg"].features.count("feat"), 1u);
  rt.selection["pkg"].features["feat"].values["speed"] = "9";
  rt.selection["pkg"].version = "1.0.0";
  EXPECT_EQ(option_value(rt, p, f, o), "9");
  EXPECT_EQ(rt.selection["pkg"].version, "1.0.0");  // a chosen version stays
}

// A selection built by hand, the way callers fill it.
Runtime golden_runtime() {
  Runtime rt;
  rt.shared_resources["shared-track"] = "/music/track.pcm";
  PackageSelection &alpha = rt.selection["alpha"];
  alpha.version = "1.0.0";
  FeatureSelection &main = alpha.features["main"];
  main.enabled = true;  // not explicit: still written
  main.values["level"] = "3";
  // Newline, quote, backslash, tab and carriage return all need escaping in the written text.
  main.values["name"] = "line\nfeed \"q\" back\\slash\ttab\r";
  main.resources["file"] = "/roms/a b.sfc";
  main.resources["unset"] = "";  // empty paths are not written
  // The feature is explicit but disabled, and it has no values.
  alpha.features["side"].explicit_choice = true;
  // beta has an empty feature and no version.
  rt.selection["beta"].features["extra"];
  return rt;
}

TEST(ModStateFile, SaveWritesTheGoldenTextAndReadsItBack) {
  TempDir dir;
  Runtime rt = golden_runtime();
  // The missing parent directories are created. The .tmp file must be gone after the publish.
  rt.root = dir.path + "/new/mods";  // created with its parents
  std::string error;
  ASSERT_TRUE(save_state(rt, &error)) << error;
  EXPECT_EQ(slurp(dir.path + "/new/mods/state.toml"), mod_fixture_state_text());
  EXPECT_FALSE(fs::exists(dir.path + "/new/mods/state.toml.tmp"));

  Runtime back;
  EXPECT_EQ(read_state_text(back, mod_fixture_state_text()), 0);
  EXPECT_EQ(back.shared_resources, rt.shared_resources);
  EXPECT_EQ(back.selection["alpha"].version, "1.0.0");
  const FeatureSelection &main = back.selection["alpha"].features["main"];
  EXPECT_TRUE(main.enabled);
  EXPECT_TRUE(main.explicit_choice);  // every written feature reads back as chosen
  EXPECT_EQ(main.values, rt.selection["alpha"].features["main"].values);
  // The empty resource path was not written, so only "file" comes back.
  EXPECT_EQ(main.resources, (std::map<std::string, std::string>{{"file", "/roms/a b.sfc"}}));
  EXPECT_FALSE(back.selection["alpha"].features["side"].enabled);
  EXPECT_TRUE(back.selection["beta"].features["extra"].explicit_choice);
  // Formatting the read-back selection gives exactly the same text.
  EXPECT_EQ(format_state_text(back), mod_fixture_state_text());
}

// While temporary, the saved selection is written as it was, not alpha's current changes. A
// feature that only the current selection has is added disabled, with its resource paths.
TEST(ModStateFile, TemporarySelectionWritesTheSavedOneWithTheCurrentFiles) {
  Runtime rt;
  rt.saved_selection = golden_runtime().selection;
  rt.shared_resources["shared-track"] = "/music/track.pcm";
  rt.temporary = true;
  PackageSelection &alpha = rt.selection["alpha"];
  alpha.version = "9.9.9";
  alpha.features["main"].enabled = false;
  alpha.features["main"].values["level"] = "99";
  alpha.features["main"].resources["file"] = "/roms/a b.sfc";
  alpha.features["main"].resources["unset"] = "";
  alpha.features["side"].enabled = true;
  rt.selection["gamma"].features["new"].resources["disk"] = "/disk.img";
  rt.selection["gamma"].features["new"].enabled = true;
  const std::string expected = mod_fixture_state_text() +
                               "\n[[feature]]\npackage_id = \"gamma\"\nid = \"new\"\nenabled = false\n"
                               "\n[[resource]]\npackage_id = \"gamma\"\nfeature_id = \"new\"\nid = \"disk\"\npath = "
                               "\"/disk.img\"\n";
  // gamma's package record comes with the others, with an empty version.
  std::string golden = expected;
  // Package records come before all feature records, so gamma's package record goes in before the
  // first feature.
  golden.insert(golden.find("\n[[feature]]"), "\n[[package]]\nid = \"gamma\"\nversion = \"\"\n");
  EXPECT_EQ(format_state_text(rt), golden);
}

TEST(ModStateFile, EveryByteSurvivesQuotingAndReading) {
  std::string all;
  // Covers every byte from 1 to 255.
  for (int c = 1; c < 256; c++) all.push_back((char)c);
  for (const std::string &text : {std::string(""), std::string("\n\"\\"), all, std::string("a\\\"#b")}) {
    std::string back;
    ASSERT_TRUE(parse_string(quote_toml(text), back));
    EXPECT_EQ(back, text);
    Runtime rt;
    rt.selection["p"].features["f"].values["v"] = text;
    // A resource gets "x" when the text is empty, since empty paths are not written.
    rt.selection["p"].features["f"].resources["r"] = text.empty() ? "x" : text;
    Runtime read;
    EXPECT_EQ(read_state_text(read, format_state_text(rt)), 0);
    EXPECT_EQ(read.selection["p"].features["f"].values, rt.selection["p"].features["f"].values);
    EXPECT_EQ(read.selection["p"].features["f"].resources, rt.selection["p"].features["f"].resources);
  }
}

// expected leaves out "format_version = 1\n", which the loop adds in front.
struct LenientCase {
  const char *name;
  std::string text;
  std::string expected;  // format_state_text of the result, without its first line
  int damaged;
};

TEST(ModStateFile, LenientReaderSkipsWhatItDoesNotUnderstand) {
  // Package "two" has features "a" and "b", both declaring resource "file".
  Runtime installed;
  Package two;
  // The manifest is read with no error pointer. Its resource declarations decide where a resource
  // without feature_id goes.
  ASSERT_TRUE(read_manifest_text(mod_fixture_manifest("two", "1.0.0", "a,b", true), two, nullptr));
  installed.packages["two"]["1.0.0"] = two;

  const std::string feature_x = "\n[[feature]]\npackage_id = \"p\"\nid = \"x\"\nenabled = ";
  // The rows show that keys must come in order: a path before its id is lost, and a feature needs
  // package_id. A quoted bool or an unquoted value counts as damage and returns its line number.
  // Unknown headers and keys are skipped and do not count as damage.
  const LenientCase cases[] = {
      {"feature without package_id", "[[feature]]\nid = \"x\"\nenabled = true\n", "", 0},
      {"quoted bool is damage", "[[feature]]\npackage_id = \"p\"\nid = \"x\"\nenabled = \"true\"\n",
       "\n[[package]]\nid = \"p\"\nversion = \"\"\n" + feature_x + "false\n", 4},
      {"values follow their feature",
       "[[feature]]\npackage_id = \"p\"\nid = \"x\"\nenabled = true\n[feature.values]\nk = \"v\"\n",
       "\n[[package]]\nid = \"p\"\nversion = \"\"\n" + feature_x + "true\n\n[feature.values]\nk = \"v\"\n", 0},
      {"unquoted value is damage", "[[feature]]\npackage_id = \"p\"\nid = \"x\"\n[feature.values]\nk = 3\n",
       "\n[[package]]\nid = \"p\"\nversion = \"\"\n" + feature_x + "false\n", 5},
      {"unknown headers and keys are skipped quietly",
       "format_version = 7\n[[future]]\n[[package]]\nid = \"p\"\ncolour = 5\n[table]\nversion = \"2\"\n",
       "\n[[package]]\nid = \"p\"\nversion = \"2\"\n", 0},
      {"a line that is no header is damage, the first one reported",
       "junk\n[[package]]\nid = \"p\"\nmore junk\n", "\n[[package]]\nid = \"p\"\nversion = \"\"\n", 1},
      {"path before id is lost",
       "[[resource]]\npackage_id = \"p\"\nfeature_id = \"x\"\npath = \"/lost\"\nid = \"r\"\n",
       "\n[[package]]\nid = \"p\"\nversion = \"\"\n" + feature_x + "false\n", 0},
      {"resource without feature_id goes to the first declaring feature",
       "[[resource]]\npackage_id = \"two\"\nid = \"file\"\npath = \"/f\"\n",
       "\n[[package]]\nid = \"two\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"two\"\nid = \"a\"\nenabled = false\n"
       "\n[[resource]]\npackage_id = \"two\"\nfeature_id = \"a\"\nid = \"file\"\npath = \"/f\"\n",
       0},
      {"resource nobody declares is dropped", "[[resource]]\npackage_id = \"two\"\nid = \"other\"\npath = \"/f\"\n",
       "\n[[package]]\nid = \"two\"\nversion = \"\"\n", 0},
      {"shared resources need an id first",
       "[[shared_resource]]\npath = \"/none\"\nid = \"k\"\npath = \"/k\"\n",
       "\n[[shared_resource]]\nid = \"k\"\npath = \"/k\"\n", 0},
      {"values keys that cannot name an option are not written back",
       "[[feature]]\npackage_id = \"p\"\nid = \"x\"\n[feature.values]\nSpeed = \"1\"\na\" = \"v\"\nok = \"2\"\n",
       "\n[[package]]\nid = \"p\"\nversion = \"\"\n" + feature_x + "false\n\n[feature.values]\nok = \"2\"\n", 0},
      {"comments and CRLF", "[[package]]  # record\r\nid = \"p#1\" # the id\r\n",
       "\n[[package]]\nid = \"p#1\"\nversion = \"\"\n", 0},
  };
  // Each case starts from a fresh Runtime with the installed packages copied in.
  for (const LenientCase &c : cases) {
    SCOPED_TRACE(c.name);
    Runtime rt;
    rt.packages = installed.packages;
    EXPECT_EQ(read_state_text(rt, c.text), c.damaged);
    EXPECT_EQ(format_state_text(rt), "format_version = 1\n" + c.expected);
  }
}

// Publish hook that always fails, setting errno to EXDEV so the reported error text can be
// checked.
PublishStatus refuse_rename(const char *, const void *, size_t, const char *) {
  errno = EXDEV;
  return kPublishRenameFailed;
}

TEST(ModStateFile, FailedPublishLeavesTheOldFileWhole) {
  TempDir dir;
  Runtime rt = golden_runtime();
  rt.root = dir.path;
  mod_fixture_write(dir.path + "/state.toml", "old selection\n");
  const auto publish = mod_state_publish;
  // The hook is restored straight after the save, before any assertion can leave the test early.
  mod_state_publish = refuse_rename;
  std::string error;
  const bool ok = save_state(rt, &error);
  mod_state_publish = publish;
  // No second attempt that removes the old file first.
  EXPECT_FALSE(ok);
  // The message ends with the strerror text for errno.
  EXPECT_EQ(error, std::string("cannot publish mod state: ") + std::strerror(EXDEV));
  EXPECT_EQ(slurp(dir.path + "/state.toml"), "old selection\n");

  // A temporary file that is a link is never written through: the link
  // goes, what it leads to stays.
  mod_fixture_write(dir.path + "/victim", "keep");
  fs::create_symlink(dir.path + "/victim", dir.path + "/state.toml.tmp");
  ASSERT_TRUE(save_state(rt, &error)) << error;
  EXPECT_EQ(slurp(dir.path + "/victim"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path + "/state.toml.tmp")));
  EXPECT_EQ(slurp(dir.path + "/state.toml"), mod_fixture_state_text());

  // A selection file kept as a link stays a link; its target gets the text.
  fs::remove(dir.path + "/state.toml");
  mod_fixture_write(dir.path + "/synced/state.toml", "old");
  fs::create_symlink(dir.path + "/synced/state.toml", dir.path + "/state.toml");
  ASSERT_TRUE(save_state(rt, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.path + "/state.toml"));
  EXPECT_EQ(slurp(dir.path + "/synced/state.toml"), mod_fixture_state_text());

  // The root lies under a regular file, so no directory can be created and a general message is
  // given.
  rt.root = dir.path + "/victim/sub";  // under a file: nothing can be created
  EXPECT_FALSE(save_state(rt, &error));
  EXPECT_EQ(error, "cannot write mod state");
}

TEST(ModStateFile, DamagedFileIsReportedOnceAndKeptAsBak) {
  TempDir dir;
  const std::string root = dir.path + "/mods";
  const std::string damaged =
      "format_version = 1\n[[package]]\nid = \"p\"\nversion = 1.0\nversion = \"1.0\"\noops\n[[feature]]\n";
  mod_fixture_write(root + "/state.toml", damaged);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(mod_runtime_initialize(root, "brinmoor", mod_fixture_sha(), nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: state.toml line 4 is damaged and was skipped; a copy is kept as state.toml.bak\n");
  EXPECT_EQ(state().selection["p"].version, "1.0");
  // The .bak copy is made only when the damaged file is first replaced by a save.
  EXPECT_FALSE(fs::exists(root + "/state.toml.bak"));  // nothing replaced yet

  std::string error;
  ASSERT_TRUE(save_state(state(), &error)) << error;
  EXPECT_EQ(slurp(root + "/state.toml.bak"), damaged);
  // The built-in package's entry comes from validation's look at its default.
  EXPECT_EQ(slurp(root + "/state.toml"),
            "format_version = 1\n\n[[package]]\nid = \"halvex.diagnostics.coverage\"\nversion = \"1.0.0\"\n\n"
            "[[package]]\nid = \"p\"\nversion = \"1.0\"\n\n[[feature]]\npackage_id = \"halvex.diagnostics.coverage\"\n"
            "id = \"capture\"\nenabled = false\n");
  // Adding q changes the selection before the second save.
  state().selection["q"];
  ASSERT_TRUE(save_state(state(), &error)) << error;
  EXPECT_EQ(slurp(root + "/state.toml.bak"), damaged);  // the copy is not overwritten by our own file
}

TEST(ModFiles, ReadFileAndDigestSkipACopierHeader) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::string error;
  // A missing path and a directory both give "cannot open <path>".
  EXPECT_FALSE(read_file(dir.path + "/missing", bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.path + "/missing");
  EXPECT_FALSE(read_file(dir.path, bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.path);
  mod_fixture_write(dir.path + "/empty", "");
  // The vector is filled first to show that reading an empty file clears it.
  bytes.assign(3, 1);
  EXPECT_TRUE(read_file(dir.path + "/empty", bytes, &error));
  EXPECT_TRUE(bytes.empty());

  const auto hex_of = [](const std::string &data) {
    uint8_t d[32];
    sha256_compute(data.data(), data.size(), d);
    std::string hex;
    for (uint8_t b : d) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    return hex;
  };
  std::string body(32768, 0);
  // The repeating byte pattern makes the digest change if the header is skipped wrongly.
  for (size_t i = 0; i < body.size(); i++) body[i] = (char)(i * 7);
  const std::string header(512, 'H');
  // In these rows a 512-byte header is skipped before 32 KiB and 64 KiB bodies. Before a 1 KiB
  // body the file is hashed whole.
  struct Case {
    std::string content, hashed;
  } cases[] = {
      {body, body},                               // plain image
      {header + body, body},                      // copier header on 32 KiB
      {header + body + body, body + body},                    // on 64 KiB
      {header + body.substr(0, 1024), header + body.substr(0, 1024)},  // 1 KiB + 512: hashed whole
      {body.substr(0, 1000), body.substr(0, 1000)},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content.size());
    mod_fixture_write(dir.path + "/rom", c.content);
    std::string hex;
    ASSERT_TRUE(sha256_file(dir.path + "/rom", hex, &error));
    EXPECT_EQ(hex, hex_of(c.hashed));
  }
}

// Reports the entry point and the detail on stderr, and stores the detail in last_error after a
// fixed prefix.
TEST(ModBoundary, ExceptionReportNamesTheEntryAndKeepsTheDetail) {
  testing::internal::CaptureStderr();
  mod_boundary_exception("snes_mod_runtime_commit_c", "bad_alloc");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_commit_c failed: bad_alloc\n");
  EXPECT_EQ(state().last_error, "Mods are unavailable: bad_alloc");
}

}  // namespace
