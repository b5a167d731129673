#include "host/apu_lock.h"

#include <mutex>

// Until the audio device exists the lock has no second thread to keep out;
// it still counts its depth so that callers can check they hold it.
static std::recursive_mutex g_audio_mutex;
static thread_local int g_apu_lock_depth;

void RtlApuLock(void) {
  g_audio_mutex.lock();
  g_apu_lock_depth++;
}

void RtlApuUnlock(void) {
  if (g_apu_lock_depth <= 0) return;
  g_apu_lock_depth--;
  g_audio_mutex.unlock();
}

int RtlApuLockDepth(void) { return g_apu_lock_depth; }
