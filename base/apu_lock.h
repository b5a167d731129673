// The APU lock: guards the APU, the S-DSP output ring, the audio renderer,
// MSU-1 playback and the mod audio voices against the audio thread. It is
// re-entrant for its holder; the depth is kept per thread.
//
// The outermost RtlApuUnlock of a paced frame on the main thread (the audio
// producer) also waits for the audio consumer, after the lock is released,
// so the emulation never outruns the device by more than the ring holds.
// The wait itself is the host's (BaseHooks.apu_producer_wait).
#pragma once

void RtlApuLock(void);
void RtlApuUnlock(void);
int RtlApuLockDepth(void);
// Set by the main loop on its own thread while it runs a paced frame with an
// open audio device: only that thread's outermost unlock waits.
extern thread_local bool g_audio_producer_active;
// Releases one level without the producer wait (for the wait's own reads).
void apu_lock_release_quiet(void);
// The audio thread's refill takes the lock directly, outside the per-thread
// depth that the producer wait keys on.
void apu_lock_raw_lock(void);
void apu_lock_raw_unlock(void);
