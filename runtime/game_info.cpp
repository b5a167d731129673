/*
 * Holds the current game's record; its title falls back to "unknown".
 */
#include "runtime/game_info.h"

const RtlGameInfo *g_rtl_game_info;

const char *rtl_game_title(void) {
  if (!g_rtl_game_info || !g_rtl_game_info->title) return "unknown";
  return g_rtl_game_info->title;
}
