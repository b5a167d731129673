// Savestate thumbnails: 128 x 112 pictures of a frame, and their ".thumb"
// files ("STHB", width, height, then the pixels, little-endian).
#pragma once
#include <cstdint>

#include "runtime/state/save_names.h"

// The picture file's layout is the saves' (runtime/state/save_names.h),
// whose rule for a slot's picture reads its header.
enum { kThumbW = kSlotPictureWidth, kThumbH = kSlotPictureHeight, kThumbPixels = kThumbW * kThumbH };
enum { kThumbFileBytes = kSlotPictureBytes };
constexpr uint32_t kThumbMagic = kSlotPictureMagic;  // "STHB"

// Nearest sampling of a w x h frame whose rows are pitch bytes apart into a
// thumbnail with opaque alpha; false (thumbnail untouched) for an empty or
// null source.
bool thumbnail_from_frame(uint32_t *thumb, const uint32_t *pixels, int pitch, int w, int h);
// Published whole, and through a link at the picture's name only as the
// rule of a slot's picture lets it: to a slot picture of this format (a
// whole file with its header: the player's own, kept in a synced folder
// beside its state), or to nothing yet in a folder that is there; false
// when not written.
bool thumbnail_write(const SaveName &picture, const uint32_t *thumb);
// True only for a whole file with exactly the expected header.
bool thumbnail_read(const SaveName &picture, uint32_t *thumb);
// The picture of a state about to be replaced goes aside, tied to that
// state (runtime/state/slot_picture.h); once the new state is in place the
// pictures set aside go, and after a save that failed the picture goes back
// beside the state that stays.
void thumbnail_set_aside(const SaveName &state);
void thumbnail_drop_aside(const SaveName &state);
void thumbnail_put_back(const SaveName &state);
