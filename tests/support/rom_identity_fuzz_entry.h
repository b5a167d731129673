// One input for the ROM identity check, shared by the libFuzzer program and
// the fixed-budget run of the test suite: the bytes are checked as a ROM
// file against a small catalog, with and without a title, into message
// buffers of several sizes. False when an invariant broke: a code outside
// 0-4, an archive kind without code 3, or a message without its NUL.
#pragma once
#include <cstddef>
#include <cstdint>

bool rom_identity_fuzz_one(const uint8_t *data, size_t size);
