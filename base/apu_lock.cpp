#include "base/apu_lock.h"

#include <atomic>
#include <mutex>

#include "base/base_hooks.h"

// A recursive mutex that exists from static construction: the console is
// built (and takes the lock through the runtime) before the audio device
// opens, and a lock that is always there needs no "not yet created" case.
static std::recursive_mutex g_audio_mutex;
static thread_local int g_apu_lock_depth;
thread_local bool g_audio_producer_active;

// Whether another thread (the audio device's callback) may take the lock.
// While it cannot, the lock is the depth alone: nothing else can be running
// the APU or reading its output, and the emulation takes the lock for every
// APU port access and catch-up, thousands of times a frame when the guest
// polls a port.
static std::atomic<bool> g_apu_lock_shared;
// Whether this thread's outermost lock holds the mutex. Nested levels never
// touch it: the outermost one already holds it, or nobody needs it.
static thread_local bool g_apu_lock_holds_mutex;

void apu_lock_set_shared(bool shared) {
  g_apu_lock_shared.store(shared, std::memory_order_seq_cst);
  // A lock this thread holds without the mutex becomes a real one before the
  // other thread can start: its region must exclude the newcomer too.
  if (shared && g_apu_lock_depth > 0 && !g_apu_lock_holds_mutex) {
    g_audio_mutex.lock();
    g_apu_lock_holds_mutex = true;
  }
}

bool apu_lock_is_shared(void) { return g_apu_lock_shared.load(std::memory_order_relaxed); }

void RtlApuLock(void) {
  if (g_apu_lock_depth == 0 && g_apu_lock_shared.load(std::memory_order_acquire)) {
    g_audio_mutex.lock();
    g_apu_lock_holds_mutex = true;
  }
  g_apu_lock_depth++;
}

void apu_lock_release_quiet(void) {
  if (g_apu_lock_depth <= 0) return;
  g_apu_lock_depth--;
  if (g_apu_lock_depth == 0 && g_apu_lock_holds_mutex) {
    g_apu_lock_holds_mutex = false;
    g_audio_mutex.unlock();
  }
}

void RtlApuUnlock(void) {
  if (g_apu_lock_depth <= 0) return;
  apu_lock_release_quiet();
  if (g_apu_lock_depth == 0 && g_audio_producer_active && g_base_hooks.apu_producer_wait)
    g_base_hooks.apu_producer_wait();
}

int RtlApuLockDepth(void) { return g_apu_lock_depth; }

bool apu_lock_holds_mutex(void) { return g_apu_lock_holds_mutex; }

void apu_lock_raw_lock(void) { g_audio_mutex.lock(); }
void apu_lock_raw_unlock(void) { g_audio_mutex.unlock(); }
