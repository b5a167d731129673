// The common form of the plain loop (bridge_common_form.h says when it
// holds): the plain form proper with the CPU's own state, the short charge,
// the deadline's test at the step's end and spin batches.
#include "runtime/bridge/bridge_step_loop.h"

int32_t bridge_common_form_steps(BridgeRun &r, const BridgeLoopSettings &set) {
  return bridge_steps<true, false, false, true>(r, set);
}
