// What the rest of the runtime calls of the coverage capture.
#pragma once
#include "runtime/recomp/coverage_capture.h"
