// The netplay interface: the boundary to a networked multi-player session.
// This build carries no session: every query answers that none exists, every
// command does nothing, and only the configuration helpers and the
// return-to-lobby flag have state. Nothing listens on a socket.
#pragma once
#include <cstdint>

// Passed by pointer to snes_netplay_start. Its fields are fixed-width so that the layout checked
// below holds.
struct NetplayConfig {
  int32_t enabled;
  int32_t local_slot;
  int32_t slot_count;
  int32_t reserved0, reserved1;
  int32_t input_player;
  int32_t input_delay;
  int32_t rollback_prediction;
  // Set to 1 or 0 by apply_env from SNES_NET_MODE; 1 by default.
  int32_t rollback_mode;
  uint32_t session_id;
  char bind_address[64];
  char peer_address[64];
  int32_t transport;  // 0 none, 1 ICE, 2 LAN
  uint8_t reserved[16];
};
// Ten 4-byte fields make 40 bytes, the two addresses 128, transport 4 and the reserved bytes 16:
// 188 in all. Adding or resizing a field trips this check.
static_assert(sizeof(NetplayConfig) == 188, "NetplayConfig is 188 bytes");

// Call defaults first and then apply_env: defaults zeroes the whole struct, so calling it
// afterwards would wipe out the switches.
void snes_netplay_config_defaults(NetplayConfig *config);
void snes_netplay_apply_env(NetplayConfig *config);
void snes_netplay_set_profile_caps(int a, int b, int c, int d, int e, const void *profile);
void snes_netplay_set_sync_byte_hooks(void);

int snes_netplay_active(void);
int snes_netplay_is_running(void);
int snes_netplay_rollback_active(void);
int snes_netplay_quiesced(void);
int snes_netplay_draining(void);
int snes_netplay_is_host(void);
int snes_netplay_is_spectator(void);
int snes_netplay_ice_failed(void);
int snes_netplay_connect_timed_out(void);
const char *snes_netplay_transport_name(void);
int snes_netplay_local_slot(void);
int snes_netplay_slot_count(void);
int snes_netplay_input_player(void);
uint32_t snes_netplay_sim_tick(void);
uint32_t snes_netplay_frames_finished(void);
int snes_netplay_remote_lead(void);
uint32_t snes_netplay_published_inputs(void);
uint32_t snes_netplay_active_mask(void);
int snes_netplay_input_delay(void);
// Here the start answers -1 and reads nothing from config.
int snes_netplay_start(const NetplayConfig *config);
int snes_netplay_needs_local_sample(void);
int snes_netplay_input_desync(void);
int snes_netplay_peer_disconnected(void);
int snes_netplay_refusal(void);
int snes_netplay_poll_admit(void);
int snes_netplay_menu_open(void);
int snes_netplay_menu_paused(void);
int snes_netplay_menu_ready(void);
int snes_netplay_menu_idle(void);
int snes_netplay_menu_close(void);
int snes_netplay_menu_save(int slot);
int snes_netplay_menu_load(int slot);
int snes_netplay_request_save(int slot);
int snes_netplay_request_load(int slot);
int snes_netplay_state_barrier(void);

void snes_netplay_shutdown(void);
void snes_netplay_connect_wait_reset(void);
void snes_netplay_stage_local(uint32_t input);
void snes_netplay_pump(void);
void snes_netplay_apply_host_sync(void);
void snes_netplay_finish_frame(void);
void snes_netplay_menu_cursor(int delta);
void snes_netplay_diag_tick(void);
void snes_netplay_log_peer_disconnect(void);
void snes_netplay_note_slow_operation(const char *what, double seconds);

// These three share one flag: the query keeps answering 1 until the clear is called.
void snes_netplay_request_return_to_lobby(void);
int snes_netplay_return_to_lobby_requested(void);
void snes_netplay_clear_return_to_lobby(void);
