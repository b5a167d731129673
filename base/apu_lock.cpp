#include "base/apu_lock.h"

#include <mutex>

#include "base/base_hooks.h"

// A recursive mutex that exists from static construction: the console is
// built (and takes the lock through the runtime) before the audio device
// opens, and a lock that is always there needs no "not yet created" case.
static std::recursive_mutex g_audio_mutex;
static thread_local int g_apu_lock_depth;
thread_local bool g_audio_producer_active;

void RtlApuLock(void) {
  g_audio_mutex.lock();
  g_apu_lock_depth++;
}

void apu_lock_release_quiet(void) {
  if (g_apu_lock_depth <= 0) return;
  g_apu_lock_depth--;
  g_audio_mutex.unlock();
}

void RtlApuUnlock(void) {
  if (g_apu_lock_depth <= 0) return;
  apu_lock_release_quiet();
  if (g_apu_lock_depth == 0 && g_audio_producer_active && g_base_hooks.apu_producer_wait)
    g_base_hooks.apu_producer_wait();
}

int RtlApuLockDepth(void) { return g_apu_lock_depth; }

void apu_lock_raw_lock(void) { g_audio_mutex.lock(); }
void apu_lock_raw_unlock(void) { g_audio_mutex.unlock(); }
