// The bridge's environment switches, read once (bridge_switches.h).
#include "runtime/bridge/bridge_switches.h"

#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"

// Starts with loaded false, the tri-states at -1 and an empty trap range, so the first
// bridge_switches() call loads it.
BridgeSwitches g_bridge_switches;

// An unset switch gives 2000000. Any value below 1001, including text strtoll cannot parse (0), is
// raised to 1000: "500" gives 1000, while "1001" stays 1001.
int64_t bridge_parse_step_cap(const char *text) {
  if (!text) return 2000000;
  long long n = std::strtoll(text, nullptr, 10);
  return n < 1001 ? 1000 : n;
}

// Unset or empty text gives 1024. Base 0 takes decimal, 0x hex or leading-0 octal, so "0x400"
// gives 1024; zero, negatives or unparsable text give 0.
uint64_t bridge_parse_flush_thresh(const char *text) {
  if (!text || !*text) return 1024;
  long long n = std::strtoll(text, nullptr, 0);
  return n < 1 ? 0 : (uint64_t)n;
}

// True only when both hex numbers around the dash parse: "8000-80ff" gives lo 0x8000 and hi
// 0x80FF.
static bool parse_range(const char *name, unsigned long *lo, unsigned long *hi) {
  const char *v = env_switch_value(name);
  return v && std::sscanf(v, "%lx-%lx", lo, hi) == 2;
}

static BridgeDiagSwitches read_diag(void) {
  BridgeDiagSwitches s{};
  s.trace = env_switch_on("HALVEX_INTERP_TRACE");
  s.dtrace = env_switch_on("HALVEX_INTERP_DTRACE");
  const char *pct = env_switch_value("HALVEX_INTERP_PCTRACE");
  s.pctrace = pct ? std::strtol(pct, nullptr, 10) : 0;
  // A negative count clamps to 0, which also keeps it out of `any`.
  if (s.pctrace < 0) s.pctrace = 0;
  s.xce = env_switch_on("HALVEX_XCE_TRACE");
  s.c2watch = env_switch_on("HALVEX_C2WATCH");
  s.cyc = parse_range("HALVEX_CYC_WATCH", &s.cyc_lo, &s.cyc_hi);
  s.ibr = parse_range("HALVEX_IBRWATCH", &s.ibr_lo, &s.ibr_hi);
  s.ibr_frame = -1;
  const char *frame = env_switch_value("HALVEX_IBRWATCH_FRAME");
  if (frame) s.ibr_frame = std::strtol(frame, nullptr, 0);
  // ibr_frame alone does not set `any`.
  s.any = s.trace || s.dtrace || s.pctrace > 0 || s.xce || s.c2watch || s.cyc || s.ibr;
  return s;
}

void bridge_switches_reload(void) {
  // Filled in a local and copied in whole, so loaded turns true only together with every other
  // field; s{} keeps the member defaults.
  BridgeSwitches s{};
  s.diag = read_diag();
  s.step_cap = bridge_parse_step_cap(env_switch_value("HALVEX_INTERP_STEP_CAP"));
  s.wlog_state = env_switch_on("HALVEX_WLOG_STATE");
  s.trap_badpb = env_switch_on("HALVEX_TRAP_BADPB");
  s.yield_diag = env_switch_on("HALVEX_YIELD_DIAG");
  s.yield_stack_diag = env_switch_on("HALVEX_YIELD_STACK_DIAG");
  s.regwrite_diag = env_switch_on("HALVEX_REGWRITE_DIAG") ? 1 : 0;
  s.no_apu = env_switch_on("HALVEX_INTERP_NOAPU") ? 1 : 0;
  s.apu_port_diag = env_switch_on("HALVEX_APU_PORT_DIAG");
  s.flush_thresh = bridge_parse_flush_thresh(env_switch_value("HALVEX_LLE_APU_FLUSH_THRESH"));
  s.deadline_diag = env_switch_on("HALVEX_DEADLINE_DIAG");
  unsigned long lo, hi;
  // A missing or malformed range leaves lo 1 above hi 0, the empty range.
  if (parse_range("HALVEX_TRAP_YIELD", &lo, &hi)) {
    s.trap_yield_lo = lo;
    s.trap_yield_hi = hi;
  }
  s.bounce_off = env_switch_off("HALVEX_LLE_BOUNCE");
  const char *target = env_switch_value("HALVEX_LLE_INTERP_TARGET");
  // Read as hex with or without 0x and masked to 24 bits: "C08000" gives 0xC08000.
  if (target) s.interp_target = (long)(std::strtoul(target, nullptr, 16) & 0xFFFFFF);
  s.no_d9ff = env_switch_on("HALVEX_NO_D9FF");
  s.no_pollgate = env_switch_on("HALVEX_NO_POLLGATE");
  s.no_vblank_ff = env_switch_on("HALVEX_NO_VBLANK_FF");
  s.vff_log = env_switch_on("HALVEX_VFF_LOG");
  s.loaded = true;
  g_bridge_switches = s;
}

void bridge_switches_load(void) {
  // Reads only once; a later change to the environment needs bridge_switches_reload.
  if (!g_bridge_switches.loaded) bridge_switches_reload();
}
