#if defined(_WIN32)
#include "platform/standard_streams.h"

// Nothing to do: the C runtime keeps descriptors 0-2 for the standard
// streams even in a process given none (it marks them open without a
// handle), so no file the program opens takes their numbers, and the
// window's connection is a handle, never a descriptor.
void platform_open_closed_standard_streams(void) {}
#endif
