/*
 * Holds the bridge's one record of calls up into recompiled code, replaced whole on each set.
 */
#include "runtime/bridge/bridge_recomp_calls.h"

BridgeRecompCalls g_bridge_recomp;

void bridge_set_recomp_calls(const BridgeRecompCalls *calls) {
  // Null value-initializes the record, so every call pointer is null and the wrappers answer
  // nothing.
  g_bridge_recomp = calls ? *calls : BridgeRecompCalls{};
}
