#include "runtime/bridge/bridge_recomp_calls.h"

#include <cstring>

#include "runtime/guest/dispatch_row_filter.h"

BridgeRecompCalls g_bridge_recomp;

void bridge_set_recomp_calls(const BridgeRecompCalls *calls) {
  g_bridge_recomp = calls ? *calls : BridgeRecompCalls{};
}

void bridge_build_row_filter(void) {
  if (g_bridge_recomp.build_row_filter) {
    g_bridge_recomp.build_row_filter();
    return;
  }
  std::memset(g_dispatch_row_filter.bits, 0, sizeof g_dispatch_row_filter.bits);
  g_dispatch_row_filter.built = true;
}
