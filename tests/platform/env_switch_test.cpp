/*
 * Checks how environment switches are read as on, as off, as a raw value and as numbers with a
 * fallback. Each case sets one variable with setenv, overwriting the case before, and every test
 * unsets it at the end so no later test sees a leftover value.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env_switch.h"

TEST(EnvSwitch, OffWordsEmptyAndUnsetAreNotOn) {
  // Off words match in any letter case ("0", "off", "OFF", "False", "no"), while "00" and a path
  // count as on; unset and empty both give no value at all.
  struct Case { const char *value; bool on; bool has_value; } cases[] = {
      {nullptr, false, false}, {"", false, false},  {"0", false, true},   {"off", false, true},
      {"OFF", false, true},    {"False", false, true}, {"no", false, true}, {"1", true, true},
      {"on", true, true},      {"yes", true, true},  {"/tmp/x", true, true}, {"00", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("HALVEX_TEST_SWITCH", c.value, 1);
    else unsetenv("HALVEX_TEST_SWITCH");
    EXPECT_EQ(env_switch_on("HALVEX_TEST_SWITCH"), c.on);
    EXPECT_EQ(env_switch_value("HALVEX_TEST_SWITCH") != nullptr, c.has_value);
  }
  unsetenv("HALVEX_TEST_SWITCH");
}

TEST(EnvSwitch, NumbersFallBackUnlessWhole) {
  // The whole text must be a number, with a 0x prefix read as hex, so "12abc" falls back to -7
  // instead of giving 12.
  struct Case { const char *value; long long want; } cases[] = {
      {nullptr, -7}, {"", -7}, {"12", 12}, {"0x1F", 31}, {"-3", -3}, {"12abc", -7}, {"abc", -7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("HALVEX_TEST_NUMBER", c.value, 1);
    else unsetenv("HALVEX_TEST_NUMBER");
    EXPECT_EQ(env_switch_number("HALVEX_TEST_NUMBER", -7), c.want);
  }
  unsetenv("HALVEX_TEST_NUMBER");
}

TEST(EnvSwitch, DecimalsReadTheLeadingNumber) {
  const struct {
    const char *value;
    long want;
  } cases[] = {{nullptr, -7}, {"", -7}, {"12", 12}, {"  -3x", -3}, {"abc", 0}, {"0x10", 0}, {"010", 10}};
  for (const auto &c : cases) {
    if (c.value) setenv("HALVEX_TEST_DECIMAL", c.value, 1);
    else unsetenv("HALVEX_TEST_DECIMAL");
    EXPECT_EQ(env_switch_decimal("HALVEX_TEST_DECIMAL", -7), c.want) << (c.value ? c.value : "(unset)");
  }
  unsetenv("HALVEX_TEST_DECIMAL");
}

TEST(EnvSwitch, OffOnlyForAnOffWord) {
  // A switch that is on by default stays on when unset, empty or any other text.
  struct Case { const char *value; bool off; } cases[] = {
      {nullptr, false}, {"", false}, {"1", false}, {"00", false}, {"0", true}, {"Off", true}, {"no", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("HALVEX_TEST_DEFAULT_ON", c.value, 1);
    else unsetenv("HALVEX_TEST_DEFAULT_ON");
    EXPECT_EQ(env_switch_off("HALVEX_TEST_DEFAULT_ON"), c.off);
  }
  unsetenv("HALVEX_TEST_DEFAULT_ON");
}
