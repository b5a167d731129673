// The serializer handed to every part's saveload routine. One transfer
// function serves both directions: it stores the caller's bytes when saving
// and fills them when loading. The memory and file forms share the record.
//
// The record carries what every part may need to know about the bytes as a
// whole: the layout version they are in, and the first failure with its
// reason. A failure is sticky: once a part or the transfer has failed the
// stream, every further transfer does nothing, so a part can run to its end
// and the caller learns once, at the end, why the bytes were refused.
#pragma once
#include <cstdint>
#include <cstdio>

struct SaveLoadStream;
typedef void SaveLoadTransferFn(SaveLoadStream *stream, void *data, uint64_t length);
typedef bool SaveLoadPeekFn(SaveLoadStream *stream, uint64_t offset, void *dest, uint64_t length);

struct SaveLoadStream {
  SaveLoadTransferFn *transfer;
  SaveLoadPeekFn *peek;        // memory form while loading, else null
  // memory form
  uint8_t *buffer;             // null while saving: count only
  uint64_t capacity;
  uint64_t position;
  uint8_t direction;           // 1 save, 0 load
  // The layout version of the bytes, read by the parts whose layout changed
  // over time. 0 stands for this build's newest layout, which a save writes
  // unless its caller asks for an older one; the owner of the numbering
  // resolves it (the console's snes_state_version).
  int version;
  // Null while the stream is sound; after the first failure, a static text
  // saying why (sl_fail). Never replaced by a later failure.
  const char *failure;
  const void *note_ptr;        // a transfer of exactly (note_ptr, note_len)
  uint64_t note_len;           //   stores its starting position in note_out
  uint64_t *note_out;
  // file form
  FILE *file;
};

inline void sl_transfer(SaveLoadStream *s, void *data, uint64_t length) {
  s->transfer(s, data, length);
}
inline bool sl_saving(const SaveLoadStream *s) { return s->direction == 1; }
inline bool sl_failed(const SaveLoadStream *s) { return s->failure != nullptr; }
// Fails the stream with `why` (a static text) unless it failed already: the
// first reason is the one the caller reports. A null stream is ignored.
inline void sl_fail(SaveLoadStream *s, const char *why) {
  if (s && !s->failure) s->failure = why ? why : "the stream failed";
}
