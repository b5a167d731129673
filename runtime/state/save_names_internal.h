// The name of a save of any path, which no file outside the saves' own may
// make: a state the player named for this run (--resume-state), followed to
// a file of any name. Its rule fits only the one load that takes the
// player's path (RtlLoadPlayerNamedState, snapshot.h), which alone uses it;
// scripts/check_save_readers.sh holds the sources to that, and
// scripts/check_save_objects.sh the built objects.
#pragma once
#include "platform/save_name.h"

SaveName rtl_player_named_state_name(const char *path);
