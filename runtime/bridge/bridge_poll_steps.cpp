// A poll loop's steps in a plain run (bridge_poll_loop.h): they hold back
// their idle-check recording until the loop is over, and go round the poll
// loop's own loop (bridge_poll_fast.h) while it holds.
#include "runtime/bridge/bridge_step_loop.h"

int32_t bridge_poll_loop_steps(BridgeRun &r, const BridgeLoopSettings &set) { return bridge_steps<true, true>(r, set); }
