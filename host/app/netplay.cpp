/*
 * Fills a NetplayConfig with loopback defaults and then lets environment switches override its
 * fields. The two run in that order: apply_env starts from the values already in the config and
 * leaves a field alone when its switch is absent. The session queries and commands return fixed
 * answers and keep no state. The only file-level state is the profile caps, stored as given, and
 * the return-to-lobby flag, which is set, read and cleared by its three functions.
 */
#include "host/app/netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"

namespace {

// The five integers and the profile pointer from snes_netplay_set_profile_caps, kept as passed;
// only the pointer itself is stored, not what it points to.
struct ProfileCaps {
  int values[5];
  const void *profile;
};
ProfileCaps s_caps;
// Zero-initialised as a namespace-scope static, so it is false until a return to the lobby is
// requested.
bool s_return_to_lobby;

// An unset switch leaves out untouched; a set one is copied and cut to 63 characters plus the
// terminator, so out must hold 64 bytes, as both address fields do.
void env_address(const char *name, char *out) {
  if (const char *v = env_switch_value(name)) std::snprintf(out, 64, "%s", v);
}

}  // namespace

void snes_netplay_config_defaults(NetplayConfig *c) {
  if (!c) return;
  // Zeroing first leaves every field not set below at 0, including enabled, local_slot, transport
  // and the reserved bytes.
  std::memset(c, 0, sizeof *c);
  c->slot_count = 2;
  c->input_player = -1;
  c->input_delay = 2;
  c->rollback_mode = 1;
  c->session_id = 1;
  // Loopback only: a session must be asked for before anything is exposed.
  std::snprintf(c->bind_address, sizeof c->bind_address, "127.0.0.1:7777");
  std::snprintf(c->peer_address, sizeof c->peer_address, "127.0.0.1:7778");
}

void snes_netplay_apply_env(NetplayConfig *c) {
  if (!c) return;
  // enabled changes only when SNES_NETPLAY is present at all; env_switch_on then decides its
  // value.
  if (env_switch_value("SNES_NETPLAY")) c->enabled = env_switch_on("SNES_NETPLAY");
  // Each decimal switch gets the field's current value as its fallback, so the default set earlier
  // is what an unset switch passes back.
  c->local_slot = (int32_t)env_switch_decimal("SNES_NET_SLOT", c->local_slot);
  c->slot_count = (int32_t)env_switch_decimal("SNES_NET_SLOTS", c->slot_count);
  c->input_player = (int32_t)env_switch_decimal("SNES_NET_INPUT_PLAYER", c->input_player);
  c->input_delay = (int32_t)env_switch_decimal("SNES_NET_DELAY", c->input_delay);
  c->rollback_prediction = (int32_t)env_switch_decimal("SNES_RB_PREDICTION", c->rollback_prediction);
  // Any value other than "rollback" or "rb" sets rollback_mode to 0, so SNES_NET_MODE=off turns
  // off the default of 1.
  if (const char *v = env_switch_value("SNES_NET_MODE"))
    c->rollback_mode = !std::strcmp(v, "rollback") || !std::strcmp(v, "rb");
  // Parsed in base 10 without checking: text such as "abc" gives session id 0.
  if (const char *v = env_switch_value("SNES_NET_SESSION_ID")) c->session_id = (uint32_t)std::strtoul(v, nullptr, 10);
  env_address("SNES_NET_BIND", c->bind_address);
  env_address("SNES_NET_PEER", c->peer_address);
  // Only ice/ICE and lan/LAN set transport, to 1 and 2; any other spelling, such as "Lan", leaves
  // it as it was.
  if (const char *v = env_switch_value("SNES_NET_TRANSPORT")) {
    if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) c->transport = 1;
    else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) c->transport = 2;
  }
}

void snes_netplay_set_profile_caps(int a, int b, int c, int d, int e, const void *profile) {
  s_caps = {{a, b, c, d, e}, profile};
}
void snes_netplay_set_sync_byte_hooks(void) {}

// Every query below returns a fixed value, whatever the config or earlier calls; slot_count and
// input_delay answer 2, the defaults, not a started config's values.
int snes_netplay_active(void) { return 0; }
int snes_netplay_is_running(void) { return 0; }
int snes_netplay_rollback_active(void) { return 0; }
int snes_netplay_quiesced(void) { return 0; }
int snes_netplay_draining(void) { return 0; }
int snes_netplay_is_host(void) { return 0; }
int snes_netplay_is_spectator(void) { return 0; }
int snes_netplay_ice_failed(void) { return 0; }
int snes_netplay_connect_timed_out(void) { return 0; }
const char *snes_netplay_transport_name(void) { return "none"; }
int snes_netplay_local_slot(void) { return -1; }
int snes_netplay_slot_count(void) { return 2; }
int snes_netplay_input_player(void) { return 0; }
uint32_t snes_netplay_sim_tick(void) { return 0; }
uint32_t snes_netplay_frames_finished(void) { return 0; }
int snes_netplay_remote_lead(void) { return 0; }
uint32_t snes_netplay_published_inputs(void) { return 0; }
uint32_t snes_netplay_active_mask(void) { return 0; }
int snes_netplay_input_delay(void) { return 2; }
// Returns -1 without reading the config.
int snes_netplay_start(const NetplayConfig *) { return -1; }
int snes_netplay_needs_local_sample(void) { return 0; }
int snes_netplay_input_desync(void) { return 0; }
int snes_netplay_peer_disconnected(void) { return 0; }
int snes_netplay_refusal(void) { return 0; }
// The only query here that answers 1.
int snes_netplay_poll_admit(void) { return 1; }
int snes_netplay_menu_open(void) { return 0; }
int snes_netplay_menu_paused(void) { return 0; }
int snes_netplay_menu_ready(void) { return 0; }
int snes_netplay_menu_idle(void) { return 0; }
int snes_netplay_menu_close(void) { return 0; }
int snes_netplay_menu_save(int) { return 0; }
int snes_netplay_menu_load(int) { return 0; }
int snes_netplay_request_save(int) { return 0; }
int snes_netplay_request_load(int) { return 0; }
int snes_netplay_state_barrier(void) { return 0; }

// None of these commands touches the return-to-lobby flag.
void snes_netplay_shutdown(void) {}
void snes_netplay_connect_wait_reset(void) {}
void snes_netplay_stage_local(uint32_t) {}
void snes_netplay_pump(void) {}
void snes_netplay_apply_host_sync(void) {}
void snes_netplay_finish_frame(void) {}
void snes_netplay_menu_cursor(int) {}
void snes_netplay_diag_tick(void) {}
void snes_netplay_log_peer_disconnect(void) {}
void snes_netplay_note_slow_operation(const char *, double) {}

// Requesting twice is the same as once; the flag stays set until cleared.
void snes_netplay_request_return_to_lobby(void) { s_return_to_lobby = true; }
int snes_netplay_return_to_lobby_requested(void) { return s_return_to_lobby; }
void snes_netplay_clear_return_to_lobby(void) { s_return_to_lobby = false; }
