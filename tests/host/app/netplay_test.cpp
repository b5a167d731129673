// The netplay interface's configuration and its fixed no-session answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "host/app/netplay.h"

namespace {

// These are all the variables the config reader is checked against; clear() unsets each one, so
// the shell's own values cannot leak into a case.
const char *const kNames[] = {"SNES_NETPLAY", "SNES_NET_SLOT", "SNES_NET_SLOTS", "SNES_NET_INPUT_PLAYER",
                              "SNES_NET_DELAY", "SNES_RB_PREDICTION", "SNES_NET_MODE", "SNES_NET_SESSION_ID",
                              "SNES_NET_BIND", "SNES_NET_PEER", "SNES_NET_TRANSPORT"};

struct Netplay : ::testing::Test {
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char *n : kNames) unsetenv(n);
  }
  static NetplayConfig configured() {
    NetplayConfig c;
    // Filling with 0xAB before the defaults shows that the defaults write every checked field,
    // reserved included, which must come out all zero.
    std::memset(&c, 0xAB, sizeof c);
    snes_netplay_config_defaults(&c);
    snes_netplay_apply_env(&c);
    return c;
  }
};

TEST_F(Netplay, DefaultsListenOnLoopbackOnly) {
  // An empty SNES_NETPLAY must leave enabled at its default of 0.
  setenv("SNES_NETPLAY", "", 1);  // empty counts as unset
  NetplayConfig c = configured();
  NetplayConfig zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.local_slot, 0);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.input_delay, 2);
  EXPECT_EQ(c.rollback_prediction, 0);
  EXPECT_EQ(c.rollback_mode, 1);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind_address, "127.0.0.1:7777");
  EXPECT_STREQ(c.peer_address, "127.0.0.1:7778");
  EXPECT_EQ(c.transport, 0);
  EXPECT_EQ(std::memcmp(c.reserved, zero.reserved, sizeof c.reserved), 0);
  // Null configs are passed to show that both calls take them; the test passes only if nothing
  // crashes.
  snes_netplay_config_defaults(nullptr);
  snes_netplay_apply_env(nullptr);
}

TEST_F(Netplay, EnvironmentOverrides) {
  struct Case {
    const char *name, *value;
    // A pointer to member lets one table check different int32 fields through configured().*field.
    int32_t NetplayConfig::*field;
    int32_t expected;
  } cases[] = {
      {"SNES_NETPLAY", "1", &NetplayConfig::enabled, 1},
      // The one switch reader's off words, whole and in any case, turn it off.
      {"SNES_NETPLAY", "0", &NetplayConfig::enabled, 0},
      {"SNES_NETPLAY", "Off", &NetplayConfig::enabled, 0},
      {"SNES_NETPLAY", "no", &NetplayConfig::enabled, 0},
      {"SNES_NETPLAY", "0yes", &NetplayConfig::enabled, 1},
      {"SNES_NET_SLOT", "  -3x", &NetplayConfig::local_slot, -3},
      {"SNES_NET_DELAY", "abc", &NetplayConfig::input_delay, 0},
      {"SNES_NET_MODE", "lockstep", &NetplayConfig::rollback_mode, 0},
      {"SNES_NET_MODE", "rb", &NetplayConfig::rollback_mode, 1},
      {"SNES_NET_TRANSPORT", "Lan", &NetplayConfig::transport, 0},
      {"SNES_NET_TRANSPORT", "LAN", &NetplayConfig::transport, 2},
      {"SNES_NET_TRANSPORT", "ice", &NetplayConfig::transport, 1},
  };
  // The cases show that only whole off words count ("0yes" is on), that "  -3x" reads as -3, and
  // that transport names depend on case: "Lan" gives 0 but "LAN" gives 2.
  for (const Case &c : cases) {
    // Cleared for each case, so a value from an earlier case does not carry over.
    clear();
    setenv(c.name, c.value, 1);
    EXPECT_EQ(configured().*c.field, c.expected) << c.name << "=" << c.value;
  }
  clear();
  std::string long_bind(80, 'b');
  setenv("SNES_NET_BIND", long_bind.c_str(), 1);
  setenv("SNES_NET_SESSION_ID", "4000000000", 1);
  NetplayConfig c = configured();
  // An 80-character bind address keeps only its first 63 characters.
  EXPECT_EQ(std::string(c.bind_address), long_bind.substr(0, 63));
  // 4000000000 is above the int32 range but still reads whole into the unsigned session_id.
  EXPECT_EQ(c.session_id, 4000000000u);
}

TEST_F(Netplay, FixedAnswersAndTheLobbyFlag) {
  EXPECT_EQ(snes_netplay_active(), 0);
  EXPECT_EQ(snes_netplay_is_host(), 0);
  EXPECT_EQ(snes_netplay_menu_open() | snes_netplay_menu_paused() | snes_netplay_menu_ready(), 0);
  EXPECT_EQ(snes_netplay_menu_save(1) | snes_netplay_menu_load(1) | snes_netplay_menu_close(), 0);
  EXPECT_STREQ(snes_netplay_transport_name(), "none");
  EXPECT_EQ(snes_netplay_local_slot(), -1);
  EXPECT_EQ(snes_netplay_slot_count(), 2);
  EXPECT_EQ(snes_netplay_input_delay(), 2);
  EXPECT_EQ(snes_netplay_start(nullptr), -1);
  // With no session, admitting answers 1, while start(nullptr) answers -1.
  EXPECT_EQ(snes_netplay_poll_admit(), 1);
  snes_netplay_request_return_to_lobby();
  // Requesting twice and reading twice shows the flag stays set when read; only the clear call
  // resets it.
  snes_netplay_request_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 1);
  snes_netplay_clear_return_to_lobby();
  EXPECT_EQ(snes_netplay_return_to_lobby_requested(), 0);
}

}  // namespace
