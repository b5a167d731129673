/*
 * Tests the mod registry's C entry points: plugin registration by id, the frame, APU-write and
 * reset callback lists, and the synthetic battery RAM request. Callbacks push their names into
 * g_calls, so the tests check the order of calls as well as their results. The registry is
 * process-wide, so most tests call registry_clear_run_callbacks at their start and end. Reset
 * callbacks survive that clear. An exception thrown by a callback is caught at the entry point and
 * printed to stderr. For frame ticks it is also stored in state().last_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mods/mod_registry.h"
#include "mods/mod_state.h"

using namespace Halvex;

namespace {

// Log of callback names. It is cleared before each tick or write whose order is checked.
std::vector<std::string> g_calls;

void activate_a(void) {}
void activate_b(void) {}

// The rows run in order against one registry, so each result depends on the rows before it.
// Registering an id again with the same function and kind returns 1. A different function returns
// 0 and keeps the first registration. Ids with an uppercase letter, a leading or trailing dot, or
// no characters are refused, as are a null id and a null function.
TEST(ModRegistry, PluginIdsFollowTheIdRuleAndKeepTheirFunction) {
  struct Case {
    const char *id;
    SnesModActivateFn fn;
    bool presentation;
    int result;
  } cases[] = {
      {"reg.plugin", activate_a, false, 1},
      {"reg.plugin", activate_a, false, 1},  // same function again
      {"reg.plugin", activate_b, false, 0},  // another function
      {"reg.plugin", activate_b, true, 0},
      {"Reg.upper", activate_a, false, 0},
      {".reg.dot", activate_a, false, 0},
      {"reg.dot.", activate_a, false, 0},
      {"", activate_a, false, 0},
      {nullptr, activate_a, false, 0},
      {"reg.null", nullptr, false, 0},
      {"reg.look", activate_b, true, 1},
      {"reg.look", activate_b, false, 1},  // stays a presentation plugin
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    EXPECT_EQ(c.presentation ? snes_mod_register_presentation_plugin(c.id, c.fn)
                             : snes_mod_register_activation_plugin(c.id, c.fn),
              c.result);
  }
  // Plugins are looked up by id. The first registration of each id is the one kept.
  const auto &plugins = registered_plugins();
  ASSERT_EQ(plugins.count("reg.plugin"), 1u);
  EXPECT_EQ(plugins.at("reg.plugin").activate, activate_a);
  EXPECT_FALSE(plugins.at("reg.plugin").presentation);
  EXPECT_TRUE(plugins.at("reg.look").presentation);
  // Refused registrations leave no entry behind.
  EXPECT_EQ(plugins.count("Reg.upper") + plugins.count("reg.null"), 0u);
}

void frame_one(void) { g_calls.push_back("one"); }
void frame_two(void) { g_calls.push_back("two"); }
void frame_late(void) { g_calls.push_back("late"); }
// Registers a new callback from inside a tick. This checks that the list being walked does not
// grow during that tick.
void frame_registers(void) {
  g_calls.push_back("registers");
  snes_mod_register_frame_callback(frame_late);
}
void frame_throws(void) { throw std::runtime_error("frame broke"); }
void frame_throws_other(void) { throw 7; }

TEST(ModRegistry, FrameTickRunsCallbacksInOrderAndStopsAtAThrow) {
  registry_clear_run_callbacks();
  snes_mod_runtime_frame_tick_c();  // nothing registered: nothing happens
  EXPECT_EQ(snes_mod_register_frame_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_frame_callback(frame_one), 1);
  EXPECT_EQ(snes_mod_register_frame_callback(frame_registers), 1);
  // A duplicate returns 1 but adds no second entry: the first tick below logs "one" only once.
  EXPECT_EQ(snes_mod_register_frame_callback(frame_one), 1);  // kept once
  g_calls.clear();
  snes_mod_runtime_frame_tick_c();
  // One registered during the tick runs from the next tick on.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"one", "registers"}));
  g_calls.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"one", "registers", "late"}));

  registry_clear_run_callbacks();
  snes_mod_register_frame_callback(frame_one);
  // frame_throws sits between two callbacks, so the log shows that frame_two is never reached in
  // this tick.
  snes_mod_register_frame_callback(frame_throws);
  snes_mod_register_frame_callback(frame_two);
  g_calls.clear();
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: frame broke\n");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"one"}));  // the rest skipped this frame
  EXPECT_EQ(state().last_error, "Mods are unavailable: frame broke");

  registry_clear_run_callbacks();
  snes_mod_register_frame_callback(frame_throws_other);
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  // A thrown value that is not a std::exception is reported as "unknown exception".
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: unknown exception\n");
  registry_clear_run_callbacks();
}

int32_t g_seen_address;
uint32_t g_seen_value;
// Returns 0, so the write is not claimed and later callbacks are still asked.
int32_t apu_watch(int32_t address, uint32_t value) {
  g_seen_address = address, g_seen_value = value;
  g_calls.push_back("watch");
  return 0;
}
// Claims only writes to 0x2141. A nonzero return stops the walk and makes the filter return 1.
int32_t apu_take_2141(int32_t address, uint32_t) {
  g_calls.push_back("take");
  return address == 0x2141;
}
int32_t apu_throws(int32_t, uint32_t) { throw std::runtime_error("apu broke"); }

TEST(ModRegistry, ApuWriteFilterAsksInOrderAndLetsWritesThroughOnAThrow) {
  registry_clear_run_callbacks();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);
  EXPECT_EQ(snes_mod_register_apu_write_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_apu_write_callback(apu_watch), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(apu_take_2141), 1);
  // The duplicate is not added: each write below logs a single "watch".
  EXPECT_EQ(snes_mod_register_apu_write_callback(apu_watch), 1);
  g_calls.clear();
  // apu_take_2141 claims this write, so the filter returns 1 after two calls.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0xAB), 1);
  EXPECT_EQ(g_seen_address, 0x2141);
  EXPECT_EQ(g_seen_value, 0xABu);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2143, 0), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"watch", "take", "watch", "take"}));

  snes_mod_register_apu_write_callback(apu_throws);
  testing::internal::CaptureStderr();
  // A throwing callback counts as not claiming, so the write goes on to the APU. Each failing
  // write prints its own report.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 0), 0);  // reaches the APU
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2142, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mods: snes_mod_runtime_filter_apu_write_c failed: apu broke\n"
            "mods: snes_mod_runtime_filter_apu_write_c failed: apu broke\n");
  registry_clear_run_callbacks();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0), 0);
}

// A null callback is refused and a duplicate is kept once. registry_clear_run_callbacks leaves
// this list as it was.
TEST(ModRegistry, ResetCallbacksSurviveTheRunClear) {
  EXPECT_EQ(snes_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_reset_callback(frame_one), 1);
  EXPECT_EQ(snes_mod_register_reset_callback(frame_one), 1);
  registry_clear_run_callbacks();
  EXPECT_EQ(reset_callbacks(), (std::vector<SnesModCallbackFn>{frame_one}));
}

// The rows show that only power-of-two sizes are accepted. 512 and 256 KiB are refused, while 1
// KiB, 8 KiB and 128 KiB are accepted. Once a size is stored, asking again for the same size
// returns 1 and any other size returns 0, even a larger one. registry_clear_run_callbacks resets
// the stored size to 0.
TEST(ModRegistry, SyntheticBatteryRamIsOnePowerOfTwoUntilTheNextRun) {
  registry_clear_run_callbacks();
  struct Case {
    uint32_t size;
    int result;
    uint32_t stored;
  } cases[] = {
      {1536, 0, 0},  {262144, 0, 0}, {512, 0, 0},     {0, 0, 0},       {0x80000000u, 0, 0},
      {8192, 1, 8192}, {8192, 1, 8192}, {16384, 0, 8192}, {1024, 0, 8192},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(snes_mod_request_synthetic_sram_c(c.size), c.result);
    EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), c.stored);
  }
  registry_clear_run_callbacks();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(0x20000), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(0x400), 0);
  registry_clear_run_callbacks();
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(0x400), 1);
  registry_clear_run_callbacks();
}

}  // namespace
