#include "host/app/host_hooks.h"

#include "base/base_hooks.h"
#include "host/app/fatal.h"
#include "runtime/audio/audio_output.h"

void host_install_hooks(void) {
  BaseHooks base = {};
  base.fatal = Die;
  base.apu_producer_wait = RtlAudioWaitForConsumer;
  base_set_hooks(&base);
}
