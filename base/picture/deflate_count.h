// How many bytes a DEFLATE stream (RFC 1951), bare or behind a zlib header
// (RFC 1950), inflates to, found without keeping a byte of it: a copy needs
// only its distance checked against what came before, never the bytes
// themselves. A reader that must not inflate more than a header promised
// asks here first; the count stops at `limit`, so a stream that would
// inflate to gigabytes costs the bits read up to the limit and no memory.
//
// The stream is read through the source in pieces of up to 16 KiB and walked
// by the system's one DEFLATE decoder (base/deflate/deflate_walk.h), that
// every inflate in the system goes through: the same bits give the same
// count as they give bytes anywhere else, and the answer is the walk's own
// (kDeflateWalkPastLimit: counting stopped before the byte that passes the
// limit). Codes it cannot follow (an over-subscribed code, a length or
// distance symbol past the table, a distance before the first byte) make
// the stream broken, as they would stop any inflater. What follows the final
// block (zlib's checksum, trailing bytes) is not read.
#pragma once
#include <cstdint>

#include "base/deflate/deflate_walk.h"

// Counts the bytes the stream inflates to, up to `limit`; `produced`
// receives the count so far whatever the end.
DeflateWalkEnd deflate_count(DeflateSource source, bool zlib_header, uint64_t limit, uint64_t *produced);
