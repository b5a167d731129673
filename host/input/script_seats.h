// The controller seats an automation script presses buttons on. The script
// claims them as it reads its "press" lines and releases them when it is
// forgotten; the gamepads' connected-controller bits count a claimed seat as
// plugged in. The claims live on the input side, which asks, so that input
// never reaches up into the script.
#pragma once

// Seat 0 is player 1, seat 1 player 2; a script drives no other seat.
void ScriptClaimSeat(int seat);
void ScriptReleaseSeats(void);
bool ScriptDrivesSeat(int seat);
