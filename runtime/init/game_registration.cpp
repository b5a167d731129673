/*
 * Makes a game record current, clears the state-extra bound, sets coverage's default from the
 * record and returns msu1_init's result.
 */
#include "runtime/init/game_registration.h"

#include "coprocessors/coprocessors.h"
#include "runtime/game_info.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/snes_init_hooks.h"

int RtlRegisterGame(const RtlGameInfo *info) {
  g_rtl_game_info = info;
  RtlSetStateExtraBound(nullptr);
  tier2_capture_set_default_enabled(info != nullptr && info->coverage_default != 0);
  return msu1_init();
}
