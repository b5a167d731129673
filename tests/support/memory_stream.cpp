/*
 * Runs a save or load callback over an in-memory byte vector through a SaveLoadStream whose
 * transfer hook copies bytes at a running position. A save calls the callback twice: a first pass
 * with no buffer only advances the position to measure the size, then a second pass writes into a
 * vector of exactly that size. A load reads from a copy of the bytes, also offers peek for
 * look-ahead, and reports how far the callback read and whether the stream failed.
 */
#include "support/memory_stream.h"

#include <cstring>

namespace {

void transfer(SaveLoadStream *s, void *data, uint64_t length) {
  if (sl_failed(s)) return;
  // The capacity check applies only when a buffer exists, so the counting pass of a save never
  // fails and just adds up lengths.
  if (s->capacity - s->position < length && s->buffer) {
    sl_fail(s, "the state is cut short");
    return;
  }
  if (s->buffer && length) {  // an empty part may hand over a null pointer
    if (s->direction == 1)
      memcpy(s->buffer + s->position, data, length);
    else
      memcpy(data, s->buffer + s->position, length);
  }
  // Advancing even without a buffer is what lets the counting pass measure the block.
  s->position += length;
}

bool peek(SaveLoadStream *s, uint64_t offset, void *dest, uint64_t length) {
  // Peek never moves the position; it is refused while saving, after a failure, or once the
  // position is past the end.
  if (s->direction == 1 || sl_failed(s) || s->position > s->capacity) return false;
  uint64_t left = s->capacity - s->position;
  // Tested in two steps so that offset plus length cannot overflow: with 10 bytes left, offset 8
  // and length 4 give 2 < 4 and return false.
  if (left < offset || left - offset < length) return false;
  memcpy(dest, s->buffer + s->position + offset, length);
  return true;
}

}  // namespace

std::vector<uint8_t> memory_stream_save(const std::function<void(SaveLoadStream *)> &fn) {
  SaveLoadStream count = {};
  count.transfer = transfer;
  count.direction = 1;
  fn(&count);
  std::vector<uint8_t> out(count.position);
  SaveLoadStream s = {};
  s.transfer = transfer;
  s.direction = 1;
  s.buffer = out.data();
  s.capacity = out.size();
  // The vector is sized by the first pass, so fn must transfer the same lengths in both passes.
  fn(&s);
  return out;
}

bool memory_stream_load(const std::vector<uint8_t> &bytes,
                        const std::function<void(SaveLoadStream *)> &fn, uint64_t *consumed) {
  std::vector<uint8_t> copy = bytes;
  copy.push_back(0);  // a valid pointer even for an empty block
  SaveLoadStream s = {};
  s.transfer = transfer;
  s.peek = peek;
  s.direction = 0;
  s.buffer = copy.data();
  // Capacity leaves out the extra zero byte, so reads can never reach it.
  s.capacity = bytes.size();
  fn(&s);
  if (consumed) *consumed = s.position;
  return !sl_failed(&s);
}
