// The headers nearly every test batch parses: GoogleTest and the standard
// library parts the tests use most. Precompiled (PRECOMPILE_HEADERS) and
// taken by every test program and support library, they spare each batch
// parsing the same ~130,000 lines again.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
