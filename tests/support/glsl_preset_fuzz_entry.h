// Fuzz entry for the shader preset grammar and the pass source reader. The
// first byte picks the reader: even, the preset grammar over the rest as
// preset text; odd, the rest is written to "fuzz_source.glsl" in the working
// directory and read as a pass source (with its includes).
#pragma once
#include <cstddef>
#include <cstdint>

// Returns the number of passes (grammar) or source bytes (reader) obtained.
size_t glsl_preset_fuzz_one(const uint8_t *data, size_t size);
