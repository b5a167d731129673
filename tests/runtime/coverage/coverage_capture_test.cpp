/*
 * Tests tier-2 coverage capture: how its on/off switch is chosen among several sources, where the
 * manifest and journal files go, which journal rows fallbacks and interpreted gaps produce,
 * work-RAM routine snapshots, per-target cost samples, time-driven flushing and checkpoints, and
 * archiving when the identity changes. All of that state is global, so every test clears the
 * switch variables, points HALVEX_COVERAGE_DIR at a folder named for the process, and resets
 * capture, coverage and clock before and after. Results are mostly checked by reading the written
 * files back and parsing them with json_lite, and otherwise by scanning g_tier2_cov and
 * g_ram_routines directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/recomp/tier_dispatch.h"
#include "support/bridge_rig.h"
#include "support/json_lite.h"

namespace fs = std::filesystem;

namespace {

// Every environment variable that changes capture settings or output paths, so a value set on the
// host cannot leak into a test.
const char *const kSwitchVars[] = {"HALVEX_TIER2_CAPTURE", "HALVEX_TIER2", "HALVEX_TIER2_JOURNAL",
                                   "HALVEX_TIER2_MANIFEST", "HALVEX_COVERAGE_DIR"};
// Sixty-four characters, the length of a SHA-256 hex digest; it serves as the ROM identity and
// comes back as rom_sha256.
const std::string kRom(64, 'a');

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A failed parse is recorded as a test failure showing the error and the first 400 characters, but
// a default JsonValue is still returned so the caller can carry on.
JsonValue parse_or_fail(const std::string &text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(json_parse(text, &v, &error)) << error << "\n" << text.substr(0, 400);
  return v;
}

// A fake clock in whole seconds, installed only by the tick test and removed again in SetUp and
// TearDown.
long long g_now;
long long test_clock(void) { return g_now; }

struct CoverageTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    for (const char *v : kSwitchVars) unsetenv(v);
    dir = fs::temp_directory_path() / ("halvex-coverage-test-" + std::to_string(getpid()));
    fs::remove_all(dir);
    setenv("HALVEX_COVERAGE_DIR", dir.c_str(), 1);
    tier2_capture_reset_for_test();
    Tier2CoverageReset();
    tier2_coverage_set_clock(nullptr);
  }
  void TearDown() override {
    tier2_capture_reset_for_test();
    Tier2CoverageReset();
    tier2_coverage_set_clock(nullptr);
    for (const char *v : kSwitchVars) unsetenv(v);
    fs::remove_all(dir);
  }
  // Launch value 1 switches capture on from the source of highest precedence. Mapper code 2 is
  // written as "hirom" and the digest "build" as generation_digest in the rows checked below.
  static void switch_on_with_identity() {
    tier2_capture_configure(0, -1, 1);
    tier2_capture_set_identity(kRom.c_str(), "main", "prog", tier2_capture_mapper_name(2));
    tier2_capture_set_build_digest("build");
  }
  // Linear search for an exact site, target and kind triple; returns null when no record matches.
  static const Tier2CoverageRecord *find(uint32_t site, uint32_t target, uint8_t kind) {
    for (int k = 0; k < g_tier2_cov_count; k++)
      if (g_tier2_cov[k].site_pc24 == site && g_tier2_cov[k].target_pc24 == target &&
          g_tier2_cov[k].site_kind == kind)
        return &g_tier2_cov[k];
    return nullptr;
  }
};

// The table shows the order: launch, then either switch variable, then the journal variable, then
// config, then the mod selection, then the game default. A config or launch of -1 means unset. An
// unknown word such as "enabled" or "disabled!" is ignored, and a journal value of "0" does not
// switch capture on.
TEST_F(CoverageTest, SwitchSourcesApplyInTheirOrderOfPrecedence) {
  struct Case {
    const char *what;
    int default_on, selected, config, launch;
    const char *capture_env, *tier2_env, *journal_env;
    int on;
    const char *source;
  } cases[] = {
      {"nothing", 0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default"},
      {"game default", 1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default"},
      {"coverage package", 0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod"},
      {"config over package", 0, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config"},
      {"environment over config", 0, 0, 0, -1, "YES", nullptr, nullptr, 1, "environment"},
      {"launch over environment", 0, 0, -1, 0, "YES", nullptr, nullptr, 0, "launch"},
      {"second variable", 0, 0, 1, -1, nullptr, "off", nullptr, 0, "environment"},
      {"unknown word falls through", 1, 0, -1, -1, "enabled", nullptr, "0", 1, "default"},
      {"long text ignored", 0, 0, 1, -1, "disabled!", nullptr, "0", 1, "config"},
      {"journal switches on", 0, 0, 0, -1, nullptr, nullptr, "j.jsonl", 1, "journal environment"},
      {"environment decides before the journal", 0, 0, -1, -1, "no", nullptr, "j.jsonl", 0, "environment"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from reset state with the three variables cleared, because configure reads
    // whatever environment is set at the moment it is called.
    tier2_capture_reset_for_test();
    for (const char *v : {"HALVEX_TIER2_CAPTURE", "HALVEX_TIER2", "HALVEX_TIER2_JOURNAL"}) unsetenv(v);
    if (c.capture_env) setenv("HALVEX_TIER2_CAPTURE", c.capture_env, 1);
    if (c.tier2_env) setenv("HALVEX_TIER2", c.tier2_env, 1);
    if (c.journal_env) setenv("HALVEX_TIER2_JOURNAL", c.journal_env, 1);
    tier2_capture_set_default_enabled(c.default_on);
    tier2_capture_set_selection(c.selected);
    tier2_capture_configure(0, c.config, c.launch);
    EXPECT_EQ(tier2_capture_enabled(), c.on);
    EXPECT_STREQ(tier2_capture_setting_source(), c.source);
  }
  for (const char *v : {"HALVEX_TIER2_CAPTURE", "HALVEX_TIER2", "HALVEX_TIER2_JOURNAL"}) unsetenv(v);
}

// The hook is a captureless lambda, so it reports through statics. Switching off runs the
// checkpoint exactly once, while g_tier2_capture_active is still 1; a second switch-off does
// nothing.
TEST_F(CoverageTest, SwitchingOffCheckpointsOnceWhileStillActive) {
  static int calls, active_during;
  calls = active_during = 0;
  tier2_capture_set_checkpoint_hook([] {
    calls++;
    active_during = g_tier2_capture_active;
  });
  tier2_capture_configure(0, -1, 1);
  tier2_capture_configure(0, -1, 0);
  tier2_capture_configure(0, -1, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(active_during, 1);
  EXPECT_EQ(tier2_capture_enabled(), 0);
}

// Turning "Brin moor: X-1" into "Brin_moor__X-1" replaces the space and the colon with
// underscores. The folder is created, the manifest file name starts with the title plus "_", and
// the journal path is the manifest path with ".json" swapped for ".jsonl".
TEST_F(CoverageTest, PathsUseTheReducedTitleAndTheManifestsStem) {
  switch_on_with_identity();
  std::string manifest = tier2_capture_manifest_path("Brin moor: X-1");
  std::string folder = (dir / "Brin_moor__X-1").string();
  EXPECT_EQ(manifest.rfind(folder + "/Brin_moor__X-1_", 0), 0u) << manifest;
  EXPECT_EQ(manifest.substr(manifest.size() - 5), ".json");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(std::string(tier2_capture_journal_path("x")), manifest.substr(0, manifest.size() - 5) + ".jsonl");

  struct Case {
    const char *manifest, *journal;
  } cases[] = {{"/tmp/m.json", "/tmp/m.jsonl"}, {"/tmp/m.out", "/tmp/m.out.jsonl"}};
  for (const Case &c : cases) {
    setenv("HALVEX_TIER2_MANIFEST", c.manifest, 1);
    tier2_capture_set_identity(kRom.c_str(), "main", "prog", "hirom");  // forgets the paths
    EXPECT_STREQ(tier2_capture_manifest_path("t"), c.manifest);
    EXPECT_STREQ(tier2_capture_journal_path("t"), c.journal);
  }
  unsetenv("HALVEX_TIER2_MANIFEST");
}

// A routine made of one RTS, called 1002 times from site $C08000, yields exactly two journal
// lines: the discovery with pending 1, then one completed row. The remaining completions only
// raise counters, which interp_tier2_stats reports as 1002.
TEST_F(CoverageTest, FallbacksWriteOneDiscoveryRowAndOneRowPerOutcome) {
  BridgeRig rig;
  switch_on_with_identity();
  rig.code(0xC0A000, {0x60});
  for (int k = 0; k < 1002; k++) {
    g_cpu.S = 0x01F0;
    EXPECT_EQ(interp_tier_run_call(&g_cpu, 0xC0A000, 0xC08000), 0);
  }
  tier2_capture_flush();
  std::vector<std::string> lines = read_lines(tier2_capture_journal_path(nullptr));
  ASSERT_EQ(lines.size(), 2u);
  JsonValue first = parse_or_fail(lines[0]), second = parse_or_fail(lines[1]);
  EXPECT_EQ(first["schema"].text, "halvex tier2 discovery v2");
  EXPECT_EQ(first["identity"]["rom_sha256"].text, kRom);
  EXPECT_EQ(first["identity"]["mapper"].text, "hirom");
  EXPECT_EQ(first["identity"]["generation_digest"].text, "build");
  EXPECT_EQ(first["identity"]["build_digest"].text.size(), 64u);  // the executable's own digest
  const JsonValue &row = first["row"];
  EXPECT_EQ(row["site_pc24"].text, "0xC08000");
  EXPECT_EQ(row["target_pc24"].text, "0xC0A000");
  EXPECT_EQ(row["entry_mx"].text, "M1X1");
  EXPECT_EQ(row["emulation"].number, 0);
  EXPECT_EQ(row["site_kind"].text, "indirect_dispatch");
  EXPECT_EQ(row["fallback_reason"].text, "exact_entry_unavailable");
  EXPECT_EQ(row["pending_hits"].number, 1);
  EXPECT_EQ(row["completed_hits"].number, 0);
  EXPECT_EQ(second["row"]["pending_hits"].number, 0);
  EXPECT_EQ(second["row"]["completed_hits"].number, 1);
  EXPECT_GT(second["sequence"].number, first["sequence"].number);
  uint32_t count = 0;
  uint64_t completed = 0, bails = 0;
  EXPECT_EQ(interp_tier2_stats(&count, &completed, &bails), 1u);
  EXPECT_EQ(completed, 1002u);
  EXPECT_EQ(interp_tier_hit_count(), 1002u);
}

TEST_F(CoverageTest, InterpretedGapsAreObservedOncePerPass) {
  BridgeRig rig;
  switch_on_with_identity();
  // JSR is 3 bytes, so the indirect jump sits at $C08003; its pointer at $B100 holds $9100.
  rig.code(0xC08000, {0x20, 0x00, 0x90, 0x6C, 0x00, 0xB1});  // JSR $9000 / JMP ($B100)
  rig.code(0xC09000, {0x60});
  rig.code(0xC0B100, {0x00, 0x91});
  rig.code(0xC09100, {0x60});  // the jump's target returns for the run
  // Two passes give each gap exactly 2 observed hits, one per pass. The call returned normally, so
  // no hit is left pending.
  for (int pass = 0; pass < 2; pass++) {
    g_cpu.S = 0x01FD;
    EXPECT_EQ(interp_bridge_run(&g_cpu, 0xC08000), 1);
  }
  const Tier2CoverageRecord *call = find(0xC08000, 0xC09000, kTier2SiteCallGap);
  const Tier2CoverageRecord *jump = find(0xC08003, 0xC09100, kTier2SiteGotoGap);
  ASSERT_TRUE(call && jump);
  EXPECT_EQ(call->observed_hits, 2u);
  EXPECT_EQ(jump->observed_hits, 2u);
  EXPECT_EQ(call->pending_hits, 0u);
}

// An RTS at WRAM $2000 is run as $7E2000, and the byte at offset 100 changes just before fallback
// number changed_before. The change is caught at hits 2, 64 and 257 but not at 65 or 100. Every
// case keeps the first snapshot's byte, except when the change comes before the first hit; every
// dispatch counts as a hit.
TEST_F(CoverageTest, WorkRamRoutinesKeepTheirBytesAndNoticeChangesAtSampledHits) {
  BridgeRig rig;
  switch_on_with_identity();
  struct Case {
    int changed_before;  // the fallback before which one byte changes
    bool nondeterministic;
  } cases[] = {{2, true}, {64, true}, {65, false}, {100, false}, {257, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.changed_before);
    Tier2CoverageReset();
    g_ram[0x2000] = 0x60;  // RTS
    g_ram[0x2000 + 100] = 0x11;
    for (int n = 1; n <= c.changed_before; n++) {
      if (n == c.changed_before) g_ram[0x2000 + 100] = 0x22;
      g_cpu.S = 0x01F0;
      interp_tier_dispatch(&g_cpu, 0x7E2000);
    }
    ASSERT_EQ(g_ram_routine_count, 1);
    EXPECT_EQ(g_ram_routines[0].nondeterministic != 0, c.nondeterministic);
    EXPECT_EQ(g_ram_routines[0].bytes[0], 0x60);
    EXPECT_EQ(g_ram_routines[0].bytes[100], c.changed_before == 1 ? 0x22 : 0x11);
    EXPECT_EQ(g_ram_routines[0].hits, (uint64_t)c.changed_before);
  }
  // Recording looks at guest bytes without moving the open bus.
  Tier2CoverageReset();
  g_cpu.open_bus = 0x5A;
  // Sixty-five distinct RAM targets 2 bytes apart fill the 64 routine slots, so the last one is
  // counted as overflow.
  for (uint32_t k = 0; k < 65; k++) tier2_record(0xC08000, 0x7E4000 + 2 * k, 3, 0, kTier2OutcomeCompleted);
  EXPECT_EQ(g_cpu.open_bus, 0x5A);
  EXPECT_EQ(g_ram_routine_count, 64);
  EXPECT_EQ(g_ram_routine_overflow, 1u);
}

// An empty capture still writes complete JSON, with an empty discoveries array and an overflow
// count of 0.
TEST_F(CoverageTest, ManifestIsCompleteJsonReplacedThroughATemporaryFile) {
  switch_on_with_identity();
  std::string path = (dir / "manual.json").string();
  fs::create_directories(dir);
  Tier2CoverageWriteManifest(path.c_str(), "Title");
  std::string empty = read_text(path);
  EXPECT_NE(empty.find("\"discoveries\":[],\"ram_routines_overflow\":0,"), std::string::npos);
  parse_or_fail(empty);

  BridgeRig rig;
  g_ram[0x2000] = 0x60;
  g_cpu.S = 0x01F0;
  interp_tier_dispatch(&g_cpu, 0x7E2000);
  Tier2CoverageWriteManifest(path.c_str(), "Title");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  JsonValue m = parse_or_fail(read_text(path));
  EXPECT_EQ(m["schema"].text, "halvex tier2 coverage v2");
  EXPECT_EQ(m["rom_title"].text, "Title");
  EXPECT_EQ(m["total_tier_hits"].number, 1);
  EXPECT_EQ(m["distinct_sites"].number, 1);
  ASSERT_EQ(m["discoveries"].items.size(), 1u);
  EXPECT_EQ(m["discoveries"][0]["target_pc24"].text, "0x7E2000");
  ASSERT_EQ(m["ram_routines"].items.size(), 1u);
  const JsonValue &routine = m["ram_routines"][0];
  // One dispatch records a 512-byte routine that is not marked terminated even though its first
  // byte is RTS. Its bytes are hex at 2 characters each, so 1024, beginning with "60".
  EXPECT_EQ(routine["likely_len"].number, 512);
  EXPECT_FALSE(routine["terminated"].boolean);
  EXPECT_EQ(routine["bytes"].text.size(), 1024u);
  EXPECT_EQ(routine["bytes"].text.substr(0, 2), "60");
  ASSERT_FALSE(m["costs"].items.empty());
  EXPECT_EQ(m["costs"][0]["record_kind"].text, "instruction");
  EXPECT_EQ(m["costs"][0]["processor"].text, "snes_cpu");
  EXPECT_TRUE(m["checkpoint_complete"].boolean);
}

// The first tick at 100 flushes the buffered row to the journal. At 104 no manifest exists yet; at
// 105, five seconds after that first tick, the checkpoint writes it.
TEST_F(CoverageTest, TickFlushesOnANewSecondAndCheckpointsEveryFiveSeconds) {
  switch_on_with_identity();
  tier2_coverage_set_clock(test_clock);
  std::string manifest = tier2_capture_manifest_path(nullptr);
  tier2_record(0xC08000, 0xC0A000, 3, 0, kTier2OutcomeCompleted);  // a buffered journal row
  std::string journal = tier2_capture_journal_path(nullptr);
  g_now = 100;
  Tier2CoverageTick();
  EXPECT_GT(fs::file_size(journal), 0u);
  g_now = 104;
  Tier2CoverageTick();
  EXPECT_FALSE(fs::exists(manifest));
  g_now = 105;
  Tier2CoverageTick();
  EXPECT_TRUE(fs::exists(manifest));
  parse_or_fail(read_text(manifest));
}

// The two native samples for $C08000 in M1X1 share one slot (2 instructions, 2+4=6 cycles), while
// the emulation sample gets its own.
TEST_F(CoverageTest, CostSamplesKeepOneSlotPerKeyAndDropPastTheProbeLimit) {
  tier2_capture_configure(0, -1, 1);
  tier2_capture_instruction(0xC08000, 3, 0, 2);
  tier2_capture_instruction(0xC08000, 3, 0, 4);
  tier2_capture_instruction(0xC08000, 3, 1, 2);  // emulation mode: its own slot
  // Keys 131072 apart share a probe chain of 32 slots.
  for (uint32_t k = 1; k <= 33; k++) tier2_capture_instruction(k * 131072, 0, 0, 1);
  // Thirty-three colliding keys against 32 probe slots: the 33rd is dropped, which leaves 2 + 32
  // entries.
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  FILE *f = std::tmpfile();
  tier2_capture_write_costs(f);
  std::rewind(f);
  std::string text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back((char)ch);
  std::fclose(f);
  // The writer emits object members each followed by a comma, so wrapping them in braces and
  // ending with a dummy member gives valid JSON.
  JsonValue costs = parse_or_fail("{" + text + "\"end\":0}");
  EXPECT_EQ(costs["dropped_cost_samples"].number, 1);
  EXPECT_EQ(costs["costs"].items.size(), 2u + 32u);
  bool found = false;
  for (const JsonValue &c : costs["costs"].items) {
    if (c["target_pc24"].text == "0xC08000" && c["emulation"].number == 0) {
      found = true;
      EXPECT_EQ(c["interpreted_instructions"].number, 2);
      EXPECT_EQ(c["guest_cycles"].number, 6);
      EXPECT_EQ(c["entry_mx"].text, "M1X1");
    }
  }
  EXPECT_TRUE(found);
}

// With an explicit manifest path, a cost-only checkpoint writes an empty discoveries list. A new
// ROM identity renames that file to <manifest>.<capture_id>.previous.json and keeps the same path
// for the next capture.
TEST_F(CoverageTest, ExplicitManifestOfThePreviousCaptureIsArchivedOnANewIdentity) {
  fs::create_directories(dir);
  std::string manifest = (dir / "m.json").string();
  setenv("HALVEX_TIER2_MANIFEST", manifest.c_str(), 1);
  switch_on_with_identity();
  ASSERT_TRUE(tier2_capture_write_cost_checkpoint("First"));
  JsonValue first = parse_or_fail(read_text(manifest));
  EXPECT_EQ(first["capture_scope"].text, "instruction_costs_only");
  EXPECT_TRUE(first["discoveries"].items.empty());
  std::string first_id = first["capture_id"].text;
  tier2_capture_set_identity(std::string(64, 'b').c_str(), "main", "prog", "hirom");
  EXPECT_TRUE(fs::exists(manifest + "." + first_id + ".previous.json"));
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_STREQ(tier2_capture_manifest_path("Second"), manifest.c_str());
  unsetenv("HALVEX_TIER2_MANIFEST");
}

// Site $FFC08000 is written as $C08000. A positive count sets observed to 1 rather than to the
// count, 0 sets bail, and -1 sets pending.
TEST_F(CoverageTest, AppendedDiscoveryRowsCarryTheirCountsAsFlags) {
  switch_on_with_identity();
  struct Case {
    int32_t n;
    int observed, bail, pending;
  } cases[] = {{3, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 1}};
  for (const Case &c : cases)
    EXPECT_TRUE(tier2_capture_append_discovery("T", 0xFFC08000, 0xC0A000, "M0X1", "call_gap", c.n, 7));
  tier2_capture_flush();
  std::vector<std::string> lines = read_lines(tier2_capture_journal_path(nullptr));
  ASSERT_EQ(lines.size(), 3u);
  for (size_t k = 0; k < 3; k++) {
    JsonValue row = parse_or_fail(lines[k])["row"];
    EXPECT_EQ(row["site_pc24"].text, "0xC08000");
    EXPECT_EQ(row["observed_hits"].number, cases[k].observed);
    EXPECT_EQ(row["bail_hits"].number, cases[k].bail);
    EXPECT_EQ(row["pending_hits"].number, cases[k].pending);
    EXPECT_EQ(row["last_frame"].number, 7);
  }
  // While capture is off, appending reports success but writes no row.
  tier2_capture_configure(0, -1, 0);
  EXPECT_TRUE(tier2_capture_append_discovery("T", 0, 0, "M0X0", "call_gap", 1, 0));  // off: nothing to do
  EXPECT_EQ(read_lines(tier2_capture_journal_path(nullptr)).size(), 3u);
}

}  // namespace
