/*
 * Fills a BridgeRecompCalls record with the dispatch-table lookups and coverage hooks and hands it
 * to bridge_set_recomp_calls; members not set here stay zero from value-initialisation.
 */
#include "runtime/recomp/recomp_bridge_calls.h"

#include "runtime/bridge/bridge_recomp_calls.h"
#include "runtime/recomp/dispatch.h"
#include "runtime/recomp/tier_dispatch.h"

void recomp_install_bridge_calls(void) {
  BridgeRecompCalls calls{};
  calls.has_body = cpu_dispatch_has_entry;
  calls.run_body = cpu_dispatch_pc_paired;
  calls.inline_arg_bytes = cpu_dispatch_inline_arg_bytes;
  calls.build_row_filter = cpu_dispatch_build_row_filter;
  calls.coverage_record = tier2_record;
  calls.coverage_tick = Tier2CoverageTick;
  bridge_set_recomp_calls(&calls);
}
