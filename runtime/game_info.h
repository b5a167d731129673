// One game's hook record and the record now current, which every part of the
// runtime reads; runtime/init/game_registration.h makes a record current.
// Every hook may be null: nothing to do, or for the verdict hooks, allowed.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

struct RtlGameInfo {
  const char *title;
  void (*init)(void);
  void (*run_frame)(void);
  void (*draw_ppu_frame)(void);
  const char *save_prefix;
  void (*state_save)(SaveLoadStream *stream);
  void (*state_load)(SaveLoadStream *stream, int version);
  void (*state_loaded)(int version);
  void (*activate)(void);
  void (*reset)(void);
  uint32_t coverage_default;
  uint32_t min_snapshot_version;
  size_t (*rollback_extra_bound)(void);
  size_t (*rollback_extra_save)(uint8_t *buffer, size_t capacity);
  bool (*rollback_extra_load)(const uint8_t *buffer, size_t length);
  const char *(*state_identity)(void);
  bool (*state_preflight)(const uint8_t *payload, size_t length);
  bool (*state_gate)(void);
  bool (*pre_frame)(uint32_t *input);
  void (*post_frame)(void);
};

// Null until a record is registered.
extern const RtlGameInfo *g_rtl_game_info;
// The current record's title, or "unknown".
const char *rtl_game_title(void);
