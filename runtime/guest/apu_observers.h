// Observers of the CPU-to-APU ports, and the APU frame timeline that places
// port accesses at the matching APU time within a frame.
#pragma once
#include <cstdint>

typedef bool ApuPortReadObserver(uint32_t port, uint8_t *value);
typedef bool ApuPortWriteObserver(uint32_t port, uint8_t value);

bool RtlAddApuPortReadObserver(ApuPortReadObserver *cb);
bool RtlAddApuPortObserver(ApuPortWriteObserver *cb);
void RtlRemoveApuPortReadObserver(ApuPortReadObserver *cb);
void RtlRemoveApuPortObserver(ApuPortWriteObserver *cb);
// The read observers registered; a polled port is read thousands of times a
// frame, so with none the read costs this one test and no call.
extern int g_apu_port_read_observer_count;
// rtl_apu_port_observers_read with observers registered.
uint8_t rtl_apu_port_observers_ask(uint32_t port, uint8_t value);
// Lets the read observers rewrite a byte the guest reads from an APU port.
inline uint8_t rtl_apu_port_observers_read(uint32_t port, uint8_t value) {
  return g_apu_port_read_observer_count == 0 ? value : rtl_apu_port_observers_ask(port, value);
}
bool rtl_apu_port_observers_filter(uint32_t port, uint8_t value);
void RtlNetplayAudioReset(void);

// The frame timeline. [0] master clock at the frame's start, [1] base APU time
// of the frame, [2] target APU time at its end, [3] last frame's period.
extern uint8_t g_apu_frame_time_valid;
extern uint8_t g_extended_frame_timing;
extern uint64_t g_apu_frame_start_master;
extern uint64_t g_apu_frame_clock[4];

bool rtl_apu_frame_timeline_active(void);
void RtlEnableExtendedFrameTiming(void);
bool rtl_apu_extended_frame_timing(void);
double RtlLastFramePeriods(void);
void rtl_apu_snapshot_pacing(uint64_t *start_master, uint8_t *valid);
void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid);
// Clears the timeline (resets and host pacing resets).
void rtl_apu_frame_timeline_clear(void);
