// What the rest of the runtime calls of the coverage capture.
#pragma once

void tier2_capture_set_default_enabled(bool enabled);
