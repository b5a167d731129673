/*
 * Transfer functions behind SaveLoadStream for its memory and file forms, a snapshot check that
 * advances position against capacity without copying, and the constructors that pick a form. Every
 * transfer returns at once while failure is set, and reports trouble through sl_fail with one of
 * the fixed reasons below. A transfer whose pointer and length equal note_ptr and note_len records
 * its starting position in note_out. RtlStateBytesRemaining tells the forms apart by their
 * transfer pointer.
 */
#include "base/state/state_stream.h"

#include <cstring>

// The reasons a transfer fails a stream. Loaders report them as they stand.
static const char kCutShort[] = "the state is cut short";
static const char kNoRoom[] = "the state does not fit its buffer";
static const char kPositionOverflow[] = "a part is longer than any stream can hold";
static const char kNothingToLoad[] = "a load has no bytes to read";
static const char kNoFile[] = "the stream has no file";
static const char kFileShortRead[] = "the file is cut short or cannot be read";
static const char kFileShortWrite[] = "the file could not be written in full";

void memory_sli_func(SaveLoadStream *stream, void *data, uint64_t length) {
  if (stream->failure) return;
  uint64_t start = stream->position;
  // Checked before start + length is formed, so the capacity test below cannot wrap around.
  if (length > UINT64_MAX - start) {
    sl_fail(stream, kPositionOverflow);
    return;
  }
  if (stream->buffer) {
    if (stream->capacity < start + length) {
      sl_fail(stream, stream->direction == 1 ? kNoRoom : kCutShort);
      return;
    }
    // A zero-length transfer copies nothing, so its data pointer may be null.
    if (length) {
      if (stream->direction == 1)
        std::memcpy(stream->buffer + start, data, length);
      else
        std::memcpy(data, stream->buffer + start, length);
    }
  } else if (stream->direction != 1) {
    sl_fail(stream, kNothingToLoad);
    return;
  }
  if (stream->note_out && data == stream->note_ptr && length == stream->note_len)
    *stream->note_out = start;
  stream->position = start + length;
}

bool memory_sli_peek(SaveLoadStream *stream, uint64_t offset, void *dest, uint64_t length) {
  if (stream->direction == 1 || stream->failure || !stream->buffer) return false;
  if (stream->capacity < stream->position) return false;
  uint64_t left = stream->capacity - stream->position;
  // Kept as subtractions so offset plus length cannot overflow; a peek reads ahead of position
  // without moving it.
  if (left < offset || left - offset < length) return false;
  if (length) std::memcpy(dest, stream->buffer + stream->position + offset, length);
  return true;
}

void snapshot_check_func(SaveLoadStream *stream, void *data, uint64_t length) {
  if (stream->failure) return;
  if (stream->capacity < stream->position || stream->capacity - stream->position < length) {
    sl_fail(stream, kCutShort);
    return;
  }
  if (stream->note_out && data == stream->note_ptr && length == stream->note_len)
    *stream->note_out = stream->position;
  stream->position += length;
}

void file_sli_func(SaveLoadStream *stream, void *data, uint64_t length) {
  // A zero-length transfer succeeds even without a file.
  if (stream->failure || length == 0) return;
  if (!stream->file) {
    sl_fail(stream, kNoFile);
    return;
  }
  size_t n = stream->direction == 1 ? std::fwrite(data, 1, length, stream->file)
                                    : std::fread(data, 1, length, stream->file);
  if (n != length) sl_fail(stream, stream->direction == 1 ? kFileShortWrite : kFileShortRead);
  // position advances by what really moved, a partial count included.
  stream->position += n;
}

SaveLoadStream rtl_memory_save_stream(uint8_t *buffer, uint64_t capacity) {
  SaveLoadStream s = {};
  s.transfer = memory_sli_func;
  s.buffer = buffer;
  // A null buffer makes a counting stream of capacity 0.
  s.capacity = buffer ? capacity : 0;
  s.direction = 1;
  return s;
}

SaveLoadStream rtl_memory_load_stream(const uint8_t *buffer, uint64_t length) {
  SaveLoadStream s = {};
  s.transfer = memory_sli_func;
  s.peek = memory_sli_peek;
  // Loading only reads through the pointer.
  s.buffer = const_cast<uint8_t *>(buffer);
  s.capacity = length;
  s.direction = 0;
  return s;
}

SaveLoadStream rtl_file_stream(FILE *file, bool saving) {
  SaveLoadStream s = {};
  s.transfer = file_sli_func;
  s.file = file;
  s.direction = saving ? 1 : 0;
  return s;
}

void RtlStateStreamFail(SaveLoadStream *stream) { sl_fail(stream, "a saveload function refused what it read"); }

int64_t RtlStateBytesRemaining(SaveLoadStream *stream) {
  // -1 means unknown: a save stream, a failed one, another form, or a file that cannot be
  // measured. The file form seeks to the end and back to where it was.
  if (!stream || stream->direction == 1 || stream->failure) return -1;
  if (stream->transfer == memory_sli_func) {
    if (stream->capacity < stream->position) return -1;
    uint64_t left = stream->capacity - stream->position;
    return left > (uint64_t)INT64_MAX ? -1 : (int64_t)left;
  }
  if (stream->transfer == file_sli_func && stream->file) {
    long here = std::ftell(stream->file);
    if (here < 0 || std::fseek(stream->file, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(stream->file);
    if (std::fseek(stream->file, here, SEEK_SET) != 0 || end < 0) return -1;
    return end >= here ? (int64_t)(end - here) : -1;
  }
  return -1;
}
