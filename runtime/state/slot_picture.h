// A savestate slot's picture (its ".thumb" file) and its state are two
// files, published one after the other. Before a new state is published the
// picture of the state it replaces goes aside, to a name tied to that state
// (its length and digest, or to no state when there is none), so that a save
// cut short anywhere (a kill, a power cut) can be settled later: the picture
// goes back beside its state when the state was not replaced, and goes when
// it was, so that a newer state never meets an older picture whatever the
// clock said when each was written.
#pragma once
#include "platform/save_name.h"

// Sets the picture of the slot at state aside (its ".thumb"), tied to the
// state as it is now. Nothing moves when the picture is not a plain file
// under that very name (never a link), the player made it read-only, or it
// is another user's in a folder others can write in.
void RtlSlotPictureSetAside(const SaveName &state);
// After the new state was published: every picture set aside for the
// slot's picture goes (the new state's own picture, when there is one to
// hand, is written in its place).
void RtlSlotPictureDropAside(const SaveName &state);
// The picture set aside for the state as it is now goes back to the slot's
// picture when that name is free; every other one set aside for it goes.
// After a save that failed, and at start-up for what a save cut short left.
// Plain files of the player's only (never another user's in a folder others
// can write in), never through a link, each moved or removed on the walk of
// its name (platform_save_move), and never over a picture that stands at the
// slot's picture. Returns the files put back or removed; with say, each is
// said on standard error.
int RtlSlotPictureSettle(const SaveName &state, bool say);
