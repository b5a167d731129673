// The transfer functions behind SaveLoadStream: memory (with a counting mode
// when there is no buffer), a bounds-only dry run, and files.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/state/saveload.h"

void memory_sli_func(SaveLoadStream *stream, void *data, uint64_t length);
bool memory_sli_peek(SaveLoadStream *stream, uint64_t offset, void *dest, uint64_t length);
void snapshot_check_func(SaveLoadStream *stream, void *data, uint64_t length);
void file_sli_func(SaveLoadStream *stream, void *data, uint64_t length);

// Ready-made streams. A memory load offers the look-ahead peek.
SaveLoadStream rtl_memory_save_stream(uint8_t *buffer, uint64_t capacity);
SaveLoadStream rtl_memory_load_stream(const uint8_t *buffer, uint64_t length);
SaveLoadStream rtl_file_stream(FILE *file, bool saving);

// Marks the stream failed, so that a saveload function can refuse what it
// reads; null is ignored.
void RtlStateStreamFail(SaveLoadStream *stream);
// Bytes left to read, or -1 for null, a saving stream, one in error or one
// of another kind.
int64_t RtlStateBytesRemaining(SaveLoadStream *stream);
