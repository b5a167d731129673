// The trace writer: text rows handed over by one producer thread through a
// fixed 4 MiB ring and written by the writer's own thread into a rotating
// series of CSV segments ("<base>-001.csv", ...), each starting with a header,
// keeping only the newest segments. Producers never wait on the disk: a full
// ring refuses the row with an error instead.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesTraceWriter;

enum { kTraceRing = 0x400000, kTraceRowMax = 8192 };

SnesTraceWriter *SnesTraceWriterOpen(const char *base_path, const char *header, uint64_t segment_limit, int keep);
bool SnesTraceWriterWrite(SnesTraceWriter *writer, const void *row, size_t length);
// The first error's message, or null.
const char *SnesTraceWriterError(SnesTraceWriter *writer);
// Drains the ring, stops the thread, frees the writer; the error message or null.
const char *SnesTraceWriterClose(SnesTraceWriter *writer);
