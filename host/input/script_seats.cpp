/*
 * Keeps a two-bit mask of the seats a script claimed; seats outside 0 and 1 are ignored.
 */
#include "host/input/script_seats.h"

namespace {

unsigned s_claimed;  // bit 0 player 1, bit 1 player 2

}  // namespace

void ScriptClaimSeat(int seat) {
  if (seat >= 0 && seat < 2) s_claimed |= 1u << seat;
}

void ScriptReleaseSeats(void) { s_claimed = 0; }

bool ScriptDrivesSeat(int seat) { return seat >= 0 && seat < 2 && (s_claimed >> seat) & 1; }
