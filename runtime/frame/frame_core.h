// The per-frame runtime API the host calls: one frame from one input word,
// the console reset, and the controller state.
#pragma once
#include <cstdint>

// Frame input word: player 1's PadWord in bits 0-11, player 2's in 12-23.
enum : uint32_t {
  kPadUp = 1u << 4,
  kPadDown = 1u << 5,
  kPadLeft = 1u << 6,
  kPadRight = 1u << 7,
};

int RtlRunFrame(uint32_t input);
// Hard reset; bit 0 of flags keeps battery RAM, clear zeroes it.
void RtlReset(uint32_t flags);
void rtl_reset_host_pacing(void);
uint64_t RtlStateGeneration(void);
// Advanced by every reset and every successful snapshot load.
void rtl_state_generation_advance(void);
// Puts the generation back (a rollback load is not a new state).
void rtl_state_generation_set(uint64_t generation);
bool rtl_on_guest_main_thread(void);

// Clears both bits of an opposite d-pad pair held together, for both players.
uint32_t rtl_clean_frame_input(uint32_t input);
// Applies an SNES_MULTITAP value; false (with a message) when not understood.
bool rtl_apply_multitap_setting(const char *value);

void RtlSetPadState(int port, uint16_t word);
uint16_t RtlGetPadState(int port);
void RtlSetPadConnected(int port, bool connected);
bool RtlGetPadConnected(int port);
void RtlSetMultitap(int port, bool on);
bool RtlGetMultitap(int port);
int RtlPlayerCount(void);
