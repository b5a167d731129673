// Byte-vector save/load streams for state-block tests: a save runs twice
// (count, then write) and a load reads from a copy of the given bytes, with
// the look-ahead peek that memory loads offer.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "base/state/saveload.h"

std::vector<uint8_t> memory_stream_save(const std::function<void(SaveLoadStream *)> &fn);
// Returns false when the stream ran short; consumed gets the bytes read.
bool memory_stream_load(const std::vector<uint8_t> &bytes,
                        const std::function<void(SaveLoadStream *)> &fn,
                        uint64_t *consumed = nullptr);
