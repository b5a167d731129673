// What the rest of the runtime calls of the coverage capture.
#pragma once
#include "runtime/guest/coverage_capture.h"
