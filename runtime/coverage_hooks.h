// What the rest of the runtime calls of the coverage capture.
#pragma once
#include "runtime/coverage_capture.h"
