/*
 * Streams text rows to rolling CSV files from a background SDL thread through a byte ring shared
 * with the caller. SnesTraceWriterOpen copies the base path and header and starts writer_main.
 * Each SnesTraceWriterWrite appends a 4-byte length and the row, then publishes write_pos.
 * writer_main reads rows, advances read_pos and writes them to base-NNN.csv segments that each
 * begin with the header. It starts a new segment once the current one reaches segment_limit, and
 * it deletes the segment that falls outside keep. The first error is latched in error and stops
 * further writes. SnesTraceWriterClose asks the thread to drain the ring and stop, waits for it,
 * and returns that error's message.
 */
#include "host/diag/trace_writer.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/publish.h"
#include "platform/publish_paths.h"

struct SnesTraceWriter {
  SDL_Thread *thread;
  SDL_atomic_t close_request;
  SDL_atomic_t error;  // 0 none, 1 queue full, 2 row too large, 3 file failure
  SDL_atomic_t read_pos, write_pos;
  // The producer's own write position, kept outside the atomics. Only write_pos, stored after the
  // bytes land, is what the thread sees, so calls to SnesTraceWriterWrite must not overlap.
  uint32_t producer_write;
  char base_path[2048];
  char *header;
  uint64_t segment_limit;
  int keep;
  uint8_t ring[kTraceRing];
};

namespace {

// The compare-and-swap from 0 keeps the first error; later codes are dropped.
void set_error(SnesTraceWriter *w, int code) { SDL_AtomicCAS(&w->error, 0, code); }

void ring_copy_in(SnesTraceWriter *w, uint32_t pos, const void *data, size_t n) {
  if (n == 0) return;  // an empty part may come with a null pointer
  // A copy that crosses the ring's end is split in two. For example, with 3 bytes left before the
  // end, a 4-byte length puts 3 bytes at the end and 1 at index 0.
  size_t first = kTraceRing - pos < n ? kTraceRing - pos : n;
  std::memcpy(w->ring + pos, data, first);
  std::memcpy(w->ring, (const uint8_t *)data + first, n - first);
}
void ring_copy_out(const SnesTraceWriter *w, uint32_t pos, void *data, size_t n) {
  if (n == 0) return;  // an empty part may come with a null pointer
  size_t first = kTraceRing - pos < n ? kTraceRing - pos : n;
  std::memcpy(data, w->ring + pos, first);
  std::memcpy((uint8_t *)data + first, w->ring, n - first);
}

// Segment n is named base-00n.csv, so segment 1 is "base-001.csv". A cut name returns false, which
// stops the writer.
bool segment_name(const SnesTraceWriter *w, unsigned n, char *out, size_t size) {
  int len = std::snprintf(out, size, "%s-%03u.csv", w->base_path, n);
  return len > 0 && (size_t)len < size;
}

FILE *open_segment(SnesTraceWriter *w, unsigned n, char *buffer, uint64_t *bytes) {
  char path[2100];
  // With keep 3, opening segment 5 deletes segment 2 and leaves 3, 4 and 5. A segment that is
  // already missing (ENOENT) is not an error.
  if (w->keep > 0 && n > (unsigned)w->keep) {
    if (!segment_name(w, n - (unsigned)w->keep, path, sizeof path)) return nullptr;
    if (std::remove(path) != 0 && errno != ENOENT) return nullptr;
  }
  if (!segment_name(w, n, path, sizeof path)) return nullptr;
  FILE *f = platform_open_report(path, "wb");
  if (!f) return nullptr;
  size_t header_len = std::strlen(w->header);
  // The 64 KiB buffer gives the file full buffering. The header's bytes count toward
  // segment_limit.
  if (std::setvbuf(f, buffer, _IOFBF, 64 * 1024) != 0 || std::fwrite(w->header, 1, header_len, f) != header_len) {
    std::fclose(f);
    return nullptr;
  }
  *bytes = header_len;
  return f;
}

int writer_main(void *data) {
  SnesTraceWriter *w = (SnesTraceWriter *)data;
  char dir[2048];
  // Creates the parent directory of the base path, taking whichever separator comes last. A
  // separator only at the very start is left alone.
  std::snprintf(dir, sizeof dir, "%s", w->base_path);
  char *slash = std::strrchr(dir, '/');
  char *backslash = std::strrchr(dir, '\\');
  if (backslash > slash) slash = backslash;
  if (slash && slash != dir) {
    *slash = 0;
    platform_make_dir(dir);
  }
  // Static thread_local storage keeps the stdio buffer alive for as long as the file that uses it.
  static thread_local char buffer[64 * 1024];
  unsigned segment = 1;
  uint64_t bytes = 0;
  FILE *f = open_segment(w, segment, buffer, &bytes);
  if (!f) {
    set_error(w, 3);
    return 1;
  }
  static thread_local uint8_t row[kTraceRowMax];
  uint32_t last_flush = SDL_GetTicks();
  bool unflushed = false;
  bool empty_once = false;
  for (;;) {
    uint32_t read = (uint32_t)SDL_AtomicGet(&w->read_pos);
    uint32_t write = (uint32_t)SDL_AtomicGet(&w->write_pos);
    if (read != write) {
      empty_once = false;
      uint32_t length;
      ring_copy_out(w, read, &length, 4);
      // A length outside 1..kTraceRowMax means the ring is corrupt, so the thread stops with error
      // 2.
      if (length == 0 || length > kTraceRowMax) {
        set_error(w, 2);
        break;
      }
      ring_copy_out(w, (read + 4) % kTraceRing, row, length);
      // read_pos moves on as soon as the row is copied out, which frees its ring space before the
      // slower file write.
      SDL_AtomicSet(&w->read_pos, (int)((read + 4 + length) % kTraceRing));
      // Rotation is checked before each row, so a segment can pass segment_limit by up to one row.
      if (bytes >= w->segment_limit) {
        if (std::fclose(f) != 0) {
          f = nullptr;
          set_error(w, 3);
          break;
        }
        f = open_segment(w, ++segment, buffer, &bytes);
        if (!f) {
          set_error(w, 3);
          break;
        }
      }
      if (std::fwrite(row, 1, length, f) != length) {
        set_error(w, 3);
        break;
      }
      bytes += length;
      unflushed = true;
    } else {
      // After a close request or an error, the thread still drains whatever the ring holds. It
      // exits only after finding the ring empty twice in a row.
      if (SDL_AtomicGet(&w->close_request) || SDL_AtomicGet(&w->error)) {
        // A second look: a row may have been published just now.
        if (empty_once) break;
        empty_once = true;
        continue;
      }
      SDL_Delay(2);
    }
    // Flushes at most once per second, and only when something was written since the last flush.
    if (unflushed && SDL_GetTicks() - last_flush >= 1000) {
      if (std::fflush(f) != 0) {
        set_error(w, 3);
        break;
      }
      last_flush = SDL_GetTicks();
      unflushed = false;
    }
  }
  if (f && std::fclose(f) != 0) set_error(w, 3);
  // Returns 1 when any error was latched, including errors set by the producer.
  return SDL_AtomicGet(&w->error) != 0;
}

}  // namespace

SnesTraceWriter *SnesTraceWriterOpen(const char *base_path, const char *header, uint64_t segment_limit, int keep) {
  // Refuses a zero limit, a keep below 1, and a base path longer than 2047 characters, which is
  // the most base_path can hold with its terminator.
  if (!base_path || !header || !segment_limit || !keep || keep < 0 || std::strlen(base_path) > 2047) return nullptr;
  // calloc starts both positions, the error and the close request at zero, which is an empty ring
  // with no error.
  SnesTraceWriter *w = (SnesTraceWriter *)std::calloc(1, sizeof(SnesTraceWriter));
  if (!w) return nullptr;
  std::snprintf(w->base_path, sizeof w->base_path, "%s", base_path);
  size_t n = std::strlen(header) + 1;
  w->header = (char *)std::malloc(n);
  if (!w->header) {
    std::free(w);
    return nullptr;
  }
  std::memcpy(w->header, header, n);
  w->segment_limit = segment_limit;
  w->keep = keep;
  w->thread = SDL_CreateThread(writer_main, "snes-trace-writer", w);
  if (!w->thread) {
    std::free(w->header);
    std::free(w);
    return nullptr;
  }
  return w;
}

bool SnesTraceWriterWrite(SnesTraceWriter *w, const void *row, size_t length) {
  // Once an error is latched or a close is requested, every write is refused.
  if (!w || SDL_AtomicGet(&w->error) || SDL_AtomicGet(&w->close_request)) return false;
  if (!row || length == 0 || length > kTraceRowMax) {
    set_error(w, 2);
    return false;
  }
  uint32_t read = (uint32_t)SDL_AtomicGet(&w->read_pos);
  // The free space runs from producer_write forward to one byte before read_pos. That one-byte gap
  // keeps a full ring from looking the same as an empty one (read == write).
  uint32_t free_bytes = (read - w->producer_write - 1) % kTraceRing;
  if (free_bytes < length + 4) {
    set_error(w, 1);
    return false;
  }
  uint32_t len32 = (uint32_t)length;
  ring_copy_in(w, w->producer_write, &len32, 4);
  ring_copy_in(w, (w->producer_write + 4) % kTraceRing, row, length);
  w->producer_write = (uint32_t)((w->producer_write + 4 + length) % kTraceRing);
  // write_pos is published only after the length and the row are both in the ring, so the thread
  // never reads a half-written row.
  SDL_AtomicSet(&w->write_pos, (int)w->producer_write);
  return true;
}

const char *SnesTraceWriterError(SnesTraceWriter *w) {
  if (!w) return nullptr;
  switch (SDL_AtomicGet(&w->error)) {
    case 1: return "disk writer fell behind; bounded queue full";
    case 2: return "diagnostic row exceeds its bounded buffer";
    case 3: return "cannot write diagnostic file";
    default: return nullptr;
  }
}

const char *SnesTraceWriterClose(SnesTraceWriter *w) {
  if (!w) return nullptr;
  // The thread drains the queued rows before it exits, so SDL_WaitThread returns only after they
  // are written or an error stops it.
  SDL_AtomicSet(&w->close_request, 1);
  SDL_WaitThread(w->thread, nullptr);
  // The message is a static string, so it stays valid after the writer is freed.
  const char *message = SnesTraceWriterError(w);
  std::free(w->header);
  std::free(w);
  return message;
}
