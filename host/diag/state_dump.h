// State dumps: one moment of the console as a set of files sharing a name
// (picture, memories, PPU and DMA registers, the frame's PPU register-write
// log, DMA and Super FX job logs, APU port events, summary), for comparing
// runs offline.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes the dump files for directory `dir` (empty: the working directory)
// and name `name` (a plain file name: separators and ".." are refused).
// `pixels` may be null (no picture); `pitch` in bytes, `offset` in pixels
// from the buffer start to the first column shown. 0 when every binary file
// and ".apu.tsv" were written completely, else -1.
int snes_state_dump(const char *dir, const char *name, const uint32_t *pixels, int pitch, int offset, int height,
                    uint32_t frame);
// One binary file at the state-dump path; 0 on success, -1 otherwise.
int write_blob(const char *dir, const char *name, const char *suffix, const void *data, size_t length);
