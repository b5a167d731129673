// The plain loop: a quiescent run with none of the general loop's switches,
// stops, scheduler checks, outputs or callbacks goes round copies of the
// step loop without their tests. Its first steps fill the run's head; then
// the form proper that fits the run's fixed state takes the steps (the
// common form, bridge_common_form.cpp, or this file's), and a poll loop's
// steps go round a form of their own (bridge_poll_steps.cpp). Each form
// hands the run to another at the head of a step by returning; this loop
// goes round again.
#include "runtime/bridge/bridge_step_loop.h"

int32_t bridge_plain_loop_run(BridgeRun &r, const BridgeLoopSettings &set) {
  bridge_beam_settle();
  r.plain_left = false;
  bridge_poll_reset();
  int32_t result;
  r.plain_common = false;
  r.plain_reform = false;
  do {
    // A note is only a shortcut to the full record. (A change of the form
    // proper keeps it, as the run goes on as it would in one form.)
    if (!r.plain_reform) g_bridge.edge_memo.entries = UINT64_MAX;
    r.plain_reform = false;
    result = g_bridge.poll.active            ? bridge_poll_loop_steps(r, set)
             : r.head_count < kInterpRunHead ? bridge_steps<true, false, true>(r, set)
             : r.plain_common                ? bridge_common_form_steps(r, set)
                                             : bridge_steps<true>(r, set);
    bridge_add_tallied_steps(&r.tallied_steps);
  } while (r.plain_reform || bridge_poll_switching());
  g_bridge.poll.active = false;  // whatever it held goes with the run
  bridge_beam_settle();
  return result;
}
