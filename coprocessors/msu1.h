// The MSU-1: a cartridge extension that gives the game a large read-only
// data file and streamed 44.1 kHz stereo tracks through $2000-$2007. One unit
// per process, switched on by HALVEX_MSU1 or by a mod's pack; the register bus, the audio
// renderer and the host reach it through coprocessors.h, and the functions
// here add the track resolver, the playback record and the run-ahead and
// snapshot bookkeeping.
#pragma once
#include <cstddef>
#include <cstdint>

#include "coprocessors/coprocessors.h"

// Maps a track number to a file path; true on success with a NUL-terminated
// path in out.
typedef bool Msu1TrackResolver(void *context, const char *base, unsigned track, char *out, size_t capacity);

// The "MSUP" playback record (32 bytes, little-endian): where a track stands.
enum { kMsu1PlaybackStateSize = 32 };
struct Msu1PlaybackState {
  uint8_t bytes[kMsu1PlaybackStateSize];
};
enum : uint8_t {
  kMsu1FlagSelected = 1,
  kMsu1FlagPlaying = 2,
  kMsu1FlagRepeat = 4,
  kMsu1FlagMissing = 8,
};

void msu1_set_track_resolver(Msu1TrackResolver *resolver, void *context);

// The MSU-1 pack a mod selection chose: from the unit's next start
// (msu1_init) it takes the place of HALVEX_MSU1's value; null or "" hands
// the choice back to the switch. False (nothing changes) for a path of 1024
// bytes or more.
bool msu1_set_pack(const char *path);
// The chosen pack, or null.
const char *msu1_pack(void);
void msu1_capture_playback(Msu1PlaybackState *record);
bool msu1_playback_state_valid(const Msu1PlaybackState *record);
bool msu1_restore_playback(const Msu1PlaybackState *record);
bool msu1_seek_playback(uint64_t frame);

// Everything a guest-visible moment of the unit holds: the playback record,
// the data file's read position (-1 without a data file) and the latches.
struct Msu1Capture {
  Msu1PlaybackState playback;
  int64_t data_position;
  uint8_t data_tried;
  uint8_t seek_latch[4];
  uint8_t track_latch;
};
bool msu1_capture(Msu1Capture *out);
// Puts a capture back: playback record, data position and latches.
bool msu1_apply_capture(const Msu1Capture *capture);

// Run-ahead: frames run between on and off leave no trace on the unit.
void msu1_speculative_frame(bool on);

// Snapshots in memory: a saved snapshot's bytes remember the capture taken
// with them (a bounded table keyed by their digest); loading the same bytes
// puts it back. Bytes from another run are unknown and change nothing.
void msu1_snapshot_saved(const uint8_t *bytes, size_t length);
bool msu1_snapshot_loaded(const uint8_t *bytes, size_t length);
void msu1_snapshot_forget_all(void);
