// The dispatch table's row filter: a bit per folded guest address, so that
// the bridge can tell at every call it interprets, in a few loads and
// without the table, that the target surely has no recompiled body. The
// filter is the bridge's, read inline at every such call; the table's owner
// above (runtime/recomp/dispatch.cpp) builds it when the bridge asks through
// its record of calls into recompiled code, and drops it when the table
// changes.
#pragma once
#include <cstdint>

// A bit filter over the table's addresses with the bank's top bit folded
// away: a clear bit means neither t nor its mirror t ^ $800000 has a row,
// which is the answer for nearly every call into code without a body and
// saves both bisections and the mirror test (which only decides whether to
// look at a row). Built at the first lookup after a program is selected,
// or by cpu_dispatch_build_row_filter.
struct DispatchRowFilter {
  bool built;
  uint64_t bits[1024];
};
extern DispatchRowFilter g_dispatch_row_filter;
inline uint32_t cpu_dispatch_row_filter_bit(uint32_t t) { return (uint32_t)(((t & 0x7FFFFF) * 0x9E3779B1u) >> 16); }
// True when the target surely has no body (cpu_dispatch_has_entry would
// answer 0 without looking at the registers); false when it may have one or
// the filter is not built yet. A few loads: the bridge asks this at every
// call it interprets.
inline bool cpu_dispatch_surely_no_entry(uint32_t target) {
  const uint32_t bit = cpu_dispatch_row_filter_bit(target);
  return g_dispatch_row_filter.built && !((g_dispatch_row_filter.bits[bit >> 6] >> (bit & 63)) & 1);
}
