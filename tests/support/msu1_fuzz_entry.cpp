/*
 * Drives the MSU-1 unit with fuzz input through files in a per-process temporary directory named
 * by HALVEX_MSU1. The first byte chooses between playing a fuzzed track, with register writes,
 * mixing and seeks, and restoring fuzzed playback records against a fixed track. After each step
 * unit_consistent checks the unit's record and flags; at the end the variable is cleared and the
 * unit initialised again.
 */
#include "support/msu1_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "coprocessors/msu1_internal.h"

namespace {

// A private directory for the files of one process, made at the first use
// and removed at exit.
struct WorkDir {
  std::string path;
  WorkDir() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "halvex-msu1-fuzz-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // If mkdtemp fails, path stays empty and msu1_fuzz_one skips every input.
    if (mkdtemp(name.data())) path = name.data();
  }
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

const std::string &work_dir(void) {
  // A function-local static: made on the first call and destroyed at exit, which removes the
  // directory.
  static WorkDir dir;
  return dir.path;
}

bool write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool unit_consistent(void) {
  Msu1PlaybackState r;
  msu1_capture_playback(&r);
  if (!msu1_playback_state_valid(&r)) return false;
  // Playing needs an open track file and missing clear.
  if (g_msu1.playing && (!g_msu1.track_file || g_msu1.missing)) return false;
  return g_msu1_mix.carry_count <= kMsu1CarryFrames;
}

}  // namespace

Msu1FuzzVerdict msu1_fuzz_one(const uint8_t *data, size_t size) {
  // With no bytes or no directory there is nothing to run, reported as ok.
  if (size < 1 || work_dir().empty()) return kMsu1FuzzOk;
  const std::string base = work_dir() + "/fuzz";
  setenv("HALVEX_MSU1", base.c_str(), 1);
  msu1_init();
  const uint8_t mode = data[0];
  data++, size--;
  static const double kRates[] = {44100, 88200, 32000, 48000, 11025, 192000, 22050, 96000};
  // Bits 1 to 3 pick the rate: mode 0x0A gives (0x0A >> 1) & 7 = 5, so 192000.
  msu1_set_output_rate(kRates[(mode >> 1) & 7]);
  std::vector<int16_t> out(2 * 700);
  bool ok = true;

  if (!(mode & 1)) {
    if (!write_file(base + "-1.pcm", data, size)) return kMsu1FuzzOk;
    msu1_write(0x2004, 1);
    msu1_write(0x2005, 0);
    // Register 0x2006 gets the low byte of mode * 37; 0x2007 gets 3 when bit 4 or 5 is set, else
    // 1.
    msu1_write(0x2006, (uint8_t)(mode * 37));
    msu1_write(0x2007, (mode >> 4) & 3 ? 3 : 1);
    for (int block = 0; block < 12 && ok; block++) {
      // Blocks run from 1 to 700 frames, which fits the 700-frame buffer: mode 0, block 1 gives 97
      // % 700 + 1 = 98.
      const int frames = 1 + (int)((mode * 131u + block * 97u) % 700);
      msu1_mix(out.data(), frames);
      if (block == 5) msu1_seek_playback((uint64_t)size * (mode & 0x0F) / 37);
      // A seek near UINT64_MAX tests positions far past any track.
      if (block == 8) msu1_seek_playback(UINT64_MAX - block);
      if (block == 9) msu1_write(0x2007, 3);
      ok = unit_consistent();
    }
  } else {
    static const uint8_t kTrack[] = {'M', 'S', 'U', '1', 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                     13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // The header's loop point is 3, followed by 24 sample bytes, so six stereo frames.
    write_file(base + "-1.pcm", kTrack, sizeof kTrack);
    // Only whole 32-byte records are used; a shorter tail is ignored.
    for (size_t at = 0; at + 32 <= size && ok; at += 32) {
      Msu1PlaybackState r;
      for (int k = 0; k < 32; k++) r.bytes[k] = data[at + k];
      // Most mutated records would fail the first check; steer half of them
      // past it so that the restore itself is reached.
      if (r.bytes[0] & 1) {
        r.bytes[0] = 'M', r.bytes[1] = 'S', r.bytes[2] = 'U', r.bytes[3] = 'P', r.bytes[4] = 1;
        r.bytes[5] &= 15;
        for (int k = 10; k < 16; k++) r.bytes[k] = 0;
        r.bytes[8] = r.bytes[8] & 3, r.bytes[9] = 0;
      }
      const bool valid = msu1_playback_state_valid(&r);
      const bool restored = msu1_restore_playback(&r);
      // Restoring a record that the validity check rejects counts as broken.
      if (restored && !valid) ok = false;
      msu1_mix(out.data(), 1 + r.bytes[31] % 64);
      if (ok) ok = unit_consistent();
    }
  }
  // Clearing the variable and initialising again leaves the unit clean for the next input.
  unsetenv("HALVEX_MSU1");
  msu1_init();
  return ok ? kMsu1FuzzOk : kMsu1FuzzBroken;
}
