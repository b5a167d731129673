// Console construction hands guest memory's diagnostics what the layers
// above it keep: after SnesInit, RomPtr's off-rails report and the write
// log's halt line name the recompiled body entered last and the guest PC
// the bridge logged last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/bridge/interp_bridge.h"
#include "runtime/callstack/recomp_stack.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/guest/register_bus.h"
#include "runtime/init/game_registration.h"
#include "runtime/init/snes_init.h"
#include "support/rom_image.h"

namespace {

TEST(ConsoleConstruction, GuestMemoryDiagnosticsNameTheBodyAndThePcKeptAbove) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("HALVEX_OFFRAILS_STDERR", "1", 1);
        setenv("HALVEX_WLOG_ADDR", "1000:10ff:/dev/null", 1);
        setenv("HALVEX_WLOG_ADDR_HALT", "11234:80", 1);
        RtlRegisterGame(nullptr);
        const std::vector<uint8_t> rom = rom_image_build(RomImageLayout{});
        if (!SnesInit(rom.data(), rom.size())) std::exit(1);
        RecompStackPush("Diag_M0X0");
        g_interp_bridge_last_pc = 0x12ABCD;
        RomPtr(0x7E1234);  // work RAM is no cartridge data: off the rails
        cpu_write8(&g_cpu, 0x7F, 0x1234, 0x80);
        std::exit(0);
      },
      testing::ExitedWithCode(42),
      "\\[off-rails-romptr\\] addr=\\$7E1234 .* func=Diag_M0X0 interp=\\$12ABCD.*"
      "\\[wlog_addr\\] HALT: write of 80 to g_ram\\[11234\\] at frame=0 func=Diag_M0X0 IPC=12ABCD ");
}

}  // namespace
