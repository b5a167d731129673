// The MSU-1's switch, its registers and track loading.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "coprocessors/msu1_internal.h"
#include "base/apu_lock.h"
#include "platform/env_switch.h"
#include "platform/input_file.h"

// The unit's whole state; msu1_init closes its files and then zeroes it, so every field starts at
// 0 except volume, which it sets to 255.
Msu1State g_msu1;
Msu1Mixer g_msu1_mix;
// Raised by msu1_write for registers 5-7 only; the run-ahead code compares it before and after
// speculative frames to tell whether they touched playback.
uint32_t g_msu1_playback_writes;

static Msu1TrackResolver *s_track_resolver;
static void *s_track_context;
// The ROM path the host handed over, kept across msu1_init: a game that
// registers again during play (a variant switch) keeps its tracks.
static char s_host_rom_path[kMsu1BaseCapacity];
// The pack a mod selection chose (empty: none): it stands in for
// HALVEX_MSU1 when the unit starts, and the user's environment stays as it is.
static char s_mod_pack[kMsu1PackCapacity];

// The ID bytes answered for registers 2-7: register 2 reads 'S' and register 7 reads '1'.
static const char kMsuId[6] = {'S', '-', 'M', 'S', 'U', '1'};

bool msu1_file_seek(FILE *f, uint64_t offset) {
  // A null stream or an offset that would not survive the cast to the signed off_t fails instead
  // of seeking.
  if (!f || offset > (uint64_t)INT64_MAX) return false;
  return fseeko(f, (off_t)offset, SEEK_SET) == 0;
}

int64_t msu1_file_tell(FILE *f) { return f ? (int64_t)ftello(f) : -1; }

int64_t msu1_file_size(FILE *f) {
  struct stat st;
  // The size comes from fstat on the stream's descriptor; -1 for a null stream or a failed fstat.
  if (!f || fstat(fileno(f), &st) != 0) return -1;
  return (int64_t)st.st_size;
}

void msu1_reset_mixer_position(void) {
  // The carried frames are dropped too, so no samples from the previous track reach the next
  // block.
  g_msu1_mix.phase = 0;
  g_msu1_mix.consumed = 0;
  g_msu1_mix.carry_count = 0;
}

void msu1_close_track(void) {
  if (g_msu1.track_file) std::fclose(g_msu1.track_file);
  // Nulling the handle keeps a second call harmless.
  g_msu1.track_file = nullptr;
}

// data_tried is left as it is; msu1_init's memset clears it after this call.
static void close_files(void) {
  msu1_close_track();
  if (g_msu1.data_file) std::fclose(g_msu1.data_file);
  g_msu1.data_file = nullptr;
}

// Truncates to capacity - 1 bytes and always terminates, so capacity must be at least 1: with
// capacity 4, "abcdef" becomes "abc".
static void copy_text(char *out, size_t capacity, const char *text) {
  size_t n = std::strlen(text);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// ASCII-only folding; true only when both strings end together, so "on" does not match "one".
static bool equals_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// The base from a ROM path: the path without its extension. A dot that lies
// in a directory name is no extension.
static void base_from_rom_path(const char *path) {
  copy_text(g_msu1.base, sizeof g_msu1.base, path);
  char *dot = std::strrchr(g_msu1.base, '.');
  const char *slash = std::strrchr(g_msu1.base, '/');
  const char *backslash = std::strrchr(g_msu1.base, '\\');
  // The later separator wins: "C:\a.b/rom.sfc" loses ".sfc", while "/a.b/rom" keeps its whole
  // path.
  const char *sep = slash > backslash ? slash : backslash;
  if (dot && (!sep || dot > sep)) *dot = 0;
  g_msu1.base_set = 1;
}

int msu1_init(void) {
  // Audio may already run when a game registers again during play.
  RtlApuLock();
  // Closing before the memset matters: the memset would otherwise drop the open handles.
  close_files();
  std::memset(&g_msu1, 0, sizeof g_msu1);
  g_msu1.volume = 255;
  msu1_reset_mixer_position();
  // A mod's pack takes precedence over HALVEX_MSU1; neither set leaves the unit disabled.
  const char *value = s_mod_pack[0] ? s_mod_pack : env_switch_value("HALVEX_MSU1");
  if (value) {
    g_msu1.enabled = 1;
    if (equals_ignoring_case(value, "1") || equals_ignoring_case(value, "on") ||
        equals_ignoring_case(value, "true") || equals_ignoring_case(value, "auto")) {
      g_msu1.auto_mode = 1;
      // Without a ROM path yet, base_set stays 0 and msu1_active stays false until
      // msu1_set_rom_path supplies the path.
      if (s_host_rom_path[0]) {
        base_from_rom_path(s_host_rom_path);
        std::printf("[MSU-1] enabled: base='%s'\n", g_msu1.base);
      } else {
        std::printf("[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
      }
    } else {
      // Any other value is taken as a path; if it names a directory, the scan replaces it with
      // "<dir>/<prefix>".
      copy_text(g_msu1.base, sizeof g_msu1.base, value);
      g_msu1.base_set = 1;
      msu1_scan_directory(g_msu1.base, sizeof g_msu1.base);
      std::printf("[MSU-1] enabled: base='%s'\n", g_msu1.base);
    }
    std::fflush(stdout);
  }
  const int on = g_msu1.enabled;
  RtlApuUnlock();
  return on;
}

bool msu1_set_pack(const char *path) {
  if (!path) path = "";
  // A path that would not fit is refused rather than truncated; null and "" clear the choice.
  if (std::strlen(path) >= sizeof s_mod_pack) return false;
  RtlApuLock();
  copy_text(s_mod_pack, sizeof s_mod_pack, path);
  RtlApuUnlock();
  return true;
}

const char *msu1_pack(void) { return s_mod_pack[0] ? s_mod_pack : nullptr; }

void msu1_set_rom_path(const char *path) {
  if (!path || !*path) return;
  copy_text(s_host_rom_path, sizeof s_host_rom_path, path);
  // The path is always stored, but the base is derived only while auto mode still waits for one;
  // once base_set, the base stays until the next msu1_init.
  if (!g_msu1.enabled || !g_msu1.auto_mode || g_msu1.base_set) return;
  base_from_rom_path(path);
}

bool msu1_enabled(void) { return g_msu1.enabled && g_msu1.base_set; }

void msu1_set_track_resolver(Msu1TrackResolver *resolver, void *context) {
  RtlApuLock();
  s_track_resolver = resolver;
  s_track_context = resolver ? context : nullptr;
  RtlApuUnlock();
}

// The data file opens at its first use and is tried once.
static FILE *data_file(void) {
  // data_tried is set before the open, so a missing .msu file is tried once per init, not on every
  // $2001 read.
  if (!g_msu1.data_tried) {
    g_msu1.data_tried = 1;
    char path[kMsu1BaseCapacity + 8];
    std::snprintf(path, sizeof path, "%s.msu", g_msu1.base);
    g_msu1.data_file = platform_open_input(path, "rb");
  }
  return g_msu1.data_file;
}

static bool resolve_track_path(uint16_t number, char *path, size_t capacity) {
  if (s_track_resolver) {
    char out[kMsu1ResolverPathCapacity] = {};
    if (!s_track_resolver(s_track_context, g_msu1.base, number, out, sizeof out)) return false;
    // A resolver answer that is empty or not terminated within the buffer counts as a missing
    // track.
    if (!out[0] || !std::memchr(out, 0, sizeof out)) return false;
    copy_text(path, capacity, out);
    return true;
  }
  // A name cut short would open another file: the track is missing instead.
  const int n = std::snprintf(path, capacity, "%s-%u.pcm", g_msu1.base, (unsigned)number);
  return n >= 0 && (size_t)n < capacity;
}

void msu1_load_track(uint16_t number) {
  msu1_close_track();
  g_msu1.playing = 0;
  g_msu1.missing = 0;
  // selected is set even if the track turns out missing, so the status register can report it;
  // playing is cleared, so a $2007 write must start the new track.
  g_msu1.selected = 1;
  g_msu1.track = number;
  msu1_reset_mixer_position();
  char path[kMsu1BaseCapacity + 16];  // the base and "-65535.pcm", or what a resolver gives
  if (!resolve_track_path(number, path, sizeof path)) {
    g_msu1.missing = 1;
    return;
  }
  FILE *f = platform_open_input(path, "rb");
  if (!f) {
    g_msu1.missing = 1;
    return;
  }
  uint8_t head[8];
  const size_t n = std::fread(head, 1, sizeof head, f);
  // With an "MSU1" header, bytes 4-7 are a little-endian loop point in frames and samples start at
  // byte 8; bytes 10 27 00 00 give 10000.
  if (n == 8 && std::memcmp(head, "MSU1", 4) == 0) {
    g_msu1.loop_point = (uint32_t)head[4] | (uint32_t)head[5] << 8 | (uint32_t)head[6] << 16 |
                        (uint32_t)head[7] << 24;
    g_msu1.data_offset = 8;
  } else {
    g_msu1.loop_point = 0;
    g_msu1.data_offset = 0;
    // Headerless files are all samples, so the 8 bytes just read are undone by seeking back to 0.
    if (!msu1_file_seek(f, 0)) {
      std::fclose(f);
      g_msu1.missing = 1;
      return;
    }
  }
  g_msu1.track_file = f;
}

uint8_t msu1_read(uint16_t address) {
  if (!msu1_active()) return 0;
  RtlApuLock();
  uint8_t value = 0;
  const int reg = address & 7;
  if (reg == 0) {
    // Bit 5 repeat, bit 4 playing, bit 3 missing, bit 0 always set: a playing, repeating track
    // reads 0x31.
    value = (uint8_t)((g_msu1.repeat ? 0x20 : 0) | (g_msu1.playing ? 0x10 : 0) | (g_msu1.missing ? 0x08 : 0) | 1);
  } else if (reg == 1) {
    FILE *f = data_file();
    const int c = f ? std::fgetc(f) : EOF;
    // The data file streams one byte per read; past its end or without a file, the read gives 0.
    value = c == EOF ? 0 : (uint8_t)c;
  } else {
    value = (uint8_t)kMsuId[reg - 2];
  }
  RtlApuUnlock();
  return value;
}

void msu1_write(uint16_t address, uint8_t value) {
  if (!msu1_active()) return;
  RtlApuLock();
  if ((address & 7) >= 5) g_msu1_playback_writes++;
  switch (address & 7) {
    case 0:
    case 1:
    case 2:
      // Registers 0-2 only latch; the write of register 3 assembles all four bytes little-endian
      // and seeks: 00 10 00 00 seeks to 0x1000.
      g_msu1.seek_latch[address & 7] = value;
      break;
    case 3: {
      g_msu1.seek_latch[3] = value;
      if (FILE *f = data_file()) {
        const uint32_t offset = (uint32_t)g_msu1.seek_latch[0] | (uint32_t)g_msu1.seek_latch[1] << 8 |
                                (uint32_t)g_msu1.seek_latch[2] << 16 | (uint32_t)g_msu1.seek_latch[3] << 24;
        msu1_file_seek(f, offset);
      }
      break;
    }
    case 4:
      g_msu1.track_latch = value;
      break;
    case 5:
      // Register 4 holds the low byte and register 5 supplies the high byte and loads: 0x02 then
      // 0x01 loads track 258.
      msu1_load_track((uint16_t)(value << 8 | g_msu1.track_latch));
      break;
    case 6:
      g_msu1.volume = value;
      break;
    case 7:
      // Bit 1 sets repeat, bit 0 plays; play takes effect only with an open track that is not
      // missing.
      g_msu1.repeat = (value >> 1) & 1;
      // Stopping does not rewind: the next play continues where the file stands.
      g_msu1.playing = (value & 1) && g_msu1.track_file && !g_msu1.missing;
      break;
  }
  RtlApuUnlock();
}

// The next msu1_init in auto mode then waits for a new ROM path.
void msu1_forget_rom_path(void) { s_host_rom_path[0] = 0; }
