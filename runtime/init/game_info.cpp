/*
 * Keeps the current game record: registering clears the state-extra bound, sets coverage's default
 * from the record and starts the MSU-1; rtl_game_title falls back to "unknown".
 */
#include "runtime/game_info.h"

#include "coprocessors/coprocessors.h"
#include "runtime/recomp/coverage_hooks.h"
#include "runtime/snes_init_hooks.h"

const RtlGameInfo *g_rtl_game_info;

int RtlRegisterGame(const RtlGameInfo *info) {
  g_rtl_game_info = info;
  RtlSetStateExtraBound(nullptr);
  tier2_capture_set_default_enabled(info != nullptr && info->coverage_default != 0);
  return msu1_init();
}

const char *rtl_game_title(void) {
  if (!g_rtl_game_info || !g_rtl_game_info->title) return "unknown";
  return g_rtl_game_info->title;
}
