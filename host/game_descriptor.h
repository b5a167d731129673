// The desktop game descriptor: everything the generic desktop host needs to
// know about one game, in one read-only record that the game module defines
// (kGameHost) and hands to the host. A null hook or an empty field selects
// the host's default.
#pragma once
#include <cstdint>

#include "base/rom_identity.h"
#include "runtime/game_info.h"

struct SnesHdFrame;

// Handed to the post-frame hook after each simulated frame.
struct DesktopPostFrame {
  uint32_t frame;
  uint32_t reserved0;
  double seconds;        // since the main loop started
  double frame_seconds;  // the frame's own wall time
  uint32_t audio_rate;   // device rate in Hz, 0 without audio
  uint32_t reserved1;
};

// An optional music player; the host calls init once with the record.
struct DesktopSpcPlayer {
  void *context;
  void (*destroy)(DesktopSpcPlayer *player);
  void (*init)(DesktopSpcPlayer *player);
  void (*reset)(DesktopSpcPlayer *player);  // on every console reset; may be null
};

struct DesktopGameDescriptor {
  const char *display_name;  // required
  const char *window_title;
  const char *launcher_title;
  const char *region;
  const char *rom_filename;
  const char *expected_sha256;  // 64 hexadecimal characters
  const char *expected_crc32;   // 8 hexadecimal characters
  const char *mod_game_id;
  const char *version;
  const char *env_prefix;
  const char *legacy_sram_path;
  const char *default_config_ini;
  const RtlGameInfo *game_info;  // required
  int32_t pad_seats;
  double simulation_hz;
  int32_t frame_width;
  int32_t frame_height;
  int32_t widescreen;
  int32_t state_menu_keys;
  DesktopSpcPlayer *(*spc_player_create)(void);
  const SnesHdFrame *(*hd_frame)(void);
  void (*after_config)(void);
  void (*rom_loaded)(const uint8_t *rom, uint32_t size);
  void (*after_state_load)(void);
  void (*pre_frame)(void);
  void (*post_frame)(const DesktopPostFrame *info);
  int (*strict_timing)(void);
  void (*frame_size)(int drawable_width, int drawable_height, int *frame_width, int *frame_height);
  void (*frame_begin)(uint32_t frame);
  void (*capture)(const uint32_t *pixels, uint32_t frame);
  int (*present)(uint32_t *target, int target_pitch, const uint32_t *source, int width, int height, double blend);
  double (*presentation_hz)(double display_hz);
  int (*window_width)(int frame_width);
  int (*window_height)(void);
  void (*viewport)(int frame_width, int frame_height, int output_width, int output_height, int *x, int *y,
                   int *width, int *height);
  int32_t rewind_keys;
  int32_t ingame_launcher;
  void (*shutdown)(void);
  const RomRevision *rom_catalog;
  int32_t rom_catalog_count;
  const char *launcher_hint;
  void (*capture_extra)(const uint32_t *pixels, uint32_t frame);
};

// The hint shown with ROM identity problems when the descriptor has none.
extern const char kDefaultLauncherHint[];

// True when the expected SHA-256 is 64 and the CRC-32 8 hexadecimal
// characters; only then is the SHA-256 handed to the identity check.
bool game_descriptor_digests_well_formed(const DesktopGameDescriptor *game);
// Seats clamped as the host uses them (below 3: 2; above 8: 8).
int game_descriptor_pad_seats(const DesktopGameDescriptor *game);
