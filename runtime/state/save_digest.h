// The digest of a save's bytes, taken while the save is read, once a file a
// session: a save.srm of another program's layout may be of any length (a
// 64 MiB one, a 1 GiB one), and every judgement of it (what the start read,
// what it is kept apart as, what the end finds at its name and just before
// its rename) weighs its digest. A file whose digest was taken and that has
// not changed since, as its stamp tells (platform/file_stamp.h), is not read
// again for it; one whose stamp cannot tell is read again, as every file
// was before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Reads an open save, from where it stands to its end: the SHA-256 and the
// number of all of its bytes, and, when bytes is given, its first `keep`
// bytes. With whole_only a file longer than keep is judged by its length:
// bytes receives none of it. Only the bytes asked for are read of a file
// whose digest is known already. False (and no bytes) on a read error.
bool rtl_save_digest_read(FILE *file, uint8_t out[32], uint64_t *length, size_t keep = 0, bool whole_only = false,
                          std::vector<uint8_t> *bytes = nullptr);
// The length of an open save, by its size: no byte is read. False when it
// cannot be told.
bool rtl_save_length(FILE *file, uint64_t *length);
