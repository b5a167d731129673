// Savestate thumbnails: 128 x 112 pictures of a frame, and their ".thumb"
// files ("STHB", width, height, then the pixels, little-endian).
#pragma once
#include <cstdint>

struct PublishLinkRule;

enum { kThumbW = 128, kThumbH = 112, kThumbPixels = kThumbW * kThumbH, kThumbFileBytes = 12 + kThumbPixels * 4 };
constexpr uint32_t kThumbMagic = 0x42485453u;  // "STHB"

// Nearest sampling of a w x h frame whose rows are pitch bytes apart into a
// thumbnail with opaque alpha; false (thumbnail untouched) for an empty or
// null source.
bool thumbnail_from_frame(uint32_t *thumb, const uint32_t *pixels, int pitch, int w, int h);
// Published whole, and through a link at path only as thumbnail_link_rule
// lets it; false when not written.
bool thumbnail_write(const char *path, const uint32_t *thumb);
// True only for a whole file with exactly the expected header.
bool thumbnail_read(const char *path, uint32_t *thumb);
// How a picture's name is written when it is a link (platform/publish.h):
// followed only to a slot picture of this format (a whole file with its
// header: the player's own, kept in a synced folder beside its state), or to
// nothing yet in a folder that is there; a link to any other file leaves it
// as it is.
const PublishLinkRule *thumbnail_link_rule(void);
// The picture of a state about to be replaced goes aside, tied to that
// state (runtime/state/slot_picture.h); once the new state is in place the
// pictures set aside go, and after a save that failed the picture goes back
// beside the state that stays.
void thumbnail_set_aside(const char *state_path, const char *path);
void thumbnail_drop_aside(const char *path);
void thumbnail_put_back(const char *state_path, const char *path);
