// State shared by the MSU-1 family (msu1*.cpp) and its tests.
#pragma once
#include <cstdint>
#include <cstdio>

#include "coprocessors/msu1.h"
#include "platform/paths.h"

// The base holds a ROM's whole path (any the system opens); a mod's pack
// path keeps its 1024 bytes.
enum {
  kMsu1BaseCapacity = kPlatformPathCapacity,
  kMsu1PackCapacity = 1024,
  kMsu1CarryFrames = 8,
  kMsu1ResolverPathCapacity = 1056
};

struct Msu1State {
  uint8_t enabled;
  uint8_t auto_mode;
  uint8_t base_set;
  char base[kMsu1BaseCapacity];
  FILE *track_file;
  uint32_t loop_point;   // sample frames
  uint32_t data_offset;  // byte offset of frame 0: 8 with a header, else 0
  uint8_t playing;
  uint8_t repeat;
  uint8_t missing;
  uint8_t volume;
  uint16_t track_latch;
  uint16_t track;
  uint8_t selected;
  FILE *data_file;
  uint8_t data_tried;
  uint8_t seek_latch[4];
};

// The resampler's position, shared by the mixer and the playback record.
struct Msu1Mixer {
  double phase;           // fractional source position of the next output frame
  uint64_t consumed;      // source frames consumed since the track was loaded
  int16_t carry[kMsu1CarryFrames * 2];
  uint32_t carry_count;
  int16_t *buf;           // scratch, only grows
  uint32_t buf_cap;       // in stereo frames
};

extern Msu1State g_msu1;
extern Msu1Mixer g_msu1_mix;
// Writes of $2005-$2007 (track, volume, control) since start-up.
extern uint32_t g_msu1_playback_writes;

inline bool msu1_active(void) { return g_msu1.enabled == 1 && g_msu1.base_set; }
void msu1_reset_mixer_position(void);
void msu1_close_track(void);
// A $2005 write: closes the old track and opens the numbered one.
void msu1_load_track(uint16_t number);
// Replaces the base with the most common "<prefix>-<n>.pcm" prefix of a
// directory; returns false when the base is no directory.
bool msu1_scan_directory(char *base, size_t capacity);
// 64-bit file positioning.
bool msu1_file_seek(FILE *f, uint64_t offset);
int64_t msu1_file_tell(FILE *f);
int64_t msu1_file_size(FILE *f);
// Forgets the ROM path the host handed over (a new session).
void msu1_forget_rom_path(void);
