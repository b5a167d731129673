/*
 * These tests cover committing a mod selection before play. A commit checks the ROM digest against
 * package targets only while a package feature is on. It refuses on validation findings without
 * saving or changing the committed plan, reports a failed save only as a warning, and hands a
 * chosen MSU-1 pack to the chip. It also republishes variants into the registry. After a commit,
 * activation runs reset callbacks and then plugins in id order. CommitRig builds a temporary mods
 * root beside a synthetic ROM and a copy differing in one bit. It resets the global runtime,
 * HALVEX_MSU1, the MSU-1 pack and the variant registry both when built and when destroyed, so
 * tests do not leak into each other. Tests change selections directly through state() between
 * commits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "coprocessors/msu1.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_validate.h"
#include "mods/variant_registry.h"
#include "support/mod_fixtures.h"
#include "support/temp_dir.h"

using namespace Halvex;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A mods root beside a synthetic ROM whose digest the packages target.
struct CommitRig {
  TempDir dir;
  std::string root = dir.path + "/mods";
  std::string rom = dir.path + "/game.sfc";
  std::string wrong = dir.path + "/wrong.sfc";
  std::string sha;

  CommitRig() {
    std::string image(65536, '\0');
    // A deterministic 64 KiB image; flipping bit 0x40 of byte 100 below gives the wrong ROM a
    // different digest.
    for (size_t i = 0; i < image.size(); i++) image[i] = (char)(i * 13 + (i >> 8));
    mod_fixture_write(rom, image);
    image[100] ^= 0x40;
    mod_fixture_write(wrong, image);
    EXPECT_TRUE(sha256_file(rom, sha, nullptr));
    unsetenv("HALVEX_MSU1");
    msu1_set_pack(nullptr);
    snes_variant_registry_reset();
  }
  ~CommitRig() {
    // Clears the global runtime and the chip and registry state that a commit may have set, for
    // the next test.
    state() = Runtime{};
    unsetenv("HALVEX_MSU1");
    msu1_set_pack(nullptr);
    snes_variant_registry_reset();
  }

  // Package `id` 1.0.0 with one feature "main"; `extra` is appended as is.
  void package(const std::string &id, bool on, const std::string &extra = "") {
    mod_fixture_write(root + "/packages/" + id + "/1.0.0/manifest.toml",
                      "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                          "\"\n[[target]]\ngame_id = \"brinmoor\"\nrom_sha256 = \"" + sha +
                          "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = " +
                          (on ? "true" : "false") + "\n" + extra);
  }
  bool init() { return snes_mod_runtime_initialize_c(root.c_str(), "brinmoor", sha.c_str()) == 1; }
};

TEST(ModCommit, WrongRomFailsOnlyWhileAPackageFeatureIsOn) {
  CommitRig rig;
  rig.package("alpha", false);
  ASSERT_TRUE(rig.init()) << snes_mod_runtime_last_error_c();
  // Nothing of a package on: a dump the user accepted at the launcher plays.
  EXPECT_EQ(snes_mod_runtime_commit_c(rig.wrong.c_str()), 1);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  // Switching alpha's "main" feature on puts a package feature in play, which makes the digest
  // check apply.
  state().selection["alpha"].features["main"] = FeatureSelection{true, true, {}, {}};
  EXPECT_EQ(snes_mod_runtime_commit_c(rig.wrong.c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "The selected ROM does not match this mod catalog target.");
  std::string error;
  EXPECT_FALSE(mod_runtime_commit(rig.wrong, &error));
  EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
  EXPECT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  // An empty or null path skips the digest check even with a package feature on.
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 1);  // no path: no digest check
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1);
  // A path that cannot be opened fails the commit with the open error.
  EXPECT_EQ(snes_mod_runtime_commit_c((rig.dir.path + "/missing.sfc").c_str()), 0);
  EXPECT_EQ(std::string(snes_mod_runtime_last_error_c()), "cannot open " + rig.dir.path + "/missing.sfc");
}

TEST(ModCommit, AFindingSavesNothingAndKeepsTheCommittedValidation) {
  CommitRig rig;
  rig.package("alpha", true, "[[feature]]\nid = \"extra\"\nname = \"Extra\"\nrequires = \"ghost/none\"\n");
  ASSERT_TRUE(rig.init());
  // Initialisation alone writes no state file; the first successful commit does.
  EXPECT_FALSE(fs::exists(rig.root + "/state.toml"));
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  const std::string saved = slurp(rig.root + "/state.toml");
  EXPECT_NE(saved.find("id = \"alpha\""), std::string::npos);
  EXPECT_TRUE(state().committed.ok);

  // The "extra" feature requires a package that does not exist, so switching it on yields a
  // validation finding.
  state().selection["alpha"].features["extra"] = FeatureSelection{true, true, {}, {}};
  // A planted marker plugin reveals whether the refused commit rebuilt the committed plan.
  state().committed.plugins.push_back({"marker", "alpha", "main", nullptr});
  EXPECT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_EQ(slurp(rig.root + "/state.toml"), saved);
  ASSERT_EQ(state().committed.plugins.size(), 1u);  // untouched
  EXPECT_FALSE(state().validation.ok);
  EXPECT_EQ(state().validation.diagnostics.at(0).key, "requires:ghost/none");
}

TEST(ModCommit, AFailedSaveIsReportedAndThePlanStands) {
  CommitRig rig;
  rig.package("alpha", true);
  ASSERT_TRUE(rig.init());
  mod_fixture_write(rig.dir.path + "/blocker", "file");
  // Creating the state directory under a regular file fails, yet the commit still succeeds with
  // only a stderr warning.
  state().root = rig.dir.path + "/blocker/mods";  // nothing can be written under a file
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: selection not saved: cannot write mod state\n");
  EXPECT_TRUE(state().committed.ok);
}

TEST(ModCommit, Msu1PackIsHandedToTheEnvironmentAndTheUsersValueKept) {
  CommitRig rig;
  fs::create_directories(rig.dir.path + "/packs/one");
  fs::create_directories(rig.dir.path + "/packs/two");
  const std::string msu = "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                          "identity = \"snes.msu1.pack\"\nrequired = false\n";
  // Two packages each offer an optional folder resource with the MSU-1 pack identity.
  rig.package("a.music", true, msu);
  rig.package("b.music", true, msu);
  ASSERT_TRUE(rig.init());
  auto choose = [&](const char *package, const std::string &path) {
    state().selection[package].features["main"].resources["pack"] = path;
  };
  choose("a.music", rig.dir.path + "/packs/one");
  choose("b.music", rig.dir.path + "/packs/two");
  // The pack goes to the chip; the user's own HALVEX_MSU1 is never touched.
  setenv("HALVEX_MSU1", "/users/own.msu", 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1) << snes_mod_runtime_last_error_c();
  // With both chosen, the first package in package order wins.
  EXPECT_STREQ(msu1_pack(), (rig.dir.path + "/packs/one").c_str());  // first in package order
  EXPECT_STREQ(std::getenv("HALVEX_MSU1"), "/users/own.msu");

  auto set_on = [&](const char *package, bool on) {
    FeatureSelection &chosen = state().selection[package].features["main"];
    chosen.enabled = on;
    chosen.explicit_choice = true;
  };
  auto switch_off = [&](const char *package) { set_on(package, false); };
  switch_off("a.music");
  switch_off("b.music");
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  // With neither pack feature on, the pack is cleared; the user's environment value stays as set.
  EXPECT_EQ(msu1_pack(), nullptr);  // the switch decides again
  EXPECT_STREQ(std::getenv("HALVEX_MSU1"), "/users/own.msu");

  unsetenv("HALVEX_MSU1");
  set_on("b.music", true);
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  EXPECT_STREQ(msu1_pack(), (rig.dir.path + "/packs/two").c_str());
  EXPECT_EQ(std::getenv("HALVEX_MSU1"), nullptr);
  switch_off("b.music");
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  EXPECT_EQ(msu1_pack(), nullptr);

  // An optional pack folder that vanished escapes validation but fails the
  // commit with the check's text.
  set_on("b.music", true);
  // The resource is optional, so validation passes it, but the commit's folder check fails with
  // "Folder not found".
  fs::remove(rig.dir.path + "/packs/two");
  EXPECT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Folder not found");
}

TEST(ModCommit, VariantsArePublishedWithDigestsPatchAndBootPolicy) {
  CommitRig rig;
  const std::string upper(64, 'A');
  // "hacked" uses the source ROM with a digest, a patch targeting that digest, a selector WRAM
  // write, two boot pokes and an entry point. "plain" uses a ROM resource with no digest. "long"
  // has a 70-character module name, which the registry cannot hold.
  rig.package("hack", false,
              "[[external_rom]]\nfeature = \"main\"\nid = \"source\"\nlabel = \"Source\"\nsha256 = \"" + rig.sha +
                  "\"\n[[external_rom]]\nfeature = \"main\"\nid = \"nodigest\"\nlabel = \"Other\"\n"
                  "[[patch]]\nfeature = \"main\"\nid = \"fix\"\nfile = \"fix.ips\"\ntarget_sha256 = \"" + rig.sha +
                  "\"\n[[variant]]\nfeature = \"main\"\nid = \"hacked\"\ndisplay_name = \"Hacked\"\nmodule = \"main\"\n"
                  "selector_group = \"hacks\"\nselector_order = -3\nselector_wram = \"0x1FFFF=0xFF\"\n"
                  "source_rom = \"source\"\npatch = \"fix\"\nboot_pokes = \"0x7E0000=1, 0x7E0010=2\"\n"
                  "boot_entry = 0x8000\n"
                  "[[variant]]\nfeature = \"main\"\nid = \"plain\"\nmodule = \"main\"\nsource_rom = \"nodigest\"\n"
                  "[[variant]]\nfeature = \"main\"\nid = \"long\"\nmodule = \"" + std::string(70, 'm') + "\"\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.init()) << snes_mod_runtime_last_error_c();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[variant] 'long' has a field too long for the registry; dropped\n"),
            std::string::npos);
  // Initialisation published them already; a commit publishes again.
  ASSERT_EQ(snes_variant_count(), 2u);
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(snes_variant_count(), 2u);
  const SnesVariant *v = snes_variant_find("hacked");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->display_name, "Hacked");
  EXPECT_STREQ(v->save_namespace, "hacked");
  EXPECT_STREQ(v->selector_group, "hacks");
  EXPECT_EQ(v->selector_order, -3);
  EXPECT_EQ(v->selector_enabled, 1u);
  EXPECT_EQ(v->selector_wram_address, 0x1FFFFu);
  EXPECT_EQ(v->selector_wram_value, 0xFF);
  EXPECT_STREQ(v->package_id, "hack");
  EXPECT_STREQ(v->source_rom_resource, "source");
  EXPECT_EQ(v->has_source_sha256, 1u);
  EXPECT_EQ(v->has_patched_sha256, 1u);
  char hex[3];
  // Compares the last digest byte against the last two hex characters of the manifest's digest.
  std::snprintf(hex, sizeof hex, "%02x", v->source_sha256[31]);
  EXPECT_EQ(rig.sha.substr(62), hex);
  EXPECT_EQ(std::string(v->patch_path), rig.root + "/packages/hack/1.0.0/fix.ips");
  ASSERT_EQ(v->boot_policy.count, 2u);
  EXPECT_EQ(v->boot_policy.writes[1].address, 0x7E0010u);
  EXPECT_EQ(v->boot_policy.writes[1].value, 2);
  EXPECT_EQ(v->boot_policy.start_pc, 0x8000u);
  EXPECT_STREQ(v->status, "not yet checked");
  const SnesVariant *plain = snes_variant_find("plain");
  ASSERT_NE(plain, nullptr);
  // With no digest on its source resource and no patch, "plain" carries neither digest and an
  // empty patch path.
  EXPECT_EQ(plain->has_source_sha256, 0u);  // its resource gives no digest
  EXPECT_EQ(plain->has_patched_sha256, 0u);
  EXPECT_STREQ(plain->patch_path, "");
}

TEST(ModCommit, BeforeInitialisationACommitChangesNothing) {
  state() = Runtime{};
  unsetenv("HALVEX_MSU1");
  // Before initialisation a commit succeeds without opening the path and sets no error.
  EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom.sfc"), 1);
  EXPECT_FALSE(state().initialized);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "");
  snes_mod_runtime_activate_plugins_c();  // nothing to activate
}

TEST(ModInitialize, FailuresLeaveTheReasonForTheHost) {
  TempDir dir;
  // A null game id and digest fail as an invalid target identity.
  EXPECT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), nullptr, nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "invalid SNES mod target identity");
  mod_fixture_write(dir.path + "/packages/bad/1.0.0/manifest.toml", "nonsense\n");
  // An unparsable manifest fails initialisation and leaves a non-empty reason.
  EXPECT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), "brinmoor", mod_fixture_sha().c_str()), 0);
  EXPECT_STRNE(snes_mod_runtime_last_error_c(), "");
  // A null root means "mods" under the working directory.
  fs::remove_all(dir.path + "/packages");
  EXPECT_EQ(snes_mod_runtime_initialize_c(nullptr, "brinmoor", mod_fixture_sha().c_str()), 1);
  // This check looks under dir.path, so it holds only while the working directory is that
  // temporary directory.
  EXPECT_TRUE(fs::is_directory(dir.path + "/mods/packages"));
  state() = Runtime{};
}

// --- activation -----------------------------------------------------------

std::vector<std::string> g_log;

// An APU write filter that always answers 1; the filter call later returns that value.
int32_t take_port(int32_t, uint32_t) { return 1; }
void on_frame() { g_log.push_back("frame"); }
void on_reset() { g_log.push_back("reset"); }
void stale_frame() { g_log.push_back("stale"); }
void activate_zeta() { g_log.push_back("zeta"); }
// Registers run callbacks and asks for 8192 bytes of synthetic SRAM during activation.
void activate_alpha() {
  g_log.push_back("alpha");
  snes_mod_register_frame_callback(on_frame);
  snes_mod_register_apu_write_callback(take_port);
  snes_mod_request_synthetic_sram_c(8192);
}
void activate_throws() { throw std::runtime_error("plugin broke"); }

// The plugins are registered and claimed with zeta first, yet activation runs the reset callback
// and then alpha before zeta, in plugin id order.
TEST(ModActivation, ListsEmptiedResetsCalledAndPluginsInIdOrder) {
  CommitRig rig;
  ASSERT_EQ(snes_mod_register_activation_plugin("test.zeta", activate_zeta), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("test.alpha", activate_alpha), 1);
  ASSERT_EQ(snes_mod_register_reset_callback(on_reset), 1);
  // Claimed in the other order: activation follows plugin ids.
  rig.package("p", true, "[[plugin]]\nid = \"test.zeta\"\nfeature = \"main\"\n"
                         "[[plugin]]\nid = \"test.alpha\"\nfeature = \"main\"\n");
  ASSERT_TRUE(rig.init());
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1) << snes_mod_runtime_last_error_c();
  // A frame callback and an SRAM request made after the commit must be dropped when activation
  // empties the lists.
  snes_mod_register_frame_callback(stale_frame);
  snes_mod_request_synthetic_sram_c(1024);
  g_log.clear();
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_log, (std::vector<std::string>{"reset", "alpha", "zeta"}));
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 8192u);  // the stale request went with the lists
  g_log.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_log, (std::vector<std::string>{"frame"}));
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 1);

  // Activating again starts over: the lists hold each callback once.
  snes_mod_runtime_activate_plugins_c();
  // A second activation empties the lists and rebuilds them, so alpha's frame callback appears
  // once.
  EXPECT_EQ(frame_callbacks().size(), 1u);
  // The callback lists are global and outlive CommitRig, so they are cleared by hand here.
  registry_clear_run_callbacks();
  reset_callbacks().clear();
}

TEST(ModActivation, AnExceptionIsReportedUnderTheEntryName) {
  CommitRig rig;
  ASSERT_EQ(snes_mod_register_activation_plugin("test.breaks", activate_throws), 1);
  rig.package("p", true, "[[plugin]]\nid = \"test.breaks\"\nfeature = \"main\"\n");
  ASSERT_TRUE(rig.init());
  ASSERT_EQ(snes_mod_runtime_commit_c(rig.rom.c_str()), 1);
  testing::internal::CaptureStderr();
  snes_mod_runtime_activate_plugins_c();
  // The plugin's exception is caught and reported under the C entry's name; the host then sees
  // mods as unavailable.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_activate_plugins_c failed: plugin broke\n");
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: plugin broke");
}

}  // namespace
