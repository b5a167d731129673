// The S-DSP output ring as a byte image (8192 stereo frames and the two
// counters), which a rollback load keeps aside and puts back, so the audio
// already produced survives a rewound frame.
#pragma once
#include <cstdint>

enum { kRtlOutputRingImageSize = 32776 };
bool rtl_output_ring_save(uint8_t *image);
bool rtl_output_ring_restore(const uint8_t *image);
