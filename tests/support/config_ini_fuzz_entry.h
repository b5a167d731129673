// One input for the config.ini reader and writer, shared by the libFuzzer
// program and the fixed-budget run of the test suite: the bytes are read as
// a config.ini (includes point into a directory that does not exist) and
// then rewritten with a few settings changed. False when an invariant
// broke: a text field without its NUL, a clamped value out of range, a
// rewrite that lost its last line feed, or a changed setting that the next
// read of the rewritten file does not take. Inputs are cut to 1,500 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

bool config_fuzz_one(const uint8_t *data, size_t size);
