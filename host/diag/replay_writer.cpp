/*
 * Callers on the game side turn each request into a record, a 28-byte header (kind, payload size,
 * a value and up to four part lengths) followed by its payload, and copy it into the writer's
 * ring. A thread started by SnesReplayWriterCreate reads the records in order and writes them to
 * files. The two sides share only read_pos, write_pos and the close and error flags: the producer
 * advances write_pos after copying a record in, and the thread advances read_pos after handling
 * one. A Begin record opens a session's files, End closes them, and Destroy asks the thread to
 * drain the ring and stop. The first error sticks: from then on every queuing call returns 0, and
 * Destroy returns its message.
 */
#include "host/diag/replay_writer.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/publish.h"
#include "platform/publish_paths.h"

// Created zeroed by calloc, so both positions start at 0 (an empty ring) and the error at 0.
// producer_write is the producer's own copy of the write position; write_pos makes it visible to
// the thread only once a whole record is in the ring.
struct SnesReplayWriter {
  SDL_Thread *thread;
  SDL_atomic_t close_request;
  SDL_atomic_t error;  // 0 none, 1 queue full, 2 invalid or oversized write, 3 file failure
  SDL_atomic_t read_pos, write_pos;
  uint32_t producer_write;
  uint8_t ring[kReplayRing];
};

namespace {

// Record kinds, stored as the first header word; Worker::record dispatches on them.
enum { kBegin, kSnapshot, kLine, kFrame, kRemove, kEnd };
// A header is seven 32-bit words. kMaxTotal plus the header is exactly the ring size (0xFFFFE4 +
// 28 = 0x1000000), so any accepted record, which is strictly smaller, fits in the most free space
// the ring ever reports.
enum { kHeaderBytes = 28, kMaxPart = 0xFFFFFF, kMaxTotal = 0xFFFFE4 };

struct Part {
  const void *data;
  size_t length;
};

// Compare-and-swap from 0: the first error recorded wins, and later failures never overwrite its
// code.
void set_error(SnesReplayWriter *w, int code) { SDL_AtomicCAS(&w->error, 0, code); }

// Copies across the ring's end in two pieces: with pos = kReplayRing - 10 and n = 28, ten bytes go
// to the end and eighteen to the start; without a wrap the second memcpy copies zero bytes.
void copy_in(SnesReplayWriter *w, uint32_t pos, const void *data, size_t n) {
  if (n == 0) return;  // an empty part may come with a null pointer
  size_t first = kReplayRing - pos < n ? kReplayRing - pos : n;
  std::memcpy(w->ring + pos, data, first);
  std::memcpy(w->ring, (const uint8_t *)data + first, n - first);
}
void copy_out(const SnesReplayWriter *w, uint32_t pos, void *data, size_t n) {
  if (n == 0) return;  // an empty part may come with a null pointer
  size_t first = kReplayRing - pos < n ? kReplayRing - pos : n;
  std::memcpy(data, w->ring + pos, first);
  std::memcpy((uint8_t *)data + first, w->ring, n - first);
}

// Returns 1 once the record is queued and 0 when it is refused; refusing a closed or failed writer
// leaves the error as it is, while bad parts or a lack of room set it.
int enqueue(SnesReplayWriter *w, uint32_t kind, uint32_t value, const Part *parts, int count) {
  if (SDL_AtomicGet(&w->close_request) || SDL_AtomicGet(&w->error)) return 0;
  uint64_t total = 0;
  for (int i = 0; i < count; i++) {
    if (parts[i].length && !parts[i].data) {
      set_error(w, 2);
      return 0;
    }
    total += parts[i].length;
  }
  if (total >= kMaxTotal) {
    set_error(w, 2);
    return 0;
  }
  uint32_t read = (uint32_t)SDL_AtomicGet(&w->read_pos);
  // One byte is always left unused so that equal positions mean empty. The unsigned difference
  // wraps correctly because the ring size divides 2^32: with read = 0 and producer_write = 0 the
  // free space is 0xFFFFFF.
  uint32_t free_bytes = (read - w->producer_write - 1) % kReplayRing;
  // A full ring is not waited on: the record is dropped and code 1 stops every later write of the
  // session.
  if (free_bytes < total + kHeaderBytes) {
    set_error(w, 1);
    return 0;
  }
  // Only the first four part lengths are kept, which is as many as Frame passes; the thread splits
  // a frame's payload with them.
  uint32_t header[7] = {kind, (uint32_t)total, value, 0, 0, 0, 0};
  for (int i = 0; i < count && i < 4; i++) header[3 + i] = (uint32_t)parts[i].length;
  uint32_t pos = w->producer_write;
  copy_in(w, pos, header, kHeaderBytes);
  pos = (pos + kHeaderBytes) % kReplayRing;
  for (int i = 0; i < count; i++) {
    copy_in(w, pos, parts[i].data, parts[i].length);
    pos = (uint32_t)((pos + parts[i].length) % kReplayRing);
  }
  // write_pos changes only after header and payload are both in the ring, so the thread never
  // reads a half-copied record.
  w->producer_write = pos;
  SDL_AtomicSet(&w->write_pos, (int)pos);
  return 1;
}

// Queues a record with a single part and a value of 0.
int one(SnesReplayWriter *w, uint32_t kind, const void *bytes, size_t length) {
  if (!w) return 0;
  if (length > kMaxPart) {
    set_error(w, 2);
    return 0;
  }
  Part part = {bytes, length};
  return enqueue(w, kind, 0, &part, 1);
}

// A missing source counts as success and creates no copy; any other open failure, a read error or
// a short write fails.
bool copy_optional(const char *source, const char *target) {
  FILE *in = std::fopen(source, "rb");
  if (!in) return errno == ENOENT;
  FILE *out = platform_open_report(target, "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char block[8192];
  size_t n;
  bool ok = true;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0)
    if (std::fwrite(block, 1, n, out) != n) ok = false;
  if (std::ferror(in)) ok = false;
  if (std::fclose(in) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

// The thread's file state: replay is the text log, snaps the companion .sav file, and offset the
// position in .sav where the next snapshot's bytes start. Its two 64 KiB stream buffers make it
// large, and worker allocates it on the heap.
struct Worker {
  SnesReplayWriter *w;
  FILE *replay = nullptr, *snaps = nullptr;
  uint64_t offset = 0;
  char replay_buffer[64 * 1024], snap_buffer[64 * 1024];

  // Closes whichever files are open and clears both pointers even when a close fails, so a second
  // call does nothing and returns true.
  bool close_files() {
    bool ok = true;
    if (replay && std::fclose(replay) != 0) ok = false;
    if (snaps && std::fclose(snaps) != 0) ok = false;
    replay = snaps = nullptr;
    return ok;
  }

  // Reads the fixed-width fields laid out by SnesReplayWriterBegin (path, header, config path,
  // mods path, mods text), each zero-padded and so ending in a NUL. Files of an earlier session
  // are closed first. Creates the path itself holding the header text, path.sav, and the
  // .config.ini, .mods.toml and .mods.txt companions, and restarts the snapshot offset at 0.
  bool begin(const uint8_t *block) {
    if (!close_files()) return false;
    const char *path = (const char *)block;
    const char *header = path + kReplayPathField;
    const char *config = header + kReplayHeaderField;
    const char *mods = config + kReplaySourceField;
    const char *mods_text = mods + kReplaySourceField;
    char name[kReplayPathField + 32];
    replay = platform_open_report(path, "wb");
    if (!replay || std::setvbuf(replay, replay_buffer, _IOFBF, sizeof replay_buffer) != 0) return false;
    std::snprintf(name, sizeof name, "%s.sav", path);
    snaps = platform_open_report(name, "wb");
    if (!snaps || std::setvbuf(snaps, snap_buffer, _IOFBF, sizeof snap_buffer) != 0) return false;
    size_t n = std::strlen(header);
    if (std::fwrite(header, 1, n, replay) != n) return false;
    std::snprintf(name, sizeof name, "%s.config.ini", path);
    if (!copy_optional(config, name)) return false;
    std::snprintf(name, sizeof name, "%s.mods.toml", path);
    if (!copy_optional(mods, name)) return false;
    std::snprintf(name, sizeof name, "%s.mods.txt", path);
    FILE *f = platform_open_report(name, "wb");
    if (!f) return false;
    n = std::strlen(mods_text);
    bool ok = std::fwrite(mods_text, 1, n, f) == n;
    if (std::fclose(f) != 0) ok = false;
    offset = 0;
    return ok;
  }

  // Returns false on any failed write or on a record that needs files not yet opened; worker turns
  // false into error 3 and stops.
  bool record(uint32_t kind, uint32_t value, const uint32_t *lengths, const uint8_t *payload, uint32_t total) {
    switch (kind) {
      // A Begin record must carry exactly the fixed block, or its fields could not be found by
      // offset.
      case kBegin: return total == kReplayBeginBlock && begin(payload);
      case kSnapshot:
        if (!replay || !snaps) return false;
        if (std::fwrite(payload, 1, total, snaps) != total) return false;
        // Each snapshot line gives where its bytes start in .sav, how many there are and their
        // hash; a first snapshot of 1000 bytes starts at offset 0 and the next at 1000.
        if (std::fprintf(replay, "S %zu %u %08x\n", (size_t)offset, total, replay_fnv1a(payload, total)) < 0)
          return false;
        offset += total;
        return true;
      // The text is written as given; no newline is added.
      case kLine: return replay && std::fwrite(payload, 1, total, replay) == total;
      case kFrame: {
        if (!replay) return false;
        uint32_t hashes[4];
        const uint8_t *p = payload;
        // The payload holds the four parts back to back; each is hashed on its own, an empty one
        // giving the hash's start value.
        for (int i = 0; i < 4; i++) {
          hashes[i] = replay_fnv1a(p, lengths[i]);
          p += lengths[i];
        }
        return std::fprintf(replay, "H %u %08x %08x %08x %08x\n", value, hashes[0], hashes[1], hashes[2],
                            hashes[3]) >= 0;
      }
      case kRemove: {
        // The path must arrive NUL-terminated, as Remove sends it; a file that is already gone
        // counts as removed.
        if (!total || payload[total - 1] != 0) return false;
        return std::remove((const char *)payload) == 0 || errno == ENOENT;
      }
      case kEnd: return close_files();
      default: return false;
    }
  }
};

// Runs until the ring is empty and a close or an error has been signalled. The payload buffer fits
// the largest record, so each record is copied out whole before it is written.
int worker(void *data) {
  Worker *state = new (std::nothrow) Worker();
  SnesReplayWriter *w = (SnesReplayWriter *)data;
  if (!state) {
    set_error(w, 3);
    return 1;
  }
  state->w = w;
  uint8_t *payload = (uint8_t *)std::malloc(kMaxTotal);
  if (!payload) set_error(w, 3);
  uint32_t last_flush = SDL_GetTicks();
  // written marks output not yet flushed; empty_once makes the thread see the ring empty twice in
  // a row after a close or error, so a record published between reading the positions and reading
  // the flags still gets written.
  bool written = false, empty_once = false;
  while (payload) {
    uint32_t read = (uint32_t)SDL_AtomicGet(&w->read_pos);
    uint32_t write = (uint32_t)SDL_AtomicGet(&w->write_pos);
    if (read == write) {
      if (SDL_AtomicGet(&w->close_request) || SDL_AtomicGet(&w->error)) {
        if (empty_once) break;
        empty_once = true;
        continue;
      }
      // Polls every 2 ms while idle rather than blocking.
      SDL_Delay(2);
    } else {
      empty_once = false;
      uint32_t header[7];
      copy_out(w, read, header, kHeaderBytes);
      uint32_t total = header[1];
      // A size the producer could never have queued means the ring no longer holds a valid header,
      // so the thread stops with error 3.
      if (total >= kMaxTotal) {
        set_error(w, 3);
        break;
      }
      copy_out(w, (read + kHeaderBytes) % kReplayRing, payload, total);
      bool ok = state->record(header[0], header[2], header + 3, payload, total);
      // read_pos passes the record only after it has been handled, so the producer cannot reuse
      // those bytes while they are read; it moves even on failure, before the thread stops.
      SDL_AtomicSet(&w->read_pos, (int)((read + kHeaderBytes + total) % kReplayRing));
      if (!ok) {
        set_error(w, 3);
        break;
      }
      written = true;
    }
    // Flushes both files once more than 99 ms have passed since the last flush and something has
    // been written.
    if (written && state->replay && SDL_GetTicks() - last_flush > 99) {
      if (std::fflush(state->replay) != 0 || (state->snaps && std::fflush(state->snaps) != 0)) {
        set_error(w, 3);
        break;
      }
      last_flush = SDL_GetTicks();
      written = false;
    }
  }
  // Returns nonzero when any error was recorded, including one set by a producer.
  if (!state->close_files()) set_error(w, 3);
  std::free(payload);
  delete state;
  return SDL_AtomicGet(&w->error) != 0;
}

}  // namespace

uint32_t replay_fnv1a(const void *bytes, size_t length) {
  uint32_t h = 0x811C9DC5u;
  const uint8_t *p = (const uint8_t *)bytes;
  for (size_t i = 0; i < length; i++) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The thread starts at once and idles until records arrive; null when either the allocation or the
// thread fails.
SnesReplayWriter *SnesReplayWriterCreate(void) {
  SnesReplayWriter *w = (SnesReplayWriter *)std::calloc(1, sizeof(SnesReplayWriter));
  if (!w) return nullptr;
  w->thread = SDL_CreateThread(worker, "snes-replay-writer", w);
  if (!w->thread) {
    std::free(w);
    return nullptr;
  }
  return w;
}

// Packs the five texts into one zero-filled block of fixed-width fields (1280 + 512 + 1200 + 1200
// + 16384 = 20576 bytes) so the thread can find each by offset. A null text, or one not shorter
// than its field, sets error 2 and so ends all later writes. The block is thread-local and is
// copied into the ring before this returns.
int SnesReplayWriterBegin(SnesReplayWriter *w, const char *replay_path, const char *header, const char *config_path,
                          const char *mods_path, const char *mods_text) {
  if (!w) return 0;
  const char *texts[5] = {replay_path, header, config_path, mods_path, mods_text};
  const size_t fields[5] = {kReplayPathField, kReplayHeaderField, kReplaySourceField, kReplaySourceField,
                            kReplayModsField};
  static thread_local uint8_t block[kReplayBeginBlock];
  std::memset(block, 0, sizeof block);
  size_t at = 0;
  for (int i = 0; i < 5; i++) {
    if (!texts[i] || std::strlen(texts[i]) >= fields[i]) {
      set_error(w, 2);
      return 0;
    }
    std::memcpy(block + at, texts[i], std::strlen(texts[i]));
    at += fields[i];
  }
  return one(w, kBegin, block, sizeof block);
}

int SnesReplayWriterSnapshot(SnesReplayWriter *w, const void *bytes, size_t length) {
  return one(w, kSnapshot, bytes, length);
}

// The line's bytes are queued without their NUL.
int SnesReplayWriterLine(SnesReplayWriter *w, const char *text) {
  if (!w || !text) return 0;
  size_t n = std::strlen(text);
  if (n >= 0x1000000) {
    set_error(w, 2);
    return 0;
  }
  return one(w, kLine, text, n);
}

// Queues the four parts as one record carrying the frame number as its value; a part may be null
// when its length is 0. Only the parts' hashes reach the file.
int SnesReplayWriterFrame(SnesReplayWriter *w, uint32_t frame, const void *p0, size_t n0, const void *p1, size_t n1,
                          const void *p2, size_t n2, const void *p3, size_t n3) {
  if (!w) return 0;
  Part parts[4] = {{p0, n0}, {p1, n1}, {p2, n2}, {p3, n3}};
  for (const Part &p : parts)
    if (p.length > kMaxPart) {
      set_error(w, 2);
      return 0;
    }
  return enqueue(w, kFrame, frame, parts, 4);
}

int SnesReplayWriterRemove(SnesReplayWriter *w, const char *path) {
  if (!w) return 0;
  // The NUL is queued with the path so the thread can check that it ends the payload.
  if (!path || std::strlen(path) >= 1400) {
    set_error(w, 2);
    return 0;
  }
  return one(w, kRemove, path, std::strlen(path) + 1);
}

// Closes the session's files once every earlier record has been written; another Begin can then
// open a new session.
int SnesReplayWriterEnd(SnesReplayWriter *w) {
  if (!w) return 0;
  return enqueue(w, kEnd, 0, nullptr, 0);
}

// Reads the sticky error code; null while none has occurred. The messages are string literals, so
// they outlive the writer.
const char *SnesReplayWriterError(SnesReplayWriter *w) {
  if (!w) return nullptr;
  switch (SDL_AtomicGet(&w->error)) {
    case 1: return "replay disk writer fell behind; bounded queue full";
    case 2: return "invalid or oversized replay write";
    case 3: return "replay file write failed";
    default: return nullptr;
  }
}

// Sets close_request, which makes new writes return 0, then waits for the thread to write what is
// queued and exit. Returns the error message or null and frees the writer, which must not be used
// afterwards.
const char *SnesReplayWriterDestroy(SnesReplayWriter *w) {
  if (!w) return nullptr;
  SDL_AtomicSet(&w->close_request, 1);
  SDL_WaitThread(w->thread, nullptr);
  const char *message = SnesReplayWriterError(w);
  std::free(w);
  return message;
}
