// The coverage capture records the SA-1's interpreted code as processor 1,
// through the chips' hooks record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "coprocessors/coprocessor_hooks.h"
#include "runtime/coverage/coverage_capture.h"
#include "support/sa1_rig.h"

namespace {

bool sa1_capture_on(void) { return g_tier2_capture_active != 0; }

TEST(Sa1Control, CoverageCaptureRecordsTheSa1AsProcessorOne) {
  // The chips reach the capture as the program connects them.
  const CoprocessorHooks saved = g_coprocessor_hooks;
  g_coprocessor_hooks.capture_on = sa1_capture_on;
  g_coprocessor_hooks.capture_instruction = tier2_capture_cpu_instruction;
  tier2_capture_reset_for_test();
  g_tier2_capture_active = 1;
  Sa1Rig rig;
  Asm816 a;
  a.op({0xEA, 0x18, 0xFB, 0xC2, 0x20, 0xEA}).stp();  // NOP; CLC; XCE; REP #$20; NOP; STP
  rig.place(a);
  rig.start(0x8000);
  EXPECT_TRUE(rig.run_to_stop());
  char *text = nullptr;
  size_t length = 0;
  FILE *f = open_memstream(&text, &length);
  ASSERT_NE(f, nullptr);
  tier2_capture_write_costs(f);
  std::fclose(f);
  const std::string costs(text, length);
  std::free(text);
  g_tier2_capture_active = 0;
  tier2_capture_reset_for_test();
  g_coprocessor_hooks = saved;
  EXPECT_NE(costs.find("\"processor\":\"sa1\",\"target_pc24\":\"0x008000\",\"entry_mx\":\"M1X1\",\"emulation\":1,"
                       "\"interpreted_instructions\":1,\"guest_cycles\":2"),
            std::string::npos)
      << costs;
  // After REP #$20 in native mode: M clear, X set, emulation off.
  EXPECT_NE(costs.find("\"target_pc24\":\"0x008005\",\"entry_mx\":\"M0X1\",\"emulation\":0"), std::string::npos)
      << costs;
  EXPECT_EQ(costs.find("snes_cpu"), std::string::npos);
}

}  // namespace
