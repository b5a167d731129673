// Fills the bridge's record of calls into recompiled code
// (runtime/bridge/bridge_recomp_calls.h) with the dispatch table's lookups
// and the coverage records; the console's construction calls it once.
#pragma once

void recomp_install_bridge_calls(void);
