// GoogleTest, which every test source that includes it would otherwise
// parse again: precompiled (PRECOMPILE_HEADERS), it is taken by those
// sources alone. It holds nothing else, so that a source that leaves out a
// header it uses fails here as it fails in a build without it.
#pragma once
#include <gtest/gtest.h>
