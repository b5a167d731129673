// Savestate thumbnails: 128 x 112 pictures of a frame, and their ".thumb"
// files ("STHB", width, height, then the pixels, little-endian).
#pragma once
#include <cstdint>

enum { kThumbW = 128, kThumbH = 112, kThumbPixels = kThumbW * kThumbH, kThumbFileBytes = 12 + kThumbPixels * 4 };
constexpr uint32_t kThumbMagic = 0x42485453u;  // "STHB"

// Nearest sampling of a w x h frame whose rows are pitch bytes apart into a
// thumbnail with opaque alpha; false (thumbnail untouched) for an empty or
// null source.
bool thumbnail_from_frame(uint32_t *thumb, const uint32_t *pixels, int pitch, int w, int h);
bool thumbnail_write(const char *path, const uint32_t *thumb);
// True only for a whole file with exactly the expected header.
bool thumbnail_read(const char *path, uint32_t *thumb);
// The picture of a state about to be replaced goes aside, tied to that
// state (runtime/state/slot_picture.h); once the new state is in place the
// pictures set aside go, and after a save that failed the picture goes back
// beside the state that stays.
void thumbnail_set_aside(const char *state_path, const char *path);
void thumbnail_drop_aside(const char *path);
void thumbnail_put_back(const char *state_path, const char *path);
