/*
 * Holds the shared row filter, which starts unbuilt with all bits clear.
 */
#include "runtime/bridge/dispatch_row_filter.h"

DispatchRowFilter g_dispatch_row_filter;
