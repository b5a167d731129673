// Dispatch lookups: bisection over a table sorted by address, a bank mirror
// for ROM that the cartridge maps twice, and guards that refuse work-RAM
// bodies whose bytes changed since they were generated.
#include "runtime/recomp/dispatch.h"

#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "runtime/guest/cpu_state.h"
#include "base/digest/digest.h"
#include "runtime/recomp/tier_dispatch.h"

// The built-in program module; its tables are used only while no table is selected.
static const ProgramModule *s_builtin;
// A non-null s_table overrides the built-in module's tables, even when it has zero rows.
static const DispatchEntry *s_table;
static uint32_t s_table_count;
static const RamRoutineGuard *s_guards;
static uint32_t s_guard_count;

// Registered modules in registration order, capped at kProgramModuleCapacity and searched linearly
// by id.
static const ProgramModule *s_modules[kProgramModuleCapacity];
static uint32_t s_module_count;
static const ProgramModule *s_active_module;

// Lookups that found a native body and those that did not, reported by cpu_dispatch_found_totals.
static uint64_t s_found_native;
static uint64_t s_found_not_native;

// Refusal counts per guarded address, so a refusal is printed only on its 1st, 2nd, 4th, 8th and
// later power-of-two occurrences.
struct GuardNote {
  uint32_t address;
  uint64_t count;
};
// Up to 32 addresses; once full, a new address's refusals are counted on slot 0.
static GuardNote s_guard_notes[32];
static int s_guard_note_count;

// Rows come from the selected table, else from the built-in module, else there are none.
static const DispatchEntry *table(uint32_t *count) {
  if (s_table) {
    *count = s_table_count;
    return s_table;
  }
  *count = s_builtin ? s_builtin->dispatch_count : 0;
  return s_builtin ? s_builtin->dispatch : nullptr;
}

// While a table is selected its guard rows are used even when null, never the built-in module's.
static const RamRoutineGuard *guards(uint32_t *count) {
  if (s_table) {
    *count = s_guards ? s_guard_count : 0;
    return s_guards;
  }
  *count = s_builtin ? s_builtin->guard_count : 0;
  return s_builtin ? s_builtin->guards : nullptr;
}

// Bisection over rows sorted by address: the row at t, or null.
template <typename Row>
static const Row *find_sorted(const Row *rows, uint32_t n, uint32_t t) {
  // A lower-bound search over rows sorted ascending: for addresses {$8000, $8010, $8020} and t =
  // $8010, mid 1 sets hi = 1, mid 0 sets lo = 1, and row 1 matches.
  if (!rows) return nullptr;
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (rows[mid].address < t)
      lo = mid + 1;
    else
      hi = mid;
  }
  // With duplicate addresses the first is returned.
  return (lo < n && rows[lo].address == t) ? &rows[lo] : nullptr;
}

static const DispatchEntry *find_row(uint32_t t) {
  uint32_t n;
  const DispatchEntry *rows = table(&n);
  return find_sorted(rows, n, t);
}

// Selecting a program (or handing over the built-in one) is the only way the
// table changes, so the filter is dropped there and rebuilt on the next use.
void cpu_dispatch_build_row_filter(void) {
  uint32_t n;
  const DispatchEntry *rows = table(&n);
  DispatchRowFilter &f = g_dispatch_row_filter;
  std::memset(f.bits, 0, sizeof f.bits);
  for (uint32_t k = 0; rows && k < n; k++) {
    const uint32_t bit = cpu_dispatch_row_filter_bit(rows[k].address);
    f.bits[bit >> 6] |= 1ull << (bit & 63);
  }
  f.built = true;
}

static bool may_have_row(uint32_t t) {
  // Built lazily on first use after a table change has cleared built.
  if (!g_dispatch_row_filter.built) cpu_dispatch_build_row_filter();
  return !cpu_dispatch_surely_no_entry(t);
}

static const RamRoutineGuard *find_guard(uint32_t t) {
  uint32_t n;
  const RamRoutineGuard *rows = guards(&n);
  return find_sorted(rows, n, t);
}

// 32-bit FNV-1a with offset basis 0x811C9DC5 and prime 16777619; a length of 0 returns the basis.
uint32_t dispatch_fnv1a32(const uint8_t *data, uint32_t length) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < length; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Hashes work-RAM bytes directly, so that checking a guard never changes the
// open bus or the cartridge's bus note.
static uint32_t hash_wram(uint32_t t, uint32_t length) {
  // Bit 16 of t picks the 64 KB half, and offsets wrap within it: 4 bytes at $7EFFFE hash $FFFE,
  // $FFFF, $0000 and $0001 of bank $7E.
  const uint8_t *bank = g_ram + ((t >> 16) & 1) * 0x10000;
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < length; i++) h = (h ^ bank[(uint16_t)((t & 0xFFFF) + i)]) * 16777619u;
  return h;
}

static bool in_wram_banks(uint32_t t) { return t >= 0x7E0000 && t <= 0x7FFFFF; }

// Returns t's refusal count after adding one, making a new note when t has none.
static uint64_t note_refusal(uint32_t t) {
  for (int i = 0; i < s_guard_note_count; i++)
    if (s_guard_notes[i].address == t) return ++s_guard_notes[i].count;
  if (s_guard_note_count < 32) {
    s_guard_notes[s_guard_note_count] = GuardNote{t, 1};
    return s_guard_notes[s_guard_note_count++].count;
  }
  return ++s_guard_notes[0].count;
}

// True for 1, 2, 4, 8 and so on; 0 is excluded.
static bool is_power_of_two(uint64_t n) { return n && !(n & (n - 1)); }

// Targets outside banks $7E/$7F always pass; a work-RAM target passes only with a guard row whose
// recorded FNV-1a matches the live bytes.
static bool guard_passes(uint32_t t) {
  if (!in_wram_banks(t)) return true;
  const RamRoutineGuard *g = find_guard(t);
  if (!g) {
    uint64_t n = note_refusal(t);
    if (is_power_of_two(n))
      std::fprintf(stderr,
                   "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
                   "interpreter floor [x%llu]\n",
                   t, (unsigned long long)n);
    return false;
  }
  uint32_t got = hash_wram(t, g->length);
  if (got == g->fnv1a) return true;
  uint64_t n = note_refusal(t);
  if (is_power_of_two(n)) {
    std::fprintf(stderr,
                 "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV "
                 "%08X, got %08X); running interpreter floor [x%llu]\n",
                 t, g->fnv1a, got, (unsigned long long)n);
    std::fflush(stderr);
  }
  return false;
}

// HiRom only: a target in banks $40-$7D or $C0-$FD counts as mirrored when that bank and bank ^
// $80 map the same ROM byte at this offset, e.g. $C01234 and $401234.
int dispatch_has_full_hirom_mirror(uint32_t t) {
  t &= 0xFFFFFF;
  if (!g_snes || !g_snes->cart || g_snes->cart->kind != kCartHiRom) return 0;
  uint8_t bank = (uint8_t)(t >> 16);
  if (!((bank >= 0x40 && bank <= 0x7D) || (bank >= 0xC0 && bank <= 0xFD))) return 0;
  uint8_t *a = cart_getRomPtr(g_snes->cart, bank, (uint16_t)t);
  uint8_t *b = cart_getRomPtr(g_snes->cart, bank ^ 0x80, (uint16_t)t);
  return a && a == b;
}

// Whether a miss at t may try t ^ $800000: at $8000 and above in a bank with bit 6 clear, both
// banks must map the same ROM byte (allowed outright with no cartridge); elsewhere the HiRom check
// decides.
static bool mirror_allowed(uint32_t t) {
  uint8_t bank = (uint8_t)(t >> 16);
  if (!(bank & 0x40) && (t & 0xFFFF) >= 0x8000) {
    if (!g_snes || !g_snes->cart) return true;
    uint8_t *a = cart_getRomPtr(g_snes->cart, bank, (uint16_t)t);
    return a && a == cart_getRomPtr(g_snes->cart, bank ^ 0x80, (uint16_t)t);
  }
  return dispatch_has_full_hirom_mirror(t) != 0;
}

// Variant index from the flags: M alone gives 2, M and X give 3.
static inline int body_index(const CpuState *s) { return (s->m ? 2 : 0) | (s->x ? 1 : 0); }

// Null when the row or this variant's body is missing, or when the row's RAM guard fails.
static RecompBody *usable_body(const DispatchEntry *row, int index) {
  if (!row || !row->bodies[index]) return nullptr;
  return guard_passes(row->address) ? row->bodies[index] : nullptr;
}

// The body for t, exact first and then through the mirror.
static RecompBody *lookup(const CpuState *state, uint32_t t) {
  // When the filter rules t out, the mirror is not tried either.
  if (!may_have_row(t)) return nullptr;
  int index = body_index(state);
  RecompBody *body = usable_body(find_row(t), index);
  if (body) return body;
  if (!mirror_allowed(t)) return nullptr;
  return usable_body(find_row(t ^ 0x800000), index);
}

int cpu_dispatch_has_entry(CpuState *state, uint32_t target) {
  return lookup(state, target & 0xFFFFFF) ? 1 : 0;
}

// Runs the native body with the given entry kind and returns its status; with no body it returns 0
// and changes only the miss counter.
uint32_t cpu_dispatch_pc_paired(CpuState *state, uint32_t target, uint8_t entry_kind) {
  RecompBody *body = lookup(state, target & 0xFFFFFF);
  if (!body) {
    s_found_not_native++;
    return 0;
  }
  s_found_native++;
  state->entry_kind = entry_kind;
  return body(state);
}

// Enters a target after a return pops, without the row filter: a native body at t, else at its
// mirror, else the interpreter when either row exists; bodies run with entry_kind 0 and PB from t.
uint32_t cpu_dispatch_pc_from(CpuState *state, uint32_t target, uint16_t stack_value, uint32_t return_address) {
  uint32_t t = target & 0xFFFFFF;
  int index = body_index(state);
  const DispatchEntry *row = find_row(t);
  RecompBody *body = usable_body(row, index);
  if (body) {
    s_found_native++;
    state->entry_kind = 0;
    state->PB = (uint8_t)(t >> 16);
    return body(state);
  }
  // A mirror row is used only when t has no usable body; if the mirror's body is unusable too, the
  // interpreter runs with PB still taken from t.
  if (mirror_allowed(t)) {
    const DispatchEntry *mrow = find_row(t ^ 0x800000);
    if (mrow) {
      RecompBody *mbody = usable_body(mrow, index);
      state->entry_kind = 0;
      state->PB = (uint8_t)(t >> 16);
      if (mbody) {
        s_found_native++;
        return mbody(state);
      }
      s_found_not_native++;
      return (uint32_t)interp_tier_dispatch_popped_return(state, t, return_address, stack_value);
    }
  }
  s_found_not_native++;
  // t has a row but its variant is missing or its guard failed.
  if (row) {
    state->entry_kind = 0;
    state->PB = (uint8_t)(t >> 16);
    return (uint32_t)interp_tier_dispatch_popped_return(state, t, return_address, stack_value);
  }
  // No row anywhere: only S and PB are set before returning 0.
  state->S = stack_value;
  state->PB = (uint8_t)(t >> 16);
  return 0;
}

uint32_t cpu_dispatch_pc(CpuState *state, uint32_t target, uint16_t stack_value) {
  return cpu_dispatch_pc_from(state, target, stack_value, 0xFFFFFF);
}

// Pushes the 16-bit return address call_site + 2 in bank 0, high byte first, as a JSR does
// (call_site $008123 pushes $81 then $25), then runs the body with entry kind 2 or hands the call
// to the interpreter.
uint32_t cpu_dispatch_call_pc(CpuState *state, uint32_t target, uint32_t call_site) {
  uint32_t t = target & 0xFFFFFF;
  uint16_t ret = (uint16_t)(call_site + 2);
  cpu_write8(state, 0, state->S, (uint8_t)(ret >> 8));
  state->S--;
  cpu_write8(state, 0, state->S, (uint8_t)ret);
  state->S--;
  RecompBody *body = lookup(state, t);
  if (body) {
    s_found_native++;
    state->entry_kind = 2;
    return body(state);
  }
  s_found_not_native++;
  return (uint32_t)interp_tier_run_call(state, t, call_site & 0xFFFFFF);
}

// The return address must already be pushed; for a native body, kind 3 switches PB to the target's
// bank, and PB is restored afterwards for every kind.
uint32_t cpu_dispatch_call_pc_pushed(CpuState *state, uint32_t target, uint32_t call_site, uint8_t kind,
                                     uint32_t *return_pc_out) {
  uint32_t t = target & 0xFFFFFF;
  RecompBody *body = lookup(state, t);
  if (body) {
    s_found_native++;
    uint8_t saved_pb = state->PB;
    if (kind == 3) state->PB = (uint8_t)(t >> 16);
    state->entry_kind = kind;
    uint32_t status = body(state);
    state->PB = saved_pb;
    return status;
  }
  s_found_not_native++;
  return (uint32_t)interp_tier_run_call_frame(state, t, call_site & 0xFFFFFF, kind, return_pc_out);
}

// The row's inline argument byte count, taken from the mirror when needed, or 0 with no row; no
// guard or filter is checked.
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t target) {
  uint32_t t = target & 0xFFFFFF;
  const DispatchEntry *row = find_row(t);
  if (row) return row->inline_arg_bytes;
  if (mirror_allowed(t)) {
    row = find_row(t ^ 0x800000);
    if (row) return row->inline_arg_bytes;
  }
  return 0;
}

// Names the step at which lookup would fail, in lookup's order but without the row filter; mx
// selects the variant as body_index does, with bit 1 for M and bit 0 for X.
const char *cpu_dispatch_entry_reason(uint32_t target, uint8_t mx) {
  uint32_t t = target & 0xFFFFFF;
  const DispatchEntry *row = find_row(t);
  if (!row && mirror_allowed(t)) row = find_row(t ^ 0x800000);
  if (!row) return "missing_entry";
  if (!row->bodies[mx & 3]) return "missing_exact_variant";
  if (in_wram_banks(t)) {
    const RamRoutineGuard *g = find_guard(t);
    if (!g) return "ram_guard_missing";
    if (hash_wram(t, g->length) != g->fnv1a) return "ram_guard_mismatch";
  }
  return "compiled_entry_available_check_policy";
}

// Checks that 1 to 4 guest bytes at address map to exactly rom_offset onward in the loaded ROM;
// the bank stays fixed, so a span past $FFFF wraps within the bank.
int cpu_aot_rom_mapping_matches(uint32_t address, uint32_t rom_offset, uint32_t length) {
  if (!g_snes || !g_snes->cart || !g_snes->cart->rom) return 0;
  Cart *cart = g_snes->cart;
  // The subtraction form keeps rom_offset + length from overflowing.
  if (length < 1 || length > 4 || rom_offset >= cart->rom_size || cart->rom_size - rom_offset < length) return 0;
  uint8_t bank = (uint8_t)(address >> 16);
  for (uint32_t k = 0; k < length; k++) {
    uint8_t *p = cart_getRomPtr(cart, bank, (uint16_t)(address + k));
    if (p != cart->rom + rom_offset + k) return 0;
  }
  return 1;
}

// The rows are stored by pointer, must stay valid and sorted while selected, and take precedence
// over the built-in module even when empty.
void cpu_select_program(const DispatchEntry *dispatch, uint32_t count, const RamRoutineGuard *guard_rows,
                        uint32_t guard_count) {
  s_table = dispatch;
  s_table_count = count;
  s_guards = guard_rows;
  s_guard_count = guard_count;
  g_dispatch_row_filter.built = false;
}

// Drops the filter too, though the built-in table is used only while nothing is selected.
void snes_program_module_set_builtin(const ProgramModule *module) {
  s_builtin = module;
  g_dispatch_row_filter.built = false;
}

const ProgramModule *snes_program_module_builtin(void) { return s_builtin; }

// kEmpty holds one zeroed row because C++ has no zero-length arrays; its count of 0 keeps it from
// being searched.
const DispatchEntry *cpu_select_interpreted_program(void) {
  // A table that is selected but holds no rows: nothing runs natively.
  static const DispatchEntry kEmpty[1] = {};
  cpu_select_program(kEmpty, 0, nullptr, 0);
  return kEmpty;
}

void cpu_dispatch_found_totals(uint64_t *found, uint64_t *not_found) {
  if (found) *found = s_found_native;
  if (not_found) *not_found = s_found_not_native;
}

// Dispatch logging is off: no events are kept, and the JSON dump writes a fixed disabled record.
int cpu_dispatch_log_count(void) { return 0; }
const void *cpu_dispatch_log_at(int) { return nullptr; }
void CpuDispatchLogDumpJson(FILE *f) {
  std::fprintf(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

// Refuses a null module, an empty id, a duplicate id or a full registry, printing why and
// returning 0; on a duplicate the first module keeps the id.
int snes_program_module_register(const ProgramModule *module) {
  if (!module || !module->id || !module->id[0]) {
    std::fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  if (snes_program_module_find(module->id)) {
    std::fprintf(stderr,
                 "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; "
                 "the second is ignored\n",
                 module->id);
    return 0;
  }
  if (s_module_count >= kProgramModuleCapacity) {
    std::fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n",
                 (unsigned)kProgramModuleCapacity, module->id);
    return 0;
  }
  s_modules[s_module_count++] = module;
  return 1;
}

const ProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; i++)
    if (std::strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

uint32_t snes_program_module_count(void) { return s_module_count; }

const ProgramModule *snes_program_module_at(uint32_t index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

// An image matches when its size equals the module's recorded size (if any), its SHA-256 equals
// rom_sha256 when that differs from kUnknown, and every code span matches byte for byte; with
// neither a digest nor code spans it never matches.
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *image, uint32_t size) {
  if (!module || !image || size == 0) return 0;
  if (module->rom_size != 0 && module->rom_size != size) return 0;
  static const uint8_t kUnknown[32] = {};
  const bool digest_known = std::memcmp(module->rom_sha256, kUnknown, 32) != 0;
  if (!digest_known && (!module->rom_code || module->rom_code_count == 0)) return 0;
  if (digest_known) {
    uint8_t digest[32];
    sha256_compute(image, size, digest);
    if (std::memcmp(digest, module->rom_sha256, 32) != 0) return 0;
  }
  for (uint32_t i = 0; module->rom_code && i < module->rom_code_count; i++) {
    const RomCodeRow &row = module->rom_code[i];
    // Checked without adding, so rom_offset + length cannot overflow; a span ending exactly at
    // size passes.
    if (!row.bytes || row.rom_offset > size || row.length > size - row.rom_offset) return 0;
    if (std::memcmp(image + row.rom_offset, row.bytes, row.length) != 0) return 0;
  }
  return 1;
}

// Null clears the selected table, so table() and guards() fall back to the built-in module.
void snes_program_module_select(const ProgramModule *module) {
  s_active_module = module;
  if (module)
    cpu_select_program(module->dispatch, module->dispatch_count, module->guards, module->guard_count);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

const ProgramModule *snes_program_module_active(void) { return s_active_module; }
