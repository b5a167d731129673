// Coverage records of interpreter fallbacks: one record per (site, target,
// entry mode, kind), the work-RAM routines entered that way, their journal
// rows, the manifest and the per-frame checkpoint tick.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/snes.h"
#include "platform/env_switch.h"
#include "platform/publish.h"
#include "runtime/coverage/coverage_capture.h"
#include "runtime/guest/cpu_state.h"
#include "runtime/game_info.h"
#include "base/cpu/interp816.h"
#include "runtime/bridge/interp_bridge.h"
#include "runtime/recomp/tier_dispatch.h"

// A growable array filled by tier2_discover; overflow counts tuples dropped because the lookup
// could not be allocated, the lookup was full or the array could not grow.
Tier2CoverageRecord *g_tier2_cov;
int32_t g_tier2_cov_count;
int32_t g_tier2_cov_capacity;
uint64_t g_tier2_cov_overflow;
uint64_t g_tier2_journal_failures;
// Fixed-size records of work-RAM routines entered by fallback; entries past kRamRoutineCapacity
// only raise g_ram_routine_overflow.
RamRoutineRecord g_ram_routines[kRamRoutineCapacity];
int32_t g_ram_routine_count;
uint64_t g_ram_routine_overflow;
uint32_t g_tier_hits;

enum { kTier2LookupSlots = 131072 };
// Open-addressed table of record index plus one, so 0 marks an empty slot; allocated on the first
// discovery and freed by Tier2CoverageReset.
static int32_t *g_tier2_lookup;

// X sets bit 0, M bit 1 and E bit 2; mx_text reads the low two bits, so M set and X clear is 2,
// "M1X0", and the emulation flag is printed from bit 2.
uint8_t tier2_entry_mx(const CpuState *state) {
  return (uint8_t)((state->x ? 1 : 0) | (state->m ? 2 : 0) | (state->e ? 4 : 0));
}

static const char *mx_text(uint8_t mx) {
  static const char *const names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return names[mx & 3];
}

// Kinds not listed print as indirect_dispatch.
static const char *site_kind_text(uint8_t kind) {
  switch (kind) {
    case kTier2SiteIndirectGoto: return "indirect_goto";
    case kTier2SiteBankMiss: return "bank_miss";
    case kTier2SiteCallGap: return "call_gap";
    case kTier2SiteGotoGap: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

// One JSON object with no trailing newline; a null fallback reason is written as an empty string.
static void write_record(FILE *f, const Tier2CoverageRecord &r) {
  std::fprintf(f,
               "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
               "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,"
               "\"last_frame\":%d}",
               r.site_pc24, r.target_pc24, mx_text(r.mx), (r.mx >> 2) & 1, site_kind_text(r.site_kind),
               r.fallback_reason ? r.fallback_reason : "", (unsigned long long)r.observed_hits,
               (unsigned long long)r.completed_hits, (unsigned long long)r.yielded_hits,
               (unsigned long long)r.pending_hits, (unsigned long long)r.bail_hits, (unsigned long long)r.sequence,
               r.first_frame, r.last_frame);
}

// Returns 0 when no journal stream is open and -1 when the header or the stream reports an error,
// counting both as journal failures; otherwise the header's result.
int32_t tier2_journal_row(const Tier2CoverageRecord *record) {
  FILE *f = tier2_capture_journal(rtl_game_title());
  if (!f) {
    g_tier2_journal_failures++;
    return 0;
  }
  int result = tier2_capture_write_header(f, rtl_game_title(), 1);
  std::fprintf(f, "\"row\":");
  if (record) write_record(f, *record);
  std::fprintf(f, "}\n");
  if (result < 0 || std::ferror(f)) {
    g_tier2_journal_failures++;
    return -1;
  }
  return result;
}

// Capacity goes 256, 512, 1024 and so on, clamped to kTier2CovMaxRecords; on a realloc failure the
// old array stays valid and false is returned.
static bool grow_table(void) {
  if (g_tier2_cov_count >= kTier2CovMaxRecords) return false;
  int32_t capacity = g_tier2_cov_capacity ? g_tier2_cov_capacity * 2 : 256;
  if (capacity > kTier2CovMaxRecords) capacity = kTier2CovMaxRecords;
  auto *grown = (Tier2CoverageRecord *)std::realloc(g_tier2_cov, sizeof(Tier2CoverageRecord) * (size_t)capacity);
  if (!grown) return false;
  g_tier2_cov = grown;
  g_tier2_cov_capacity = capacity;
  return true;
}

// Finds or creates the record for (site, target, mx, kind) and returns its index, or -1 when
// capture is off or the tuple cannot be stored. A negative e also counts a pending hit.
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t e) {
  if (!tier2_capture_enabled()) return -1;
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  if (!g_tier2_lookup) g_tier2_lookup = (int32_t *)std::calloc(kTier2LookupSlots, sizeof(int32_t));
  if (!g_tier2_lookup) {
    g_tier2_cov_overflow++;
    return -1;
  }
  // The hash of mx, site and target is reduced below 131072 and then XORed with kind; kind is
  // below 256, so the slot stays below 131072.
  uint32_t slot = ((((uint32_t)mx << 8) ^ site ^ (target * 96689u)) % kTier2LookupSlots) ^ kind;
  int32_t index = -1;
  // Linear probing stops at an empty slot, which is then where a new record goes, or at a matching
  // record.
  for (uint32_t probe = 0; probe < kTier2LookupSlots; probe++, slot = (slot + 1) % kTier2LookupSlots) {
    int32_t v = g_tier2_lookup[slot];
    if (v == 0) break;
    const Tier2CoverageRecord &r = g_tier2_cov[v - 1];
    if (r.site_pc24 == site && r.target_pc24 == target && r.mx == mx && r.site_kind == kind) {
      index = v - 1;
      break;
    }
  }
  if (index < 0) {
    if (g_tier2_lookup[slot] != 0) {  // every slot taken: cannot happen below 65536 records
      g_tier2_cov_overflow++;
      return -1;
    }
    if (g_tier2_cov_count >= g_tier2_cov_capacity && !grow_table()) {
      g_tier2_cov_overflow++;
      return -1;
    }
    index = g_tier2_cov_count++;
    Tier2CoverageRecord &r = g_tier2_cov[index];
    std::memset(&r, 0, sizeof r);
    r.site_pc24 = site;
    r.target_pc24 = target;
    r.mx = mx;
    r.site_kind = kind;
    r.fallback_reason = tier2_capture_entry_reason(target, mx);
    r.first_frame = r.last_frame = (int32_t)snes_frame_counter;
    // The slot is claimed only after the record is filled, storing index plus one.
    g_tier2_lookup[slot] = index + 1;
  }
  if (e < 0) {
    Tier2CoverageRecord &r = g_tier2_cov[index];
    r.pending_hits++;
    r.sequence = tier2_capture_next_sequence();
    // Bit 0 of journaled marks the one journal row written for a pending hit.
    if (!(r.journaled & 1)) {
      r.journaled |= 1;
      tier2_journal_row(&r);
    }
  }
  return index;
}

// FNV-1a-32 over kRamRoutineBytes bytes from target, wrapping inside target's bank; copy, when
// given, receives the bytes. Example: target 0x7EFFFE reads 0x7EFFFE, 0x7EFFFF, then 0x7E0000.
static uint32_t fnv1a_of_guest(uint32_t target, uint8_t *copy) {
  uint32_t h = 0x811C9DC5u;
  uint32_t bank = target & 0xFF0000;
  for (uint32_t j = 0; j < kRamRoutineBytes; j++) {
    // Looked at without a bus access: recording must not move the open bus.
    uint8_t b = bridge_peek8(bank | ((target + j) & 0xFFFF));
    if (copy) copy[j] = b;
    h = (h ^ b) * 0x01000193u;
  }
  return h;
}

// A known routine, matched on entry and mx, is rehashed on its first 64 hits and then every 256th;
// one mismatch marks it nondeterministic for good. A new one keeps its first caller, frame, bytes
// and hash.
static void note_ram_routine(uint32_t site, uint32_t target, uint8_t mx) {
  for (int k = 0; k < g_ram_routine_count; k++) {
    RamRoutineRecord &r = g_ram_routines[k];
    if (r.entry_pc24 != target || r.mx != mx) continue;
    if (!r.nondeterministic && (r.hits < 64 || r.hits % 256 == 0)) {
      if (fnv1a_of_guest(target, nullptr) != r.hash) r.nondeterministic = 1;
    }
    r.hits++;
    return;
  }
  if (g_ram_routine_count >= kRamRoutineCapacity) {
    g_ram_routine_overflow++;
    return;
  }
  RamRoutineRecord &r = g_ram_routines[g_ram_routine_count++];
  std::memset(&r, 0, sizeof r);
  r.entry_pc24 = target;
  r.first_caller = site;
  r.mx = mx;
  r.first_frame = (int32_t)snes_frame_counter;
  r.hash = fnv1a_of_guest(target, r.bytes);
  r.hits = 1;
}

// Every nonzero outcome is passed to tier2_discover as e 1 and zero as e 0, so no pending hit is
// added here; non-observed outcomes take back a pending hit without going below zero.
int32_t tier2_record(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, uint8_t outcome) {
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  int32_t index = tier2_discover(site, target, mx, kind, outcome ? 1 : 0);
  if (index < 0) return 0;
  Tier2CoverageRecord &r = g_tier2_cov[index];
  if (outcome == kTier2OutcomeObserved) {
    r.observed_hits++;
  } else {
    if (r.pending_hits) r.pending_hits--;
    if (outcome == kTier2OutcomeCompleted) r.completed_hits++;
    if (outcome == kTier2OutcomeBail) r.bail_hits++;
    if (outcome == kTier2OutcomeYielded) r.yielded_hits++;
  }
  r.sequence = tier2_capture_next_sequence();
  r.last_frame = (int32_t)snes_frame_counter;
  // Targets in banks 0x7E and 0x7F are also tracked as work-RAM routines.
  if (target >= 0x7E0000 && target <= 0x7FFFFF) note_ram_routine(site, target, mx);
  // The bit 2 << outcome journals the first occurrence of each outcome once, leaving bit 0 to the
  // pending row; outcome 1, for example, uses bit 4.
  uint32_t bit = 2u << outcome;
  if (!(r.journaled & bit)) {
    r.journaled |= bit;
    return tier2_journal_row(&r);
  }
  return 0;
}

uint32_t interp_tier_hit_count(void) { return g_tier_hits; }

// Sums completed and bail hits over all records; each output pointer may be null.
uint32_t interp_tier2_stats(uint32_t *count, uint64_t *completed_total, uint64_t *bail_total) {
  uint64_t completed = 0, bail = 0;
  for (int32_t k = 0; k < g_tier2_cov_count; k++) {
    completed += g_tier2_cov[k].completed_hits;
    bail += g_tier2_cov[k].bail_hits;
  }
  if (count) *count = (uint32_t)g_tier2_cov_count;
  if (completed_total) *completed_total = completed;
  if (bail_total) *bail_total = bail;
  return (uint32_t)g_tier2_cov_count;
}

// Prints a newline before the first record and a comma and newline before the rest, each followed
// by indent; with no records it prints nothing.
void tier2_emit_discoveries(FILE *file, const char *indent) {
  for (int32_t k = 0; k < g_tier2_cov_count; k++) {
    std::fprintf(file, "%s%s", k == 0 ? "\n" : ",\n", indent ? indent : "");
    write_record(file, g_tier2_cov[k]);
  }
}

// Writes to a temporary name and then replaces path, so any failure keeps the previous file. A
// routine without likely_length prints all kRamRoutineBytes bytes with terminated false; lengths
// are capped at kRamRoutineBytes.
void Tier2CoverageWriteManifest(const char *path, const char *title) {
  if (!tier2_capture_enabled() || !path || !*path) return;
  char temporary[1100];
  if (!platform_temporary_name(path, kTemporaryShared, temporary, sizeof temporary)) return;
  FILE *f = std::fopen(temporary, "w");
  if (!f) {
    std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", temporary);
    return;
  }
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  std::fprintf(f,
               "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
               "\"discoveries\":[",
               (long)g_tier_hits, g_tier2_cov_count, (unsigned long long)g_tier2_cov_overflow,
               (unsigned long long)(g_tier2_journal_failures + (uint64_t)tier2_capture_journal_failed()));
  tier2_emit_discoveries(f, "  ");
  std::fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)g_ram_routine_overflow);
  for (int32_t k = 0; k < g_ram_routine_count; k++) {
    const RamRoutineRecord &r = g_ram_routines[k];
    uint32_t length = r.likely_length ? (uint32_t)r.likely_length : (uint32_t)kRamRoutineBytes;
    if (length > kRamRoutineBytes) length = kRamRoutineBytes;
    std::fprintf(f, "%s  ", k == 0 ? "\n" : ",\n");
    std::fprintf(f,
                 "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
                 "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"nondeterministic\":%s,\"bytes\":\"",
                 r.entry_pc24, length, r.likely_length ? "true" : "false", r.hash, (unsigned long long)r.hits,
                 r.first_frame, r.first_caller, mx_text(r.mx), (r.mx >> 2) & 1, r.nondeterministic ? "true" : "false");
    for (uint32_t j = 0; j < length; j++) std::fprintf(f, "%02X", r.bytes[j]);
    std::fprintf(f, "\"}");
  }
  std::fprintf(f, "],");
  tier2_capture_write_costs(f);
  std::fprintf(f, "\"checkpoint_complete\":true}\n");
  bool ok = !std::ferror(f);
  ok = (std::fclose(f) == 0) && ok;
  ok = ok && tier2_capture_replace(temporary, path);
  if (!ok) std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  tier2_capture_flush();
}

void Tier2CoverageWriteDefaultManifest(const char *title) {
  // HALVEX_TIER2_VERBOSE is read once, after the first manifest is written.
  static int verbose = -1;
  if (!tier2_capture_enabled() || !tier2_capture_has_identity()) return;
  const char *path = tier2_capture_manifest_path(title);
  Tier2CoverageWriteManifest(path, title);
  if (verbose < 0) {
    verbose = env_switch_on("HALVEX_TIER2_VERBOSE") ? 1 : 0;
  }
  if (verbose) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

static long long s_last_flush_second = -1;
static long long s_checkpoint_time = -1;
static Tier2Clock *s_clock;

// Clearing both times makes the next tick start timing afresh from the new clock; a null clock
// falls back to time().
void tier2_coverage_set_clock(Tier2Clock *clock) {
  s_clock = clock;
  s_last_flush_second = -1;
  s_checkpoint_time = -1;
}

// Flushes once per new clock second and writes the manifest every 5 seconds from the first active
// tick: a first tick at 100 writes at 105, then 110.
void Tier2CoverageTick(void) {
  if (!g_tier2_capture_active) return;
  long long now = s_clock ? s_clock() : (long long)std::time(nullptr);
  if (s_checkpoint_time < 0) s_checkpoint_time = now;
  if (now != s_last_flush_second) {
    tier2_capture_flush();
    s_last_flush_second = now;
  }
  if (now - s_checkpoint_time >= 5) {
    Tier2CoverageWriteDefaultManifest(rtl_game_title());
    s_checkpoint_time = now;
  }
}

void Tier2CoverageReset(void) {
  // The last manifest is written before the records are freed; work-RAM routine entries are not
  // cleared, as each is zeroed when reused.
  if (tier2_capture_has_identity()) Tier2CoverageWriteDefaultManifest(rtl_game_title());
  std::free(g_tier2_cov);
  g_tier2_cov = nullptr;
  std::free(g_tier2_lookup);
  g_tier2_lookup = nullptr;
  g_tier2_cov_capacity = 0;
  g_tier2_cov_count = 0;
  g_tier2_journal_failures = 0;
  g_tier2_cov_overflow = 0;
  g_ram_routine_count = 0;
  g_ram_routine_overflow = 0;
  g_tier_hits = 0;
}

void Tier2CoverageDumpJson(FILE *file) {
  std::fprintf(file,
               "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
               "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
               (long)g_tier_hits, g_tier2_cov_count, (unsigned long long)g_tier2_cov_overflow,
               (unsigned long long)(g_tier2_journal_failures + (uint64_t)tier2_capture_journal_failed()));
  tier2_emit_discoveries(file, "      ");
  std::fprintf(file, "\n    ]\n  },\n");
}

// Interpreter share is interp cycles over CPU cycles, capped at 100, and the rest is credited to
// recompiled code; with zero CPU cycles both stay 0. Example: 250 of 1000 gives 25 and 75.
void InterpExecutionShareGet(InterpExecutionShare *out) {
  if (!out) return;
  out->interp_insns = interp816_insns_total();
  out->interp_cycles = interp816_cycles_total();
  out->cpu_cycles = g_cpu.cycles;
  out->master_cycles = g_cpu.master_clock;
  out->frame = (int32_t)snes_frame_counter;
  out->interp_cycle_pct = 0;
  out->aot_cycle_pct = 0;
  if (out->cpu_cycles) {
    double pct = (double)out->interp_cycles * 100.0 / (double)out->cpu_cycles;
    out->interp_cycle_pct = pct > 100.0 ? 100.0 : pct;
    out->aot_cycle_pct = 100.0 - out->interp_cycle_pct;
  }
}

void InterpExecutionShareDumpJson(FILE *file) {
  InterpExecutionShare s;
  InterpExecutionShareGet(&s);
  std::fprintf(file,
               "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
               "\"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
               s.frame, (unsigned long long)s.interp_insns, (unsigned long long)s.interp_cycles,
               (unsigned long long)s.cpu_cycles, (unsigned long long)s.master_cycles, s.interp_cycle_pct,
               s.aot_cycle_pct);
}
