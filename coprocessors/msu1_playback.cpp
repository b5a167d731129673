// The MSU-1's playback record ("MSUP"): capture, validation, restore and
// seek, plus the captures that keep run-ahead frames and memory snapshots
// from leaving a trace on the unit.
#include <cmath>
#include <cstring>

#include "coprocessors/msu1_internal.h"
#include "base/apu_lock.h"
#include "platform/input_file.h"
#include "base/digest/digest.h"

namespace {

// Byte 4 of every record; validation refuses any other value.
constexpr uint8_t kRecordVersion = 1;

// Little-endian helpers matching the record layout, independent of the host's byte order.
void put16(uint8_t *p, uint16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
void put64(uint8_t *p, uint64_t v) {
  for (int k = 0; k < 8; k++) p[k] = (uint8_t)(v >> 8 * k);
}
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  for (int k = 0; k < 8; k++) v |= (uint64_t)p[k] << 8 * k;
  return v;
}
double get_double(const uint8_t *p) {
  const uint64_t bits = get64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Layout: 0-3 "MSUP", 4 version, 5 flags, 6 volume, 7 track latch, 8-9 track, 10-15 zero, 16-23
// position in source frames, 24-31 the phase's double bits; the memset keeps 10-15 zero as
// validation demands.
void build_record(Msu1PlaybackState *record, uint64_t position, double phase) {
  uint8_t *b = record->bytes;
  std::memset(b, 0, sizeof record->bytes);
  std::memcpy(b, "MSUP", 4);
  b[4] = kRecordVersion;
  b[5] = (uint8_t)((g_msu1.selected ? kMsu1FlagSelected : 0) | (g_msu1.playing ? kMsu1FlagPlaying : 0) |
                   (g_msu1.repeat ? kMsu1FlagRepeat : 0) | (g_msu1.missing ? kMsu1FlagMissing : 0));
  b[6] = g_msu1.volume;
  // Only the latch's low byte fits; a $2004 write never sets more.
  b[7] = (uint8_t)g_msu1.track_latch;
  put16(b + 8, g_msu1.track);
  put64(b + 16, position);
  uint64_t bits;
  std::memcpy(&bits, &phase, sizeof bits);
  put64(b + 24, bits);
}

// The restore's failure: the unit stays stopped with missing set.
bool restore_failed(uint8_t latch) {
  // The latch is still restored, so a later $2005 write builds the recorded track number.
  g_msu1.track_latch = latch;
  msu1_close_track();
  g_msu1.playing = 0;
  g_msu1.missing = 1;
  return false;
}

}  // namespace

void msu1_capture_playback(Msu1PlaybackState *record) {
  if (!record) return;
  RtlApuLock();
  // Taken under the lock so the mixer's position and the flags describe the same moment.
  build_record(record, g_msu1_mix.consumed, g_msu1_mix.phase);
  RtlApuUnlock();
}

// The position is not checked here; restore clamps or wraps it against the reopened file.
bool msu1_playback_state_valid(const Msu1PlaybackState *record) {
  if (!record) return false;
  const uint8_t *b = record->bytes;
  if (std::memcmp(b, "MSUP", 4) != 0 || b[4] != kRecordVersion) return false;
  const uint8_t flags = b[5];
  // Only the four defined flag bits are allowed.
  if (flags > 15) return false;
  for (int k = 10; k < 16; k++)
    if (b[k]) return false;
  const bool selected = flags & kMsu1FlagSelected, playing = flags & kMsu1FlagPlaying,
             missing = flags & kMsu1FlagMissing;
  // Playing needs a selected, present track, and missing needs a selected one; any other
  // combination came from no running unit.
  if (playing && (!selected || missing)) return false;
  if (missing && !selected) return false;
  const double phase = get_double(b + 24);
  // The phase must lie in [0, 1), the range the mixer keeps it in.
  return std::isfinite(phase) && phase >= 0 && phase < 1;
}

bool msu1_restore_playback(const Msu1PlaybackState *record) {
  if (!msu1_playback_state_valid(record)) return false;
  const uint8_t *b = record->bytes;
  const uint8_t flags = b[5], volume = b[6], latch = b[7];
  const uint16_t track = get16(b + 8);
  const uint64_t position = get64(b + 16);
  const double phase = get_double(b + 24);

  RtlApuLock();
  if (g_msu1.enabled != 1 || !g_msu1.base_set) {
    RtlApuUnlock();
    return false;
  }
  // Everything is cleared first, so every branch below starts from a stopped unit with no track.
  msu1_close_track();
  g_msu1.selected = 0;
  g_msu1.track = 0;
  g_msu1.playing = 0;
  g_msu1.missing = 0;
  msu1_reset_mixer_position();
  g_msu1.repeat = (flags & kMsu1FlagRepeat) ? 1 : 0;
  g_msu1.volume = volume;
  bool ok = true;
  if (!(flags & kMsu1FlagSelected)) {
    g_msu1.track_latch = latch;
  } else {
    // The track is reopened by number through the resolver or the base, which also rereads its
    // header and loop point.
    msu1_load_track(track);
    // A track recorded missing stays missing even if its file exists now, so the guest sees the
    // same status.
    if (flags & kMsu1FlagMissing) {
      msu1_close_track();
      g_msu1.missing = 1;
      g_msu1.track_latch = latch;
    } else if (!g_msu1.track_file) {
      ok = restore_failed(latch);
    } else {
      const int64_t size = msu1_file_size(g_msu1.track_file);
      const uint64_t total =
          size >= (int64_t)g_msu1.data_offset ? ((uint64_t)size - g_msu1.data_offset) / 4 : 0;
      const uint64_t loop = g_msu1.loop_point;
      uint64_t target;
      if (position < total) target = position;
      else if (g_msu1.repeat && loop < total) target = loop + (position - total) % (total - loop);
      else target = total;  // the end; a track without frames restores stopped at 0
      const uint64_t offset = g_msu1.data_offset + 4 * target;  // target <= 2^62: no overflow
      if (size < 0 || !msu1_file_seek(g_msu1.track_file, offset)) {
        ok = restore_failed(latch);
      } else {
        // consumed keeps the recorded position rather than the target, since it counts every frame
        // played since the load, loop passes included.
        g_msu1_mix.phase = phase;
        g_msu1_mix.consumed = position;
        // A target at the end restores stopped even when the record said playing.
        g_msu1.playing = (flags & kMsu1FlagPlaying) && target < total;
        g_msu1.track_latch = latch;
      }
    }
  }
  RtlApuUnlock();
  return ok;
}

bool msu1_seek_playback(uint64_t frame) {
  RtlApuLock();
  Msu1PlaybackState record;
  // The current flags, volume and track, with the new position and a phase of 0; nothing happens
  // without a selected track.
  build_record(&record, frame, 0.0);
  bool ok = false;
  if (g_msu1.selected) ok = msu1_restore_playback(&record);
  RtlApuUnlock();
  return ok;
}

// ---- captures --------------------------------------------------------------

bool msu1_capture(Msu1Capture *out) {
  if (!out) return false;
  RtlApuLock();
  // Zeroed first so the unused bytes of the capture are defined.
  std::memset(out, 0, sizeof *out);
  build_record(&out->playback, g_msu1_mix.consumed, g_msu1_mix.phase);
  out->data_tried = g_msu1.data_tried;
  out->data_position = g_msu1.data_file ? msu1_file_tell(g_msu1.data_file) : -1;
  std::memcpy(out->seek_latch, g_msu1.seek_latch, 4);
  out->track_latch = (uint8_t)g_msu1.track_latch;
  RtlApuUnlock();
  return true;
}

// Three cases: the capture never opened the file, so it is closed and opens afresh later; the
// capture had opened it and the unit has not, so it opens now; then the read position is put back
// when one was recorded.
static void apply_data_position(const Msu1Capture *c) {
  if (!c->data_tried) {
    // The data file had not been opened: it opens afresh at its next use.
    if (g_msu1.data_file) std::fclose(g_msu1.data_file);
    g_msu1.data_file = nullptr;
    g_msu1.data_tried = 0;
    return;
  }
  if (!g_msu1.data_tried) {
    g_msu1.data_tried = 1;
    char path[kMsu1BaseCapacity + 8];
    std::snprintf(path, sizeof path, "%s.msu", g_msu1.base);
    g_msu1.data_file = platform_open_input(path, "rb");
  }
  // A position of -1 means the open had failed at capture time, so no seek follows.
  if (g_msu1.data_file && c->data_position >= 0) msu1_file_seek(g_msu1.data_file, (uint64_t)c->data_position);
}

bool msu1_apply_capture(const Msu1Capture *c) {
  // Checked before the lock; an inactive unit changes nothing and gives false.
  if (!c || !msu1_playback_state_valid(&c->playback)) return false;
  RtlApuLock();
  bool ok = false;
  if (msu1_active()) {
    // The data position and latches are applied even when the playback restore fails; the return
    // value reports only the restore.
    ok = msu1_restore_playback(&c->playback);
    apply_data_position(c);
    std::memcpy(g_msu1.seek_latch, c->seek_latch, 4);
    g_msu1.track_latch = c->track_latch;
  }
  RtlApuUnlock();
  return ok;
}

// ---- run-ahead -------------------------------------------------------------

namespace {

// The state kept between the on and off calls; repeated ons keep the first capture.
struct Speculation {
  bool on;
  Msu1Capture start;        // as the speculative frames began
  uint32_t playback_writes;  // $2005-$2007 writes seen by then
};
Speculation s_spec;

}  // namespace

void msu1_speculative_frame(bool on) {
  RtlApuLock();
  if (on && !s_spec.on) {
    s_spec.on = true;
    msu1_capture(&s_spec.start);
    s_spec.playback_writes = g_msu1_playback_writes;
  } else if (!on && s_spec.on) {
    s_spec.on = false;
    if (msu1_active()) {
      // Only the frames' own track, volume and control writes are undone; a
      // track that ended on its own meanwhile stays ended.
      if (g_msu1_playback_writes != s_spec.playback_writes) {
        Msu1PlaybackState record = s_spec.start.playback;
        const uint8_t *b = record.bytes;
        // When the frames left the same present track selected, the current mixer position
        // replaces the recorded one so audio already played is not rewound; otherwise the start
        // position comes back.
        const bool same_track = (b[5] & kMsu1FlagSelected) && g_msu1.selected &&
                                get16(b + 8) == g_msu1.track && !g_msu1.missing;
        if (same_track) {
          // Keep the position the audio thread has reached meanwhile.
          put64(record.bytes + 16, g_msu1_mix.consumed);
          const double phase = g_msu1_mix.phase;
          uint64_t bits;
          std::memcpy(&bits, &phase, sizeof bits);
          put64(record.bytes + 24, bits);
        }
        msu1_restore_playback(&record);
        // Resetting the counter lets the next speculation compare against the same base.
        g_msu1_playback_writes = s_spec.playback_writes;
      }
      // The data position and latches come back whether or not playback was restored.
      apply_data_position(&s_spec.start);
      std::memcpy(g_msu1.seek_latch, s_spec.start.seek_latch, 4);
      g_msu1.track_latch = s_spec.start.track_latch;
    }
  }
  RtlApuUnlock();
}

// ---- memory snapshots ------------------------------------------------------

namespace {

// A ring of 64 entries: after 64 distinct snapshots, the oldest is overwritten.
constexpr int kSnapshotTableSize = 64;

struct SnapshotEntry {
  uint8_t digest[32];
  uint8_t used;
  Msu1Capture capture;
};
SnapshotEntry s_table[kSnapshotTableSize];
int s_table_next;

}  // namespace

void msu1_snapshot_saved(const uint8_t *bytes, size_t length) {
  if (!bytes || !length || !msu1_enabled()) return;
  uint8_t digest[32];
  // The digest is computed outside the lock.
  sha256_compute(bytes, length, digest);
  RtlApuLock();
  SnapshotEntry *slot = nullptr;
  for (SnapshotEntry &e : s_table)
    if (e.used && !std::memcmp(e.digest, digest, 32)) slot = &e;
  if (!slot) {
    slot = &s_table[s_table_next];
    s_table_next = (s_table_next + 1) % kSnapshotTableSize;
  }
  std::memcpy(slot->digest, digest, 32);
  slot->used = 1;
  msu1_capture(&slot->capture);
  RtlApuUnlock();
}

bool msu1_snapshot_loaded(const uint8_t *bytes, size_t length) {
  if (!bytes || !length || !msu1_enabled()) return false;
  uint8_t digest[32];
  sha256_compute(bytes, length, digest);
  RtlApuLock();
  bool applied = false;
  for (SnapshotEntry &e : s_table)
    if (e.used && !std::memcmp(e.digest, digest, 32)) {
      // The first matching entry is applied; true reports the match, whatever the apply returned.
      msu1_apply_capture(&e.capture);
      applied = true;
      break;
    }
  RtlApuUnlock();
  return applied;
}

void msu1_snapshot_forget_all(void) {
  RtlApuLock();
  // Clearing used means no later load matches any earlier snapshot.
  std::memset(s_table, 0, sizeof s_table);
  s_table_next = 0;
  RtlApuUnlock();
}
