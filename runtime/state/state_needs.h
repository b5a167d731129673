// Services of neighbouring modules that snapshots and battery saves call.
// Until those modules land they are stand-ins (state_needs_inert.cpp).
#pragma once
#include <cstdint>

struct Ppu;

#include "runtime/console_globals.h"

#include "host/host_report.h"
#include "runtime/frame/frame_core.h"


// The S-DSP output ring as a byte image (8192 stereo frames and the two
// counters), which a rollback load keeps aside.
enum { kRtlOutputRingImageSize = 32776 };
bool rtl_output_ring_save(uint8_t *image);
bool rtl_output_ring_restore(const uint8_t *image);
