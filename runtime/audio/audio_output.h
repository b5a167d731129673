// The audio output renderer: resamples the S-DSP's 32040 Hz output ring to
// the device rate on the audio thread, steering the ring's fill toward 2136
// frames, fading in after a start or an underflow and out when starved, and
// mixing the MSU-1 and the mod audio voices on top. Also the speculative
// frame flag, the producer wait that throttles the emulation against the
// audio fill, and the producer cursor used to drop speculative audio.
//
// Every entry takes the APU lock itself; the *_dsp forms act on the given
// S-DSP, the Rtl forms on the console's.
#pragma once
#include <cstdint>

struct Dsp;

typedef void RtlAudioProducerWaitFn(void);

constexpr int kAudioTargetFill = 2136;      // ring frames the renderer steers toward
constexpr int kAudioFadeSteps = 64;
constexpr int kAudioCrossfadeFrames = 128;
constexpr int kAudioRecoveryWindow = 30;    // frames of trimming after fast-forward ends

extern uint8_t g_audio_fast_forward;
extern int g_audio_recovery_frames;
extern int g_audio_recovery_remaining;
extern int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
extern int16_t g_audio_last_output_l, g_audio_last_output_r;
extern uint8_t g_rtl_speculative_frame;
extern RtlAudioProducerWaitFn *g_audio_producer_wait;
extern thread_local uint8_t g_audio_producer_wait_active;

void RtlRenderAudio(int16_t *out, int frames, int channels);
void rtl_render_audio_dsp(Dsp *dsp, int16_t *out, int frames, int channels);

void RtlSetAudioOutputRate(double rate);
double RtlAudioOutputRate(void);

void RtlSetSpeculativeFrame(bool on);
void rtl_set_speculative_frame_dsp(Dsp *dsp, bool on);
bool RtlSpeculativeFrame(void);

void RtlAudioSetProducerWait(RtlAudioProducerWaitFn *wait);
void RtlAudioWaitForConsumer(void);

void RtlAudioSetFastForward(bool on);
void rtl_audio_set_fast_forward_dsp(Dsp *dsp, bool on);

uint32_t RtlAudioProducerCursor(void);
void RtlAudioRewindProducer(uint32_t cursor);
uint32_t rtl_audio_producer_cursor_dsp(Dsp *dsp);
void rtl_audio_rewind_producer_dsp(Dsp *dsp, uint32_t cursor);

// After a reset or a (non-rollback) state load: wait for the ring to fill
// again, fading out whatever was last heard first.
void rtl_audio_output_reset_renderer(void);
// The console reset's share: fast-forward off, the renderer reset, the
// recovery counters and the remembered samples cleared.
void rtl_audio_output_reset_all(void);
