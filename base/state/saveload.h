// The serializer handed to every part's saveload routine. One transfer
// function serves both directions: it stores the caller's bytes when saving
// and fills them when loading. The memory and file forms share the record.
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
  uint8_t error;               // once set, further transfers do nothing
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
