// The bridge's state record and its reset (bridge_state.h).
#include "runtime/bridge/bridge_state.h"

#include <new>

BridgeState g_bridge;
BridgeForms g_bridge_forms;
BridgeDynamicValue g_bridge_dynamic_values[kBridgeDynamicSlots];

void bridge_state_reset(void) {
  // In place: the record is large (its rings), too large for a temporary.
  new (&g_bridge) BridgeState();
  for (BridgeDynamicValue &v : g_bridge_dynamic_values) v = BridgeDynamicValue{};
}
