// Site kinds and outcomes of the coverage records (runtime/recomp/
// tier_dispatch.h keeps the records): what kind of place fell back to the
// interpreter and how the fallback ended. The bridge names them when it
// reports a call or jump into code without a body.
#pragma once
#include <cstdint>

enum : uint8_t {
  kTier2SiteIndirectDispatch = 0,
  kTier2SiteIndirectGoto = 1,
  kTier2SiteBankMiss = 2,
  kTier2SiteCallGap = 3,
  kTier2SiteGotoGap = 4,
};
enum : uint8_t {
  kTier2OutcomeBail = 0,
  kTier2OutcomeCompleted = 1,
  kTier2OutcomeObserved = 2,
  kTier2OutcomeYielded = 3,
};
