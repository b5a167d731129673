/*
 * Tests how the execution policy is resolved. halvex_execution_mode_resolve turns a build default
 * plus optional mode and floor texts into a mode number, 0 to 4 for off, on, force, verify and
 * auto, and writes a report. Predicates answer per mode. halvex_execution_mode caches its first
 * answer from the environment. Optimization names are registered, and fallbacks are logged at a
 * limited rate. All of this is global state, so each test resets the policy before and after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/recomp/execution_mode.h"

namespace {

// Runs the resolver into a temporary file and returns everything it wrote.
std::string resolve_text(int default_mode, const char *mode, const char *floor, int *out_mode) {
  FILE *f = std::tmpfile();
  *out_mode = halvex_execution_mode_resolve(default_mode, mode, floor, f);
  std::string text;
  std::rewind(f);
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += (char)ch;
  std::fclose(f);
  return text;
}

TEST(ExecutionMode, Resolution) {
  halvex_execution_policy_reset();
  struct Case {
    int default_mode;
    const char *mode_text;
    const char *floor_text;
    int want;
    const char *policy_line;
    bool warns;
  };
  // Mode text is matched without regard to case; "HLE" maps to on and "lle" to off. Unknown text
  // such as "verif" warns and keeps the default. A floor of "1" forces off, and "0" leaves the
  // mode alone. Empty strings count as unset.
  const Case cases[] = {
      {4, nullptr, nullptr, 4, "policy=auto (default auto, from build default) \xE2\x80\x94 optimized=allowed publishes=optimized registered=0", false},
      {0, "VeRiFy", nullptr, 3, "policy=verify (default off, from HALVEX_EXECUTION_MODE) \xE2\x80\x94 optimized=allowed publishes=floor", false},
      {1, "verif", nullptr, 1, "policy=on (default on, from build default)", true},
      {0, "HLE", nullptr, 1, "policy=on (default off, from HALVEX_EXECUTION_MODE)", false},
      {1, "lle", nullptr, 0, "policy=off (default on, from HALVEX_EXECUTION_MODE) \xE2\x80\x94 optimized=blocked publishes=floor", false},
      {1, "force", "1", 0, "policy=off (default on, from HALVEX_FORCE_FLOOR)", false},
      {1, "force", "0", 2, "policy=force (default on, from HALVEX_EXECUTION_MODE)", false},
      {2, "", "", 2, "policy=force (default force, from build default)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode_text ? c.mode_text : "(unset)");
    int mode = -1;
    std::string text = resolve_text(c.default_mode, c.mode_text, c.floor_text, &mode);
    EXPECT_EQ(mode, c.want);
    EXPECT_NE(text.find(std::string("[execution_mode] ") + c.policy_line), std::string::npos) << text;
    EXPECT_EQ(text.find("ignoring HALVEX_EXECUTION_MODE='verif' (expected off|on|force|verify|auto)") !=
                  std::string::npos,
              c.warns);
    EXPECT_NE(text.find("no optimized replacements are registered in this build \xE2\x80\x94 every "
                        "policy runs the faithful floor."),
              std::string::npos);
  }
}

TEST(ExecutionMode, ModePredicates) {
  //                      mode  name      allowed floor  failure
  const struct { int mode; const char *name; bool allowed, floor, failure; } cases[] = {
      {0, "off", false, true, false},   {1, "on", true, false, false},
      {2, "force", true, false, true},  {3, "verify", true, true, false},
      {4, "auto", true, false, false},  {7, "off", true, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(halvex_execution_mode_name(c.mode), c.name) << c.mode;
    EXPECT_EQ(halvex_execution_optimized_allowed(c.mode), c.allowed) << c.mode;
    EXPECT_EQ(halvex_execution_publishes_floor(c.mode), c.floor) << c.mode;
    EXPECT_EQ(halvex_execution_fallback_is_failure(c.mode), c.failure) << c.mode;
  }
}

TEST(ExecutionMode, ResolvedOnceFromTheEnvironment) {
  halvex_execution_policy_reset();
  setenv("HALVEX_EXECUTION_MODE", "VERIFY", 1);
  unsetenv("HALVEX_FORCE_FLOOR");
  testing::internal::CaptureStderr();
  // The first call reads the environment and caches the result. The second call returns 3 despite
  // the changed variable and a different default, and the report is printed only once.
  EXPECT_EQ(halvex_execution_mode(0), 3);
  setenv("HALVEX_EXECUTION_MODE", "on", 1);
  EXPECT_EQ(halvex_execution_mode(4), 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("policy="), err.rfind("policy="));  // printed once
  unsetenv("HALVEX_EXECUTION_MODE");
  halvex_execution_policy_reset();
}

TEST(ExecutionMode, RegistrationKeepsThirtyTwoNamesAndCountsOn) {
  halvex_execution_policy_reset();
  testing::internal::CaptureStderr();
  halvex_execution_register_optimization(nullptr);
  halvex_execution_register_optimization("");
  // 33 names are registered. All 33 are counted and the 33rd is still logged, but only the first
  // 32 are kept and listed.
  for (int k = 0; k < 33; k++) {
    std::string name = "opt" + std::to_string(k);
    halvex_execution_register_optimization(name.c_str());  // copied, not kept
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(halvex_execution_optimization_count(), 33u);
  EXPECT_STREQ(halvex_execution_optimization_name(31), "opt31");
  EXPECT_EQ(halvex_execution_optimization_name(32), nullptr);
  EXPECT_NE(err.find("[execution_mode] registered optimization: opt32\n"), std::string::npos);
  int mode;
  std::string dump = resolve_text(1, nullptr, nullptr, &mode);
  EXPECT_NE(dump.find("registered=33"), std::string::npos);
  EXPECT_NE(dump.find("[execution_mode]   optimization[31]=opt31\n"), std::string::npos);
  EXPECT_EQ(dump.find("optimization[32]"), std::string::npos);
  EXPECT_EQ(dump.find("no optimized replacements"), std::string::npos);
  halvex_execution_policy_reset();
}

TEST(ExecutionMode, FallbacksPrintTheFirstEightThenEvery256th) {
  halvex_execution_policy_reset();
  testing::internal::CaptureStderr();
  // Fallbacks print for totals 1 to 8 and then at each multiple of 256, so 512 calls print 10
  // lines. A null name prints as "(unnamed)".
  for (int k = 0; k < 512; k++) halvex_execution_note_fallback(k == 0 ? nullptr : "blit");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(halvex_execution_fallback_count(), 512u);
  size_t lines = 0;
  for (size_t at = err.find("FALLBACK"); at != std::string::npos; at = err.find("FALLBACK", at + 1))
    lines++;
  EXPECT_EQ(lines, 10u);
  EXPECT_NE(err.find("[execution_mode] FALLBACK to floor: (unnamed) (total 1)\n"), std::string::npos);
  EXPECT_NE(err.find("FALLBACK to floor: blit (total 8)\n"), std::string::npos);
  EXPECT_EQ(err.find("(total 9)"), std::string::npos);
  EXPECT_NE(err.find("FALLBACK to floor: blit (total 256)\n"), std::string::npos);
  EXPECT_NE(err.find("(total 512)"), std::string::npos);
  halvex_execution_policy_reset();
}

}  // namespace
