// The console state version: it decides which parts a state block holds, so
// that older snapshots still load. A stream carries the version of its bytes;
// 0 there stands for this build's.
#pragma once

#include "base/state/saveload.h"

enum { kSnesStateVersion = 10 };

inline int snes_state_version(const SaveLoadStream *stream) {
  return stream->version ? stream->version : (int)kSnesStateVersion;
}
