// The APU lock: guards the APU, the S-DSP output ring, the audio renderer,
// MSU-1 playback and the mod audio voices against the audio thread. It is
// re-entrant for its holder; the depth is kept per thread.
#pragma once

void RtlApuLock(void);
void RtlApuUnlock(void);
int RtlApuLockDepth(void);
